/*
 * Inflates a gzip body piece by piece: successive feed calls continue one zlib stream and hand
 * decoded chunks of up to 32 KiB to a callback. Call finish after the last piece, since only it
 * reports a stream that stopped early.
 */
#include "net/gzip_decoder.h"

#include <zlib.h>

#include <string>

namespace zuv::net {

struct GzipDecoder::Z {
  z_stream s{};
  bool ok = false;
};

GzipDecoder::GzipDecoder(uint64_t max_output) : z_(std::make_unique<Z>()), max_output_(max_output) {
  z_->ok = inflateInit2(&z_->s, 16 + MAX_WBITS) == Z_OK;  // 16: gzip header and trailer
}

GzipDecoder::~GzipDecoder() {
  if (z_->ok) inflateEnd(&z_->s);
}

Status GzipDecoder::feed(std::string_view encoded, const std::function<Status(std::string_view)>& out) {
  if (!z_->ok) return fail("gzip: cannot start the decoder");
  // Bytes after the end of the gzip member (padding some servers add) are ignored.
  if (ended_) return {};
  unsigned char buf[32768];
  z_->s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
  z_->s.avail_in = static_cast<uInt>(encoded.size());
  while (!ended_) {
    z_->s.next_out = buf;
    z_->s.avail_out = sizeof buf;
    const int rc = inflate(&z_->s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return fail(std::string("gzip: ") + (z_->s.msg ? z_->s.msg : "corrupt data"));
    const size_t n = sizeof buf - z_->s.avail_out;
    if (n > 0) {
      decoded_ += n;
      // Checked before delivery, so the chunk that crosses the limit never reaches the callback.
      if (decoded_ > max_output_) return fail("decoded body larger than " + std::to_string(max_output_) + " bytes");
      if (Status st = out(std::string_view(reinterpret_cast<const char*>(buf), n)); !st) return st;
    }
    if (rc == Z_STREAM_END) ended_ = true;
    // A full buf may mean more output is pending, so the loop repeats even without input.
    // Z_BUF_ERROR only means no progress until more input arrives.
    if (rc == Z_BUF_ERROR || (z_->s.avail_in == 0 && z_->s.avail_out != 0)) break;
  }
  return {};
}

Status GzipDecoder::finish() const {
  if (!ended_) return fail("gzip: truncated data");
  return {};
}

}  // namespace zuv::net
