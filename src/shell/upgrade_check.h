// Who may open the command socket: the checks made on every WebSocket upgrade before anything
// else happens. Plain code, so the rules are tested without a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::shell {

struct UpgradeRequest {
  std::string_view target;  // "/ipc?label=main&token=..."
  std::string_view host;    // Host header
  std::string_view origin;  // Origin header (empty when absent)
};

// "127.0.0.1:<port>" or "localhost:<port>": nothing else (no DNS rebinding through another name).
bool host_allowed(std::string_view host, uint16_t port);
// "http://127.0.0.1:<port>" or "http://localhost:<port>": only our own page.
bool origin_allowed(std::string_view origin, uint16_t port);

// The window label when the upgrade may proceed: path "/ipc", the right token, one of the five
// labels, our Host and our Origin. Nothing otherwise.
std::optional<std::string> check_upgrade(const UpgradeRequest& req, uint16_t port, std::string_view token);

// Percent-decoding of one query value; nothing when malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace zuv::shell
