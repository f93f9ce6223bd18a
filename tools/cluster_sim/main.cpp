// cluster_sim: a DX cluster on loopback, for the program's tests and for trying the cluster window
// without a real cluster. Plays a DXSpider-style login dialogue, answers a few commands, and sends
// spot lines, floods and raw bytes on command. Prints "listening <port>" first, then one line per
// event; reads control lines on standard input (see README.md).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "texts.h"

namespace {

using namespace clustersim;
using Clock = std::chrono::steady_clock;

const char* kUsage = R"(usage: cluster_sim [options]
  --port N            listen on 127.0.0.1:N (0 = any free port, the default)
  --host ADDR         127.0.0.1 (default) or ::1; loopback only
  --prompt KIND       login (default: "login: "), call ("Please enter your call: ") or none (silence
                      until the call arrives)
  --password TEXT     ask "password: " after the call and require TEXT
  --iac               open every connection with telnet option requests (IAC WILL ECHO, IAC WILL SGA)
  --node NAME         the cluster's node call (default SIM-2)
  --spots-every MS    send a canned spot line to every logged-in client every MS milliseconds
  --quiet             no "rx" lines on standard output
  --exit-on-eof       end when standard input closes
control lines on standard input:
  send TEXT | line TEXT | spot | spots N | flood N | blob N | close | state | quit
  (TEXT understands \r \n \t \\ and \xHH; "line" adds CR LF, "send" adds nothing)
)";

// An empty password means the question is never asked, and 0 for spots_every_ms turns the periodic
// spots off.
struct Options {
  uint16_t port = 0;
  std::string host = "127.0.0.1";
  std::string prompt = "login";
  std::string password;
  bool iac = false;
  std::string node = "SIM-2";
  int spots_every_ms = 0;
  bool quiet = false;
  bool exit_on_eof = false;
};

const Clock::time_point kStart = Clock::now();

// Flushed after each line: into a pipe, standard output is otherwise held back until its buffer
// fills, and a test waiting for an event would not see it.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

long long ms_since_start() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - kStart).count();
}

// One connection. Input collects in `in` until a line is complete, and `out` holds what the socket
// has not taken yet. Floods and blobs are kept as counters and turned into bytes piece by piece in
// top_up, so a flood of millions of lines needs little memory.
struct Client {
  // -1 marks a closed connection, which stays in the list until drop_closed runs at the end of the
  // round.
  int fd = -1;
  enum Phase { wants_call, wants_password, logged_in } phase = wants_call;
  std::string call;
  std::string in;
  std::string out;
  uint64_t flood_left = 0;
  // Goes on counting from one flood to the next on the same connection, so a second flood
  // continues the numbering.
  uint64_t flood_next = 0;
  uint64_t blob_left = 0;
  bool flood_done = false;  // the last flood line is queued; "flood done" once it is sent
  bool blob_done = false;
  // Lets a farewell or refusal still in `out` reach the socket before write_client closes it.
  bool close_when_sent = false;
};

// The whole simulator runs in one thread around poll. Handlers only append to a client's `out` and
// set flags; write_client does the sending once the socket is writable, so a client that reads
// slowly holds up none of the others.
class Sim {
 public:
  explicit Sim(Options o) : opt_(std::move(o)) {}

  // Takes the address from the two loopback constants; the host text only chooses between them. On
  // false, errno still tells the reason, which main prints.
  bool listen_on() {
    const bool v6 = opt_.host == "::1";
    listener_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    int one = 1;
    // Lets a new run take the same port while connections of the previous one are still in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(opt_.port);
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(opt_.port);
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (bind(listener_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(listener_, 16) != 0) return false;
    // With port 0 the system chooses the port at bind, and this is how the number is learned for
    // the "listening" line.
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return false;
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return true;
  }
  uint16_t port() const { return port_; }

  // Each round builds the poll list anew: the listener at 0, standard input at 1, client i at i +
  // 2. Ends with 0 on "quit", or when standard input closes and exit_on_eof is set.
  int run() {
    auto next_spot = Clock::now() + std::chrono::milliseconds(opt_.spots_every_ms);
    uint64_t periodic = 0;
    bool stdin_open = true;
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({listener_, POLLIN, 0});
      // poll skips a negative descriptor. The slot stays in the list, so the clients still begin
      // at index 2.
      fds.push_back({stdin_open ? 0 : -1, POLLIN, 0});
      for (auto& c : clients_) {
        short ev = POLLIN;
        // Asked for only while there is something to send. An idle socket is nearly always
        // writable, and poll would return at once in every round.
        if (!c->out.empty() || c->flood_left || c->blob_left) ev |= POLLOUT;
        fds.push_back({c->fd, ev, 0});
      }
      int timeout = -1;
      if (opt_.spots_every_ms > 0) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_spot - Clock::now()).count();
        // A spot already overdue gives a timeout of 0. A negative value would make poll wait
        // without limit.
        timeout = wait < 0 ? 0 : static_cast<int>(wait);
      }
      // A signal can interrupt poll. The results are then not usable, and the next round starts
      // with a fresh list.
      if (poll(fds.data(), fds.size(), timeout) < 0) continue;

      if (opt_.spots_every_ms > 0 && Clock::now() >= next_spot) {
        // Counted from the time the spot was due, not from now, so a late round does not shift the
        // schedule. Missed spots are made up one per round: at 100 ms intervals, a round that
        // comes 250 ms late is followed by two more without waiting.
        next_spot += std::chrono::milliseconds(opt_.spots_every_ms);
        const std::string line = canned_spot(periodic++) + "\r\n";
        // Unlike the control commands, which write to every connection, the periodic spots leave
        // out clients still at the login or password question.
        for (auto& c : clients_)
          if (c->phase == Client::logged_in) c->out += line;
      }
      // Takes one connection per round. Others waiting make poll return at once in the next.
      if (fds[0].revents & POLLIN) accept_client();
      // A closed pipe may report only POLLHUP, so testing POLLIN alone would miss the end of
      // input.
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!read_control()) {
          if (opt_.exit_on_eof || quit_) return 0;
          stdin_open = false;
        }
        if (quit_) return 0;
      }
      // The clients polled are the first fds.size() - 2 of the list; new ones wait for the next round.
      const std::size_t polled = fds.size() - 2;
      for (std::size_t i = 0; i < polled && i < clients_.size(); ++i) {
        Client& c = *clients_[i];
        // A "close" command handled earlier in this round has set the descriptor to -1. The entry
        // is still in the list, so the indexes keep matching, but there is nothing left to read or
        // write.
        if (c.fd != fds[i + 2].fd) continue;
        const short re = fds[i + 2].revents;
        if (re & (POLLIN | POLLHUP | POLLERR)) read_client(c);
        // read_client may just have closed the connection, so the descriptor is checked again.
        if (c.fd >= 0 && (re & POLLOUT)) write_client(c);
      }
      // Removal waits until here because the loop above pairs clients with poll entries by index.
      drop_closed();
    }
  }

 private:
  void accept_client() {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto c = std::make_unique<Client>();
    c->fd = fd;
    say("connected");
    // Queued before the welcome, so the option requests are the first bytes a client sees. None of
    // the six bytes is zero, so the append takes them all.
    if (opt_.iac) c->out += "\xFF\xFB\x01\xFF\xFB\x03";
    // With the prompt "none" neither text is queued, and the client waits in wants_call without
    // having been sent a greeting.
    if (opt_.prompt == "login") c->out += "\r\nWelcome to the ZUV-RTTY cluster simulator\r\n\r\nlogin: ";
    else if (opt_.prompt == "call") c->out += "\r\nWelcome to the ZUV-RTTY cluster simulator\r\n\r\nPlease enter your call: ";
    clients_.push_back(std::move(c));
  }

  // A second call does nothing, so each connection reports "disconnected" once. Callers may go on
  // using the reference, since the object is not freed here.
  void close_client(Client& c) {
    if (c.fd < 0) return;
    close(c.fd);
    c.fd = -1;
    say("disconnected");
  }

  void drop_closed() {
    std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->fd < 0; });
  }

  void read_client(Client& c) {
    char buf[65536];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      // Nothing to read yet is no reason to close. A result of 0 means the other side has
      // finished, and it goes on to close_client like a real error.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      close_client(c);
      return;
    }
    c.in.append(buf, static_cast<std::size_t>(n));
    std::size_t lf;
    // One read may bring several lines or part of one. "K1" followed later by "ABC\n" is handled
    // as the single line K1ABC; until then the part waits in c.in.
    while (c.fd >= 0 && (lf = c.in.find('\n')) != std::string::npos) {
      std::string line = c.in.substr(0, lf);
      c.in.erase(0, lf + 1);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (!opt_.quiet) say("rx " + std::to_string(ms_since_start()) + " " + line);
      on_line(c, line);
    }
  }

  void greet(Client& c) {
    c.phase = Client::logged_in;
    say("login " + c.call);
    // The endings differ from line to line: CR LF, LF alone, LF CR, and a bell after the prompt's
    // CR LF. A client has to split all of them correctly to show the greeting properly.
    c.out += "Hello " + c.call + ", this is " + opt_.node + " in Testland\r\n";
    c.out += "running the ZUV-RTTY cluster simulator\n";
    c.out += "Cluster: 3 nodes, 2 local / 17 total users  Max users 40  Uptime 0 00:01\n\r";
    c.out += c.call + " de " + opt_.node + "  1-Jan-2025 1200Z dxspider >\r\n\a";
  }

  // What a line means depends on the phase: first the call, then the password if one is set, then
  // commands. An empty line is ignored before the call is given, but after login it brings a new
  // prompt.
  void on_line(Client& c, const std::string& line) {
    switch (c.phase) {
      case Client::wants_call: {
        if (line.empty()) return;
        c.call.clear();
        // Changes ASCII letters only, so k1abc/p becomes K1ABC/P. The call is otherwise not
        // checked, and any text that is not empty is accepted.
        for (char ch : line) c.call += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        if (!opt_.password.empty()) {
          c.phase = Client::wants_password;
          c.out += "password: ";
        } else {
          greet(c);
        }
        return;
      }
      case Client::wants_password:
        if (line == opt_.password) {
          say("password ok");
          greet(c);
        } else {
          say("password wrong");
          c.out += "Sorry, that password is not right.\r\n";
          // There is no second try: the phase stays as it is, and the connection ends once the
          // refusal has been sent.
          c.close_when_sent = true;
        }
        return;
      case Client::logged_in: {
        std::string lower;
        for (char ch : line) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        if (lower == "b" || lower == "bye" || lower == "q" || lower == "quit") {
          c.out += "73 de " + opt_.node + "\r\n";
          c.close_when_sent = true;
        } else if (lower.rfind("sh/dx", 0) == 0) {
          // Always the canned spots 0, 1 and 2, independent of the counter behind "spot", so the
          // reply is the same each time.
          for (int k = 0; k < 3; ++k) c.out += canned_spot(static_cast<uint64_t>(k)) + "\r\n";
          c.out += c.call + " de " + opt_.node + "  1-Jan-2025 1200Z dxspider >\r\n";
        } else {
          c.out += c.call + " de " + opt_.node + "  1-Jan-2025 1200Z dxspider >\r\n";
        }
        return;
      }
    }
  }

  // Refills `out` to about 64 KiB. The blob starts only when no flood line is left to queue, so
  // the two never mix. The done flags mean queued, not sent; write_client reports them later.
  void top_up(Client& c) {
    while (c.out.size() < 65536 && c.flood_left > 0) {
      c.out += flood_spot(c.flood_next);
      c.out += mixed_ending(c.flood_next);
      ++c.flood_next;
      if (--c.flood_left == 0) c.flood_done = true;
    }
    while (c.out.size() < 65536 && c.blob_left > 0) {
      const uint64_t n = std::min<uint64_t>(c.blob_left, 4096);
      // The alphabet starts again with each piece of up to 4096 bytes. 4096 is 157 * 26 + 14, so a
      // full piece ends in "n" and the next begins with "a".
      for (uint64_t k = 0; k < n; ++k) c.out += static_cast<char>('a' + k % 26);
      c.blob_left -= n;
      if (c.blob_left == 0) c.blob_done = true;
    }
  }

  void write_client(Client& c) {
    top_up(c);
    while (!c.out.empty()) {
      const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0) {
        // The socket is full: the rest stays in `out`, and poll asks for POLLOUT again in the next
        // round.
        if (errno == EAGAIN || errno == EINTR) break;
        close_client(c);
        return;
      }
      c.out.erase(0, static_cast<std::size_t>(n));
      // Refilling here keeps a flood going within one call until the socket takes no more, instead
      // of one buffer per round.
      if (c.out.empty()) top_up(c);
    }
    // "Done" means the system has taken the last byte, not that the client has read it.
    if (c.out.empty() && c.flood_left == 0 && c.flood_done) {
      c.flood_done = false;
      say("flood done");
    }
    if (c.out.empty() && c.blob_left == 0 && c.blob_done) {
      c.blob_done = false;
      say("blob done");
    }
    // Comes last, so "flood done" and "blob done" are printed before "disconnected".
    if (c.out.empty() && c.close_when_sent) close_client(c);
  }

  // False when standard input has closed.
  bool read_control() {
    char buf[4096];
    const ssize_t n = read(0, buf, sizeof buf);
    // An error counts as the end of input too. A last line without a line feed stays in control_
    // and is not carried out.
    if (n <= 0) return false;
    control_.append(buf, static_cast<std::size_t>(n));
    std::size_t lf;
    while ((lf = control_.find('\n')) != std::string::npos) {
      std::string line = control_.substr(0, lf);
      control_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      control(line);
    }
    return true;
  }

  void to_all(const std::string& bytes) {
    for (auto& c : clients_) c->out += bytes;
  }

  void control(const std::string& line) {
    const auto sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    // Only the first space separates, so further spaces belong to the text and are sent as they
    // are.
    const std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    // Without a number the count is 1. Text that is not a number makes stoull throw, and the
    // handler below answers "bad" with the line instead of ending the simulator.
    const auto count = [&] { return arg.empty() ? 1ull : std::stoull(arg); };
    try {
      if (cmd == "send") to_all(unescape(arg));
      else if (cmd == "line") to_all(unescape(arg) + "\r\n");
      else if (cmd == "spot" || cmd == "spots") {
        // One counter serves all clients, so each of them gets the same spot. After one "spot",
        // "spots 3" sends numbers 1, 2 and 3.
        for (uint64_t k = count(); k > 0; --k) to_all(canned_spot(canned_++) + "\r\n");
      } else if (cmd == "flood") {
        // Adds to a flood still running: 5 and then 5 more before the first is queued give ten
        // lines and one "flood done".
        for (auto& c : clients_) c->flood_left += count();
      } else if (cmd == "blob") {
        for (auto& c : clients_) c->blob_left += count();
      } else if (cmd == "close") {
        // Closes at once, and output still queued for the clients is dropped, unlike a "bye",
        // which is answered first.
        for (auto& c : clients_) close_client(*c);
      } else if (cmd == "state") {
        say("state clients=" + std::to_string(clients_.size()));
      } else if (cmd == "quit") {
        // Only sets a flag, which run looks at once read_control returns. Lines that arrived in
        // the same read are still carried out.
        quit_ = true;
      } else if (!cmd.empty()) {
        say("unknown " + cmd);
      }
    } catch (const std::exception&) {
      say("bad " + line);
    }
  }

  Options opt_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Client>> clients_;
  std::string control_;
  uint64_t canned_ = 0;
  bool quit_ = false;
};

}  // namespace

// Exit codes: 2 for wrong arguments, 1 when the port cannot be opened, 0 after a normal end or
// --help.
int main(int argc, char** argv) {
  // The sockets pass MSG_NOSIGNAL themselves. This covers standard output, where writing to a pipe
  // whose reader has gone would otherwise end the process.
  signal(SIGPIPE, SIG_IGN);
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the value, so the loop does not take it for an option. An option at the very
    // end with no value stops the program with code 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value for " << a << "\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") opt.port = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--host") opt.host = next();
    else if (a == "--prompt") opt.prompt = next();
    else if (a == "--password") opt.password = next();
    else if (a == "--iac") opt.iac = true;
    else if (a == "--node") opt.node = next();
    else if (a == "--spots-every") opt.spots_every_ms = std::stoi(next());
    else if (a == "--quiet") opt.quiet = true;
    else if (a == "--exit-on-eof") opt.exit_on_eof = true;
    else {
      std::cerr << kUsage;
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (opt.host == "localhost") opt.host = "127.0.0.1";
  if (opt.host != "127.0.0.1" && opt.host != "::1") {
    std::cerr << "cluster_sim listens on loopback only\n";
    return 2;
  }
  if (opt.prompt != "login" && opt.prompt != "call" && opt.prompt != "none") {
    std::cerr << "--prompt must be login, call or none\n";
    return 2;
  }
  Sim sim(opt);
  if (!sim.listen_on()) {
    std::cerr << "cannot listen: " << std::strerror(errno) << "\n";
    return 1;
  }
  // Printed once the socket is listening, so a test that has read this line can connect at once.
  // With port 0 it is also where the test learns the number.
  say("listening " + std::to_string(sim.port()));
  return sim.run();
}
