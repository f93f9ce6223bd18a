#include "cluster/login.h"

namespace zuv {

namespace {

// `word` is lower-case ASCII. Bytes outside ASCII never match, so the raw bytes give the same
// answer as their decoded text.
bool contains_ci(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size()) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != word[k]) break;
      ++k;
    }
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

PendingWords find_pending_words(std::string_view pending) {
  return {contains_ci(pending, "login"), contains_ci(pending, "call"), contains_ci(pending, "password")};
}

ClusterLoginAction cluster_login_step(PendingWords pending, bool call_sent, bool password_sent, bool have_password) {
  if (!call_sent) return pending.login || pending.call ? ClusterLoginAction::send_call : ClusterLoginAction::none;
  if (!password_sent && have_password && pending.password) return ClusterLoginAction::send_password;
  return ClusterLoginAction::none;
}

}  // namespace zuv
