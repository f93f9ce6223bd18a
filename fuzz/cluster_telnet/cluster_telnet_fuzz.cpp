// Arbitrary bytes, cut into reads at the positions the first byte chooses, through the telnet
// byte rules, the login step and the spot parser, as the connection task runs them. Every line
// comes out as valid UTF-8 without a line break, the pending line never passes its cap, the words
// followed as the line grows are the words a full search finds, and the call and the password
// each go out at most once, the password only after the call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/line_buffer.h"
#include "cluster/login.h"
#include "cluster/spot.h"
#include "common/unicode_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  zuv::ClusterLineBuffer buffer;
  std::vector<std::string> lines;
  bool call_sent = false, password_sent = false;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    lines.clear();
    buffer.feed(bytes.substr(at, step), lines);
    for (const auto& line : lines) {
      if (!zuv::is_valid_utf8(line) || line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
        __builtin_trap();
      (void)zuv::parse_cluster_spot(line);
    }
    if (buffer.pending().size() > zuv::ClusterLineBuffer::kMaxPendingLine) __builtin_trap();
    // The full search is the slow way: only on short pending lines and at the end.
    const bool last = at + step >= bytes.size();
    if ((last || buffer.pending().size() < 64) && !(buffer.pending_words() == zuv::find_pending_words(buffer.pending())))
      __builtin_trap();
    switch (zuv::cluster_login_step(buffer.pending_words(), call_sent, password_sent, true)) {
      case zuv::ClusterLoginAction::send_call:
        if (call_sent) __builtin_trap();
        call_sent = true;
        buffer.clear_pending();
        break;
      case zuv::ClusterLoginAction::send_password:
        if (!call_sent || password_sent) __builtin_trap();
        password_sent = true;
        buffer.clear_pending();
        break;
      case zuv::ClusterLoginAction::none:
        break;
    }
  }
  return 0;
}
