// The bridge's socket layer (the only place that speaks HTTP and WebSocket to the windows).
//
// What it holds is bounded (common/transfer_limits.h): connections, frames waiting for each window
// and for all of them, requests waiting for their answers, the large messages being read. A window
// that does not read what it is sent is not read either; a reply that cannot be queued becomes a
// short error reply, and a window whose events would wait beyond its own budget is cut off (its
// socket closed, so that the page connects again), never holding up the windows that do read.
// Every message with an id is answered, also when the program runs short of memory while it
// reads or handles it.
//
// A window that asked for batches (op "batch") gets the frames that wait for it together, as one
// message holding a JSON array of them: the receive chain's pictures come three at a time, ~47 times
// a second, and a web view pays for every message it takes, whatever its size. Such a window gets
// at most one message of events per batch gap (40 ms, about its drawing tick), so that two frames of
// pictures travel together, unless a whole batch waits; an answer to a request goes at once, after
// the events before it.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/log_throttle.h"
#include "shell/pending_connections.h"
#include "shell/prefixed_stream.h"
#include "shell/protocol.h"
#include "shell/request.h"
#include "shell/upgrade_check.h"

namespace zuv::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using namespace std::chrono_literals;

namespace {

// A message is read in pieces of this size, so one larger than the limit is never held whole; one
// that is only looked through for its id in smaller ones.
constexpr size_t kReadPieceBytes = size_t{1} << 20;
constexpr size_t kScanPieceBytes = size_t{64} << 10;
// How often a window with a large message looks whether it may read it.
constexpr auto kTurnRecheck = 5ms;
// How long an upgrade with the token waits for a window's place.
constexpr auto kWindowSlotWait = 60s;
// How long answering one page request may take.
constexpr auto kAnswerTime = 30s;
// How often a paused reader or accept loop looks again when nothing woke it.
constexpr auto kRecheck = 250ms;
// At most this many waiting frames, and this many bytes of them, go out as one batch.
constexpr size_t kBatchFrames = 64;
constexpr size_t kBatchBytes = size_t{1} << 20;
// The least time between two messages of events to a window that takes batches (about a drawing
// tick). ZUV_BATCH_GAP_MS lengthens it: a test sees what waits for the pace however busy the machine.
std::chrono::milliseconds batch_gap() {
  static const std::chrono::milliseconds gap = [] {
    const char* v = std::getenv("ZUV_BATCH_GAP_MS");
    if (v && *v) {
      char* end = nullptr;
      const long ms = std::strtol(v, &end, 10);
      if (*end == '\0' && ms >= 1 && ms <= 10000) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(40);
  }();
  return gap;
}

using Strand = asio::strand<asio::io_context::executor_type>;
using WsStream = websocket::stream<PrefixedStream>;

std::string_view text_of(const beast::flat_buffer& b) {
  auto data = b.cdata();
  return {static_cast<const char*>(data.data()), data.size()};
}

// Takes n bytes of the total when they fit under limit.
bool reserve(std::atomic<size_t>& total, size_t n, size_t limit) {
  size_t cur = total.load(std::memory_order_relaxed);
  do {
    if (cur + n > limit) return false;
  } while (!total.compare_exchange_weak(cur, cur + n, std::memory_order_relaxed));
  return true;
}

// One window at a time reads a message beyond limits::kSmallMessageBytes (Traffic::large_message).
class LargeMessageTurn {
 public:
  explicit LargeMessageTurn(std::atomic<bool>& flag) : flag_(flag) {}
  LargeMessageTurn(const LargeMessageTurn&) = delete;
  LargeMessageTurn& operator=(const LargeMessageTurn&) = delete;
  ~LargeMessageTurn() { release(); }
  bool held() const { return held_; }
  bool try_take() {
    bool free = false;
    if (!held_) held_ = flag_.compare_exchange_strong(free, true);
    return held_;
  }
  void release() {
    if (held_) flag_.store(false);
    held_ = false;
  }

 private:
  std::atomic<bool>& flag_;
  bool held_ = false;
};

class WsSession final : public Peer, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(std::string label, std::shared_ptr<ShellCore> core, PrefixedStream&& stream, Strand strand)
      : Peer(std::move(label)),
        core_(std::move(core)),
        ws_(std::move(stream)),
        strand_(std::move(strand)),
        resume_(strand_),
        pace_(strand_) {}

  WsStream& ws() { return ws_; }

  void send(std::shared_ptr<const std::string> frame) override {
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->enqueue(std::move(frame), std::nullopt);
    });
  }

  void send_reply(std::string_view id, std::shared_ptr<const std::string> frame) override {
    asio::post(strand_, [self = shared_from_this(), id = std::string(id), frame = std::move(frame)]() mutable {
      self->enqueue(std::move(frame), std::move(id));
    });
  }

  void send_all(std::vector<std::shared_ptr<const std::string>> frames) override {
    asio::post(strand_, [self = shared_from_this(), frames = std::move(frames)]() mutable {
      // All of them queued before the writer looks: it starts at once when it is idle.
      for (auto& f : frames) self->enqueue(std::move(f), std::nullopt, false);
      self->write_if_idle();
    });
  }

  void allow_batches() override {
    asio::post(strand_, [self = shared_from_this()] { self->batches_ = true; });
  }

  // On the strand: reads messages until the socket ends.
  awaitable<void> read_loop() {
    auto self = shared_from_this();
    for (;;) {
      co_await wait_until_readable();
      if (closed_) break;
      auto text = std::make_shared<std::string>();
      auto in = asio::dynamic_buffer(*text);
      LargeMessageTurn turn(core_->hub.traffic.large_message);
      size_t total = 0;
      Unread unread = Unread::no;  // otherwise the message is only looked through for its id
      RequestIdScanner scan;
      beast::error_code ec;
      do {
        if (unread == Unread::no && text->size() >= limits::kSmallMessageBytes && !turn.held()) {
          co_await wait_for_turn(turn);
          if (closed_) co_return;
        }
        bool short_of_memory = false;
        try {
          if (unread == Unread::no && turn.held()) text->reserve(room_for_the_rest(text->size()));
          const size_t piece = unread == Unread::no ? kReadPieceBytes : kScanPieceBytes;
          auto [rec, n] = co_await ws_.async_read_some(in, piece, asio::as_tuple(use_awaitable));
          ec = rec;
          total += n;
        } catch (const std::bad_alloc&) {
          short_of_memory = true;
        }
        if (ec) break;
        if (short_of_memory && unread != Unread::no) {
          close();  // not even a piece to look through: the page connects again
          co_return;
        }
        if (unread == Unread::no) {
          if (short_of_memory) unread = Unread::short_of_memory;
          else if (!ws_.got_text()) unread = Unread::binary;
          else if (text->size() > kMaxMessageBytes) unread = Unread::too_large;
          if (unread != Unread::no) turn.release();
        }
        if (unread != Unread::no) {
          scan.feed(*text);
          in.consume(in.size());
          text->shrink_to_fit();
        }
      } while (!ws_.is_message_done());
      if (ec) break;
      if (unread == Unread::no) {
        handle(std::move(text));
        continue;
      }
      scan.finish();
      std::string why = unread == Unread::binary           ? std::string(kBinaryFrame)
                        : unread == Unread::short_of_memory ? request_out_of_memory_error(total)
                                                           : request_too_large_error(total);
      try {
        refuse_unread_message(self, scan.id(), why, total);
      } catch (...) {
        close();
      }
    }
  }

  // On the strand.
  void close() {
    if (closed_) return;
    closed_ = true;
    core_->hub.traffic.queued_bytes.fetch_sub(reply_bytes_, std::memory_order_relaxed);
    queue_.clear();  // the event frames count themselves off when their last window lets them go
    replies_waiting_ = 0;
    reply_bytes_ = 0;
    queued_ = 0;
    in_flight_ = 0;
    resume_.cancel();
    pace_.cancel();
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

 protected:
  void on_request_ended() override {
    asio::post(strand_, [self = shared_from_this()] { self->resume_.cancel(); });
  }

 private:
  struct Frame {
    std::shared_ptr<const std::string> data;
    size_t size = 0;
    bool reply = false;
  };

  // Why a message was read past instead of being kept.
  enum class Unread : uint8_t { no, too_large, short_of_memory, binary };

  // Hands one message to the protocol, which answers it also when it finds the program short of
  // memory; when not even that can be done, the socket is closed (the page connects again).
  void handle(std::shared_ptr<const std::string> text) {
    try {
      handle_message(*core_, shared_from_this(), std::move(text));
    } catch (...) {
      close();
    }
  }

  // What a large message being read should have room for: the rest of its frame at once when the
  // frame says how long it is (a page sends each message as one frame), so that it is not moved
  // again and again as it grows.
  size_t room_for_the_rest(size_t have) {
    size_t want = have + std::max(ws_.read_size_hint(kReadPieceBytes), kReadPieceBytes);
    return want > kMaxMessageBytes + kReadPieceBytes ? have + kReadPieceBytes : want;
  }

  awaitable<void> wait_for_turn(LargeMessageTurn& turn) {
    while (!closed_ && !turn.try_take()) {
      resume_.expires_after(kTurnRecheck);
      co_await resume_.async_wait(asio::as_tuple(use_awaitable));
    }
  }

  // A window is read only while it takes what it is sent and its open requests stay within bounds.
  bool may_read() const {
    if (waiting() > limits::kMaxQueuedBytesPerWindow) return false;
    size_t mine = request_bytes_in_flight();
    if (mine >= limits::kMaxMessageBytes) return false;
    if (mine > 0 && core_->hub.traffic.request_bytes.load(std::memory_order_relaxed) >= limits::kMaxRequestBytesInFlight)
      return false;
    return true;
  }

  awaitable<void> wait_until_readable() {
    while (!closed_ && !may_read()) {
      resume_.expires_after(kRecheck);
      co_await resume_.async_wait(asio::as_tuple(use_awaitable));
    }
  }

  // Bytes waiting behind the frames being written (on the strand).
  size_t waiting() const { return queued_ - in_flight_; }

  // On the strand.
  void enqueue(std::shared_ptr<const std::string> frame, std::optional<std::string> reply_id, bool write = true) {
    if (closed_) return;
    size_t size = frame->size();
    size_t behind = waiting();
    if (!reply_id) {
      // An event frame counts itself in the total once, for all windows (Hub); here it meets only
      // this window's own budget.
      if (size > limits::kMaxQueuedBytesPerWindow) return drop_event(size);
      if (behind + size > limits::kMaxQueuedBytesPerWindow) return cut_off(behind + size);
      queued_ += size;
      queue_.push_back(Frame{std::move(frame), size, false});
      if (write) write_if_idle();
      return;
    }
    auto& total = core_->hub.traffic.queued_bytes;
    bool room = behind + size <= limits::kMaxQueuedBytesPerWindow || behind == 0;
    bool queued = room && reserve(total, size, limits::kMaxQueuedBytesTotal);
    if (!queued && size <= limits::kSmallReplyBytes) {
      queued = true;  // small answers always go out
      total.fetch_add(size, std::memory_order_relaxed);
    }
    if (!queued) {
      // Every request gets its answer: this one is short, and its request may be asked again.
      frame = std::make_shared<const std::string>(reply_err_frame(
          *reply_id, "reply not sent: " + std::to_string(size) +
                         " bytes cannot wait while the windows do not read what they were sent"));
      size = frame->size();
      total.fetch_add(size, std::memory_order_relaxed);
    }
    queued_ += size;
    reply_bytes_ += size;
    queue_.push_back(Frame{std::move(frame), size, true});
    ++replies_waiting_;
    pace_.cancel();  // an answer does not wait for the events' pace
    if (write) write_if_idle();
  }

  // On the strand.
  void write_if_idle() {
    if (writing_ || closed_ || queue_.empty()) return;
    writing_ = true;
    asio::co_spawn(strand_, write_loop(), asio::detached);
  }

  // An event that no window's budget could ever hold.
  void drop_event(size_t bytes) {
    size_t held_back = 0;
    if (drop_log_.allow(held_back))
      spdlog::warn("bridge: an event of {} bytes is larger than a window may have waiting; not sent ({} more since "
                   "the last warning)",
                   bytes, held_back);
  }

  // A window whose events would wait beyond its budget does not read what it is sent: it goes,
  // instead of holding the others up. Its page connects again.
  void cut_off(size_t waiting_bytes) {
    size_t held_back = 0;
    if (cut_log_.allow(held_back))
      spdlog::warn("bridge: window {} does not read what it is sent ({} bytes would wait); its socket is closed "
                   "({} more since the last warning)",
                   label(), waiting_bytes, held_back);
    close();
  }

  // The frames at the front of the queue that go out as the next message: one, or for a window
  // that takes batches every waiting frame up to kBatchFrames and kBatchBytes.
  std::vector<Frame> next_message() const {
    std::vector<Frame> out{queue_.front()};
    size_t bytes = out.front().size;
    for (size_t i = 1; batches_ && i < queue_.size() && out.size() < kBatchFrames; ++i) {
      if (bytes + queue_[i].size > kBatchBytes) break;
      bytes += queue_[i].size;
      out.push_back(queue_[i]);
    }
    return out;
  }

  awaitable<void> write_loop() {
    auto self = shared_from_this();
    try {
      co_await write_queue();
    } catch (...) {
      close();  // short of memory even for a message's list of pieces: the page connects again
    }
    in_flight_ = 0;
    writing_ = false;
  }

  awaitable<void> write_queue() {
    while (!queue_.empty() && !closed_) {
      // A full batch waiting goes at once: the pace never limits how much a window may take.
      if (batches_ && replies_waiting_ == 0 && queue_.size() < kBatchFrames && waiting() < kBatchBytes) {
        const auto due = last_message_ + batch_gap();
        if (std::chrono::steady_clock::now() < due) {
          pace_.expires_at(due);
          co_await pace_.async_wait(asio::as_tuple(use_awaitable));
          if (closed_ || queue_.empty()) break;
        }
      }
      last_message_ = std::chrono::steady_clock::now();
      // The frames stay referenced here: close() may empty the queue while they are written.
      const std::vector<Frame> frames = next_message();
      std::vector<asio::const_buffer> message;
      message.reserve(2 * frames.size() + 1);
      for (size_t i = 0; i < frames.size(); ++i) {
        if (frames.size() > 1) message.emplace_back(asio::buffer(i == 0 ? "[" : ",", 1));
        message.emplace_back(asio::buffer(*frames[i].data));
        in_flight_ += frames[i].size;
      }
      if (frames.size() > 1) message.emplace_back(asio::buffer("]", 1));
      ws_.text(true);
      auto [ec, n] = co_await ws_.async_write(message, asio::as_tuple(use_awaitable));
      if (ec) {
        close();
        break;
      }
      if (closed_ || queue_.empty()) break;
      for (const Frame& f : frames) {
        in_flight_ -= f.size;
        queued_ -= f.size;
        if (f.reply) {
          core_->hub.traffic.queued_bytes.fetch_sub(f.size, std::memory_order_relaxed);
          reply_bytes_ -= f.size;
          --replies_waiting_;
        }
        queue_.pop_front();
      }
      resume_.cancel();  // a paused reader may go on
    }
  }

  std::shared_ptr<ShellCore> core_;
  WsStream ws_;
  Strand strand_;
  asio::steady_timer resume_;
  asio::steady_timer pace_;  // holds the next message of events back to the batch gap
  std::chrono::steady_clock::time_point last_message_{};
  std::deque<Frame> queue_;
  size_t replies_waiting_ = 0;  // answers among the queued frames
  size_t queued_ = 0;
  size_t in_flight_ = 0;  // bytes of the frames being written
  bool writing_ = false;
  bool batches_ = false;  // the window takes several frames in one message
  bool closed_ = false;
  size_t reply_bytes_ = 0;  // of the queued replies, counted in the total
  LogThrottle drop_log_{std::chrono::seconds(10)};
  LogThrottle cut_log_{std::chrono::seconds(10)};
};

http::response<http::string_body> plain_response(const http::request<http::string_body>& req, http::status status,
                                                 std::string body) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(false);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

class Server final : public Bridge, public std::enable_shared_from_this<Server> {
 public:
  Server(std::shared_ptr<ShellCore> core, tcp::acceptor acceptor, Strand strand)
      : core_(std::move(core)), acceptor_(std::move(acceptor)), strand_(strand), backoff_(strand) {
    port_ = acceptor_.local_endpoint().port();
  }

  uint16_t port() const override { return port_; }

  void serve() override { asio::co_spawn(strand_, accept_loop(), asio::detached); }

  void stop() override {
    asio::post(strand_, [self = shared_from_this()] {
      beast::error_code ec;
      self->acceptor_.close(ec);
      self->backoff_.cancel();
    });
  }

 private:
  // Held by each window's socket: its place among limits::kMaxConnections.
  struct WindowSlot {
    explicit WindowSlot(std::atomic<size_t>& open) : open_(open) {}
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;
    ~WindowSlot() {
      if (held_) open_.fetch_sub(1, std::memory_order_relaxed);
    }
    bool try_take() {
      size_t n = open_.load(std::memory_order_relaxed);
      do {
        if (n >= limits::kMaxConnections) return false;
      } while (!open_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
      held_ = true;
      return true;
    }
    std::atomic<size_t>& open_;
    bool held_ = false;
  };

  // A connection among the pending ones, until it ends or becomes a window's socket. Another
  // connection may close it (PendingConnections) from any thread: through its strand.
  struct PendingSocket {  // only on the connection's strand
    tcp::socket* socket = nullptr;  // null before the connection runs and once it is no longer pending
    bool closed = false;            // closed to make room, maybe before it ran
  };
  class PendingGuard {
   public:
    PendingGuard(PendingConnections& list, std::shared_ptr<PendingConnections::Entry> entry,
                 std::shared_ptr<PendingSocket> socket)
        : list_(list), entry_(std::move(entry)), socket_(std::move(socket)) {}
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
    ~PendingGuard() { leave(); }
    void waiting(bool w) { entry_->waiting.store(w); }
    // No longer pending: never closed to make room.
    void leave() {
      if (!socket_->socket) return;
      socket_->socket = nullptr;
      list_.remove(entry_.get());
    }

   private:
    PendingConnections& list_;
    std::shared_ptr<PendingConnections::Entry> entry_;
    std::shared_ptr<PendingSocket> socket_;
  };

  awaitable<void> accept_loop() {
    auto self = shared_from_this();
    auto& io = core_->runtime->io();
    auto pause = 50ms;
    for (;;) {
      if (!acceptor_.is_open()) co_return;
      Strand strand = asio::make_strand(io);
      tcp::socket socket(strand);
      auto [ec] = co_await acceptor_.async_accept(socket, asio::as_tuple(use_awaitable));
      if (ec) {
        if (!acceptor_.is_open()) co_return;
        // Out of descriptors (or memory): the connection stays queued and accepting again at once
        // would fail again at once. Wait, longer each time, and keep serving the open ones.
        size_t held_back = 0;
        if (accept_log_.allow(held_back))
          spdlog::warn("bridge: accept failed: {} ({} more failures since the last warning)", ec.message(), held_back);
        backoff_.expires_after(pause);
        co_await backoff_.async_wait(asio::as_tuple(use_awaitable));
        pause = std::min<std::chrono::milliseconds>(pause * 2, 2s);
        continue;
      }
      pause = 50ms;
      auto pending = std::make_shared<PendingSocket>();
      auto entry = pending_.add([strand, pending] {
        asio::post(strand, [pending] {
          pending->closed = true;
          beast::error_code ignored;
          if (pending->socket) pending->socket->close(ignored);
        });
      });
      asio::co_spawn(strand, connection(std::move(socket), strand, std::move(entry), std::move(pending)),
                     asio::detached);
    }
  }

  // Serves one TCP connection: page files, or one upgrade to the command socket.
  awaitable<void> connection(tcp::socket socket, Strand strand, std::shared_ptr<PendingConnections::Entry> entry,
                             std::shared_ptr<PendingSocket> pending) {
    auto self = shared_from_this();
    if (pending->closed) co_return;
    beast::tcp_stream stream(std::move(socket));
    pending->socket = &stream.socket();
    PendingGuard guard(pending_, std::move(entry), pending);
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(64 * 1024);
      // Before the upgrade nobody is known: a request comes at once, or the connection goes.
      stream.expires_after(std::chrono::seconds(limits::kRequestHeadSeconds));
      guard.waiting(true);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
      if (ec) co_return;
      guard.waiting(false);
      stream.expires_after(kAnswerTime);
      auto req = parser.release();

      // Which Host or Origin would count is a guess; a request that names two is refused.
      if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
        auto res = plain_response(req, http::status::bad_request, "bad request\n");
        co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        co_return;
      }

      if (websocket::is_upgrade(req)) {
        UpgradeRequest up{req.target(), req[http::field::host], req[http::field::origin]};
        auto label = check_upgrade(up, port_, core_->token);
        if (!label) {
          size_t held_back = 0;
          if (upgrade_log_.allow(held_back))
            spdlog::warn("bridge: command socket refused (bad token, origin, host or label; {} more since the last "
                         "warning)",
                         held_back);
          auto res = plain_response(req, http::status::forbidden, "forbidden\n");
          co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
          beast::error_code ignored;
          stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
          co_return;
        }
        // A window: no longer one of the connections that may be closed to make room.
        guard.leave();
        WindowSlot slot(open_);
        if (!co_await wait_for_window_slot(slot, strand)) {
          stream.expires_after(kAnswerTime);
          auto res = plain_response(req, http::status::service_unavailable, "too many windows\n");
          co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
          co_return;
        }
        stream.expires_never();
        // Bytes read past the upgrade request (frames sent in the same write) belong to the socket.
        std::string early(text_of(buffer));
        co_await websocket_session(PrefixedStream(std::move(stream), std::move(early)), std::move(req), *label,
                                   strand);
        co_return;
      }

      auto res = serve_file(req);
      bool keep = res.keep_alive();
      auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
      if (wec || !keep) {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
    }
  }

  // At most limits::kMaxConnections windows at once; a window beyond it waits for one to close.
  awaitable<bool> wait_for_window_slot(WindowSlot& slot, Strand& strand) {
    asio::steady_timer recheck(strand);
    const auto give_up = std::chrono::steady_clock::now() + kWindowSlotWait;
    while (!slot.try_take()) {
      if (std::chrono::steady_clock::now() >= give_up) co_return false;
      recheck.expires_after(kRecheck);
      co_await recheck.async_wait(asio::as_tuple(use_awaitable));
    }
    co_return true;
  }

  http::response<http::string_body> serve_file(const http::request<http::string_body>& req) {
    if (!host_allowed(req[http::field::host], port_))
      return plain_response(req, http::status::forbidden, "forbidden\n");
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return plain_response(req, http::status::method_not_allowed, "method not allowed\n");
    std::string_view target = req.target();
    target = target.substr(0, target.find_first_of("?#"));
    const Asset* asset = find_asset(target);
    if (!asset) return plain_response(req, http::status::not_found, "not found\n");
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, asset->mime);
    res.set(http::field::cache_control, "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::get) res.body().assign(asset->data);
    res.prepare_payload();
    if (req.method() == http::verb::head) res.content_length(asset->data.size());
    return res;
  }

  awaitable<void> websocket_session(PrefixedStream stream, http::request<http::string_body> req, std::string label,
                                    Strand strand) {
    auto session = std::make_shared<WsSession>(label, core_, std::move(stream), strand);
    auto& ws = session->ws();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The session reads messages piece by piece and enforces kMaxMessageBytes itself, so that a
    // message too large is answered instead of ending the socket.
    ws.read_message_max(0);
    // One frame per message, written in one gathered send: events are large (spectrum frames).
    ws.auto_fragment(false);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zuv-rtty"); }));
    auto [ec] = co_await ws.async_accept(req, asio::as_tuple(use_awaitable));
    if (ec) co_return;
    spdlog::info("bridge: window {} connected", label);
    core_->hub.add(session);
    try {
      co_await session->read_loop();
    } catch (...) {
      // Short of memory where no answer could be made: the socket closes, the page connects again.
    }
    core_->hub.remove(session.get());
    session->close();
    spdlog::info("bridge: window {} disconnected", label);
  }

  std::shared_ptr<ShellCore> core_;
  tcp::acceptor acceptor_;
  Strand strand_;               // the accept loop and its timers
  asio::steady_timer backoff_;
  std::atomic<size_t> open_{0};  // windows' sockets
  PendingConnections pending_{limits::kMaxPendingConnections};
  LogThrottle accept_log_{std::chrono::seconds(10)};
  LogThrottle upgrade_log_{std::chrono::seconds(10)};
  uint16_t port_ = 0;
};

}  // namespace

Result<std::unique_ptr<Bridge>> start_bridge(std::shared_ptr<ShellCore> core, uint16_t port) {
  auto& io = core->runtime->io();
  Strand strand = asio::make_strand(io);
  tcp::acceptor acceptor(strand);
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  auto server = std::make_shared<Server>(core, std::move(acceptor), strand);
  core->port = server->port();
  // The server keeps itself alive through its accept loop; the handle shares its ownership.
  struct Handle final : Bridge {
    std::shared_ptr<Server> s;
    uint16_t port() const override { return s->port(); }
    void serve() override { s->serve(); }
    void stop() override { s->stop(); }
  };
  auto h = std::make_unique<Handle>();
  h->s = std::move(server);
  return std::unique_ptr<Bridge>(std::move(h));
}

}  // namespace zuv::shell
