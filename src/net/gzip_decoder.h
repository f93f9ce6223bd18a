// Incremental gzip decoding of a response body (Content-Encoding: gzip), with a cap on the decoded
// size so that a small body cannot expand without bound. Plain zlib, no sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/result.h"

namespace zuv::net {

class GzipDecoder {
 public:
  // `max_output`: the most decoded bytes accepted in all.
  explicit GzipDecoder(uint64_t max_output);
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes one piece of the encoded body; each decoded piece goes to `out`. Fails with
  // "gzip: <zlib's text>", "decoded body larger than N bytes", or out's own error.
  Status feed(std::string_view encoded, const std::function<Status(std::string_view)>& out);
  // After the last piece: fails with "gzip: truncated data" unless the stream ended.
  Status finish() const;
  uint64_t decoded() const { return decoded_; }

 private:
  struct Z;
  std::unique_ptr<Z> z_;
  uint64_t max_output_;
  uint64_t decoded_ = 0;
  bool ended_ = false;
};

}  // namespace zuv::net
