// What the client answers after each read, from the pending text (the incomplete last line, where
// clusters put their prompts). The call goes out at most once per connection, on the first pending
// text that names a login or a call (any case); the password at most once, only after the call,
// only when there is one, and only on a pending text that asks for a password.
#pragma once

#include <string_view>

namespace zuv {

// The words of the login dialogue that a pending text holds, in any ASCII case.
struct PendingWords {
  bool login = false;
  bool call = false;
  bool password = false;
  bool operator==(const PendingWords&) const = default;
};

PendingWords find_pending_words(std::string_view pending);

enum class ClusterLoginAction { none, send_call, send_password };

ClusterLoginAction cluster_login_step(PendingWords pending, bool call_sent, bool password_sent, bool have_password);

}  // namespace zuv
