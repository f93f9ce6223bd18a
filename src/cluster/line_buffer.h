// The cluster's byte stream cut into lines, by the client's telnet-style byte rules:
//  - BEL (07) and CR (0D) vanish, so CR LF, LF and LF CR all end a line alike and a lone CR never does;
//  - IAC (FF) with at least two more bytes in the same read vanishes with those two (no option is
//    answered or parsed); an FF among the last two bytes of a read is an ordinary byte;
//  - LF completes the pending line, which is decoded as UTF-8 (ill-formed bytes become U+FFFD),
//    without the characters that reorder text on screen (bidi_controls.h).
// The pending line is capped at kMaxPendingLine bytes: a peer that never sends a line feed gets its
// text shown in pieces of that size (cut between characters) instead of growing memory.
// The words of the login dialogue in the pending line are looked for only in what came since the
// last look, so looking for a prompt after every read costs nothing, however slowly a peer sends
// its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/login.h"

namespace zuv {

class ClusterLineBuffer {
 public:
  static constexpr std::size_t kMaxPendingLine = 8192;

  // The bytes of one read; each line completed by them is appended to `lines`.
  void feed(std::string_view read, std::vector<std::string>& lines);

  // The bytes since the last line feed (often a prompt that has no line feed).
  std::string_view pending() const { return pending_; }
  // Equal to find_pending_words(pending()).
  PendingWords pending_words();
  void clear_pending();

 private:
  void append(std::string_view run, std::vector<std::string>& lines);

  std::string pending_;
  std::size_t looked_at_ = 0;  // how much of the pending line pending_words() has seen
  PendingWords words_;
};

}  // namespace zuv
