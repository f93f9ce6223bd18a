/*
 * Lets a second start of the program reach the copy that already runs on the same port. Both sides
 * build the same socket address from user and port; one listens on it in a detached thread, the
 * other connects, sends a fixed line and waits for a fixed answer. Each checks the user of its
 * peer before a byte is exchanged. When no answer comes, the remaining functions give the language
 * and the text for telling the user.
 */
#include "shell/second_start.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace zuv::shell {
namespace {

// The lengths of these two texts are also the number of bytes each side reads, so both copies must
// agree on them exactly.
constexpr std::string_view kRequest = "focus main\n";
constexpr std::string_view kAnswer = "ok\n";
constexpr int kPeerTimeoutMs = 2000;

// The abstract address (a leading NUL: no file, gone with the process).
socklen_t focus_address(uint16_t port, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // At most 9 + 10 + 1 + 5 = 25 bytes for a 32-bit user id and a 16-bit port, well within sun_path
  // after the leading NUL.
  const std::string name = "zuv-rtty/" + std::to_string(::geteuid()) + "/" + std::to_string(port);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  // In the abstract namespace each byte within the length belongs to the name. Passing sizeof addr
  // would add the trailing NULs and make it a different name.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // The kernel recorded these when the peer called connect(), or listen() when seen from the
  // connecting side. A failed query counts as another user.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
}

// Reads up to `want` bytes within the time limit; what came.
std::string read_some(int fd, size_t want) {
  std::string got;
  char buf[32];
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPeerTimeoutMs) <= 0) break;
    // Asks only for what is still missing, so the result never exceeds `want` and a request that
    // arrives in two parts still compares equal.
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // A peer that has gone gives an error instead of SIGPIPE, and one that does not read cannot
    // block the thread; the rest of the text is then dropped.
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void serve(int listener, std::function<void()> focus_main) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        // With no descriptor free the connection stays in the queue and accept4 fails again at
        // once; the pause keeps this loop from spinning.
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return;
    }
    // One peer at a time, each for a moment at most: the window comes to the front once per request.
    if (same_user(fd) && read_some(fd, kRequest.size()) == kRequest) {
      // Runs before the answer, so "ok" means that the call has returned. An exception from it
      // would leave the thread function and end the program.
      focus_main();
      send_all(fd, kAnswer);
    }
    ::close(fd);
  }
}

}  // namespace

bool serve_focus_requests(uint16_t port, std::function<void()> focus_main) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  const socklen_t len = focus_address(port, addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return false;
  }
  // Starting a thread can throw; in that case the socket still belongs to this function and must
  // be closed here.
  try {
    std::thread(serve, fd, std::move(focus_main)).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return false;
  }
  return true;
}

bool ask_running_copy_to_focus(uint16_t port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  const socklen_t len = focus_address(port, addr);
  bool focused = false;
  // A successful connect proves only that somebody holds the name, hence the check of the user
  // before anything is sent.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && same_user(fd)) {
    send_all(fd, kRequest);
    focused = read_some(fd, kAnswer.size()) == kAnswer;
  }
  ::close(fd);
  return focused;
}

std::string locale_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=it_IT.UTF-8
    // gives "en".
    if (v && *v) return std::string_view(v).starts_with("it") ? "it" : "en";
  }
  return "en";
}

std::string start_failure_text(uint16_t port, const std::string& error, const std::string& language) {
  const bool italian = language == "it";
  const std::string p = std::to_string(port);
  // 65535 has no port above it, so 65534 is proposed there.
  const std::string other = std::to_string(port == 65535 ? port - 1 : port + 1);
  const std::string example = "\n    zuv-rtty --port " + other;
  std::string text;
  // Depends on the system's English wording inside `error`; with any other wording the general
  // text below is used.
  if (error.find("Address already in use") != std::string::npos) {
    text = italian ? "ZUV-RTTY non può partire: la porta " + p +
                         " di questo computer è già in uso, da un altro ZUV-RTTY senza finestre o da un altro "
                         "programma.\n\nChiudi quel programma, oppure avvia ZUV-RTTY su un'altra porta, per esempio:" +
                         example
                   : "ZUV-RTTY cannot start: port " + p +
                         " on this computer is already in use, by another ZUV-RTTY without windows or by another "
                         "program.\n\nClose that program, or start ZUV-RTTY on another port, for example:" +
                         example;
  } else {
    text = italian ? "ZUV-RTTY non può partire: la porta " + p +
                         " non è disponibile.\n\nAvvia ZUV-RTTY su un'altra porta, per esempio:" + example
                   : "ZUV-RTTY cannot start: port " + p + " is not available.\n\nStart ZUV-RTTY on another port, for example:" +
                         example;
  }
  text += italian ? "\n(le impostazioni delle finestre sono legate alla porta)" : "\n(the windows' settings belong to the port)";
  text += "\n\n" + error;
  return text;
}

}  // namespace zuv::shell
