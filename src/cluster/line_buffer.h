// The cluster's byte stream cut into lines, by the client's telnet-style byte rules:
//  - BEL (07) and CR (0D) vanish, so CR LF, LF and LF CR all end a line alike and a lone CR never does;
//  - IAC (FF) with at least two more bytes in the same read vanishes with those two (no option is
//    answered or parsed); an FF among the last two bytes of a read is an ordinary byte;
//  - LF completes the pending line, which is decoded as UTF-8 (ill-formed bytes become U+FFFD).
// The pending line is capped at kMaxPendingLine bytes: a peer that never sends a line feed gets its
// text shown in pieces of that size (cut between characters) instead of growing memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

class ClusterLineBuffer {
 public:
  static constexpr std::size_t kMaxPendingLine = 8192;

  // The bytes of one read; each line completed by them is appended to `lines`.
  void feed(std::string_view read, std::vector<std::string>& lines);

  // The bytes since the last line feed (often a prompt that has no line feed).
  std::string_view pending() const { return pending_; }
  void clear_pending() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace zuv
