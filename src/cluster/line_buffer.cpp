#include "cluster/line_buffer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "cluster/bidi_controls.h"
#include "cluster/utf8_lossy.h"

namespace zuv {

namespace {

constexpr uint64_t pack(std::string_view word) {
  uint64_t v = 0;
  for (char c : word) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}
constexpr uint64_t kLogin = pack("login");
constexpr uint64_t kCall = pack("call");
constexpr uint64_t kPassword = pack("password");
constexpr uint64_t kLow4 = 0xFFFF'FFFFull;
constexpr uint64_t kLow5 = 0xFF'FFFF'FFFFull;
constexpr std::size_t kLongestWord = 8;

// A completed line as the windows get it.
std::string line_text(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  drop_bidi_controls(text);
  return text;
}

// Bytes that are not simply appended: BEL, LF, CR and IAC.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[0x07] = t[0x0A] = t[0x0D] = t[0xFF] = true;
  return t;
}();

}  // namespace

void ClusterLineBuffer::clear_pending() {
  pending_.clear();
  looked_at_ = 0;
  words_ = {};
}

PendingWords ClusterLineBuffer::pending_words() {
  // A word may have begun in the last bytes already looked at.
  const std::size_t from = looked_at_ > kLongestWord - 1 ? looked_at_ - (kLongestWord - 1) : 0;
  uint64_t last8 = 0;  // the last 8 bytes, lower-cased, the newest lowest
  for (std::size_t i = from; i < pending_.size(); ++i) {
    const auto b = static_cast<uint8_t>(pending_[i]);
    last8 = (last8 << 8) | (b >= 'A' && b <= 'Z' ? b + 32u : b);
    words_.login = words_.login || (last8 & kLow5) == kLogin;
    words_.call = words_.call || (last8 & kLow4) == kCall;
    words_.password = words_.password || last8 == kPassword;
  }
  looked_at_ = pending_.size();
  return words_;
}

void ClusterLineBuffer::append(std::string_view run, std::vector<std::string>& lines) {
  while (!run.empty()) {
    if (pending_.size() >= kMaxPendingLine) {
      // The kept tail (at most 3 bytes of one character) holds no ASCII, so no word either.
      const std::size_t keep = utf8_unfinished_tail(pending_);
      lines.push_back(line_text(std::string_view(pending_).substr(0, pending_.size() - keep)));
      pending_.erase(0, pending_.size() - keep);
      looked_at_ = 0;
      words_ = {};
    }
    const std::size_t take = std::min(run.size(), kMaxPendingLine - pending_.size());
    pending_.append(run.substr(0, take));
    run.remove_prefix(take);
  }
}

void ClusterLineBuffer::feed(std::string_view read, std::vector<std::string>& lines) {
  const std::size_t n = read.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<uint8_t>(read[i]);
    if (!kSpecial[b]) {
      std::size_t end = i + 1;
      while (end < n && !kSpecial[static_cast<uint8_t>(read[end])]) ++end;
      append(read.substr(i, end - i), lines);
      i = end;
    } else if (b == 0x0A) {
      lines.push_back(line_text(pending_));
      clear_pending();
      ++i;
    } else if (b == 0xFF) {
      if (i + 2 < n) {
        i += 3;
      } else {
        append(read.substr(i, 1), lines);  // too near the end of the read to be a command
        ++i;
      }
    } else {
      ++i;  // BEL, CR
    }
  }
}

}  // namespace zuv
