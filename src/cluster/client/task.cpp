// The connection task: connect, log in, pass lines and spots on, write queued texts, and after
// every failure wait and start again, until it is aborted. It runs on a strand of its own, so its
// parts never run at the same time. Everything it publishes goes through one gate, which `abort`
// closes: an aborted task cannot put a late status, line or spot after its successor's.
#include "cluster/client/task.h"

#include <array>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "cluster/line_buffer.h"
#include "cluster/login.h"
#include "cluster/spot.h"

namespace zuv {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;
using error_code = boost::system::error_code;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct ClusterTask::State : std::enable_shared_from_this<ClusterTask::State> {
  State(ClusterClient& c, ClusterSettings s, ClusterRuntime r)
      : client(c), settings(std::move(s)), emit(std::move(r.emit)), strand(asio::make_strand(r.executor)),
        wake(strand, asio::steady_timer::time_point::max()) {}

  ClusterClient& client;
  const ClusterSettings settings;
  const ClusterEventSink emit;
  asio::strand<asio::any_io_executor> strand;

  // The gate: while `aborted` is false, the task may publish; abort sets it under the lock.
  // A retired task publishes lines but no status.
  std::mutex gate;
  bool aborted = false;
  bool retired = false;

  // The queue of texts for the cluster. A wait on `wake` (on the strand) ends when a text arrives or
  // the queue closes: `ring` cancels it from the strand. The task looks at the queue before every
  // wait, and a ring runs only once the task is waiting again, so no text is overlooked.
  std::mutex queue_lock;
  std::deque<std::string> queue;
  bool queue_closed = false;
  asio::steady_timer wake;

  asio::cancellation_signal cancel;  // used on the strand only

  bool is_aborted() {
    std::lock_guard l(gate);
    return aborted;
  }
  void publish(bool connected, std::string text) {
    std::lock_guard l(gate);
    if (!aborted && !retired) cluster_emit_status(client, emit, connected, std::move(text));
  }
  void publish_line(const std::string& line) {
    std::lock_guard l(gate);
    if (aborted || !emit) return;
    emit("cluster:line", nlohmann::ordered_json(line));
    if (auto spot = parse_cluster_spot(line)) emit("cluster:spot", cluster_spot_json(*spot));
  }

  bool push(std::string text) {
    {
      std::lock_guard l(queue_lock);
      if (queue_closed) return false;
      queue.push_back(std::move(text));
    }
    ring();
    return true;
  }
  void ring() {
    asio::post(strand, [self = shared_from_this()] { self->wake.cancel(); });
  }
  std::optional<std::string> pop() {
    std::lock_guard l(queue_lock);
    if (queue.empty()) return std::nullopt;
    std::string t = std::move(queue.front());
    queue.pop_front();
    return t;
  }
  // Discards what is queued; true while the queue is open.
  bool discard_queued() {
    std::lock_guard l(queue_lock);
    queue.clear();
    return !queue_closed;
  }
  bool queue_open() {
    std::lock_guard l(queue_lock);
    return !queue_closed;
  }
  void close_queue() {
    {
      std::lock_guard l(queue_lock);
      queue_closed = true;
      queue.clear();
    }
    ring();
  }
};

namespace {

using State = ClusterTask::State;

// Writes the text and CR LF, every byte.
awaitable<Status> cluster_write_line(tcp::socket& socket, std::string_view text) {
  std::string line = fmt::format("{}\r\n", text);
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(line), kTuple);
  if (ec) co_return fail(ec.message());
  co_return Status{};
}

// One connection attempt, run apart from the task so that a name resolution the system cannot
// cut short never holds the task past its time limit; the result arrives through `done`.
struct Attempt {
  explicit Attempt(asio::any_io_executor ex) : resolver(ex), socket(ex), done(ex, 1) {}
  tcp::resolver resolver;
  tcp::socket socket;
  asio::experimental::concurrent_channel<void(error_code, error_code)> done;
};

awaitable<void> resolve_and_connect(std::shared_ptr<Attempt> a, std::string host, std::string port) {
  auto [rec, endpoints] = co_await a->resolver.async_resolve(host, port, kTuple);
  error_code result = rec;
  if (!rec) {
    auto [cec, ep] = co_await asio::async_connect(a->socket, endpoints, kTuple);
    result = cec;
  }
  a->done.try_send(error_code{}, result);
}

struct Opened {
  enum Kind { connected, timed_out, failed, aborted } kind = failed;
  std::string error;
  std::optional<tcp::socket> socket;
};

awaitable<Opened> open_connection(State& st, std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  auto attempt = std::make_shared<Attempt>(ex);
  asio::co_spawn(ex, resolve_and_connect(attempt, st.settings.host, std::to_string(st.settings.port)),
                 asio::detached);
  asio::steady_timer timer(ex);
  timer.expires_after(limit);
  auto group = asio::experimental::make_parallel_group(attempt->done.async_receive(asio::deferred),
                                                       timer.async_wait(asio::deferred));
  auto [order, channel_ec, connect_ec, timer_ec] =
      co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  Opened out;
  if (st.is_aborted()) {
    out.kind = Opened::aborted;
  } else if (order[0] == 1) {
    out.kind = Opened::timed_out;
    attempt->resolver.cancel();
    error_code ignored;
    attempt->socket.close(ignored);
  } else if (connect_ec) {
    out.kind = Opened::failed;
    out.error = connect_ec.message();
  } else {
    out.kind = Opened::connected;
    out.socket.emplace(std::move(attempt->socket));
  }
  co_return out;
}

struct Ended {
  bool closed = true;  // the cluster closed the connection (or the queue closed)
  std::string error;   // else the failed read's or write's text
};

Ended write_error(const Status& s) { return Ended{false, s.error()}; }

// The connection loop: texts queued since the last look are written (once the call is out), then reads, the login timer
// (until the call is out) and the queue's wake-up are awaited together, and every one of them
// that completed is handled, in the order they completed.
awaitable<Ended> converse(State& st, tcp::socket& socket, const ClusterTimings& timings) {
  auto ex = co_await asio::this_coro::executor;
  ClusterLineBuffer lines_in;
  std::vector<std::string> lines;
  bool call_sent = false;
  bool password_sent = false;
  asio::steady_timer login_timer(ex);
  login_timer.expires_after(timings.login_delay);
  std::array<char, 4096> buffer;

  for (;;) {
    // Texts wait until the call is out: a cluster takes the first line it gets as the login call.
    while (call_sent) {
      auto text = st.pop();
      if (!text) break;
      if (st.is_aborted()) co_return Ended{};
      Status w = co_await cluster_write_line(socket, *text);
      if (!w) co_return write_error(w);
    }
    if (!st.queue_open()) co_return Ended{};

    auto group = asio::experimental::make_parallel_group(
        socket.async_read_some(asio::buffer(buffer), asio::deferred), login_timer.async_wait(asio::deferred),
        st.wake.async_wait(asio::deferred));
    auto [order, read_ec, n, timer_ec, wake_ec] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (st.is_aborted()) co_return Ended{};

    for (std::size_t which : order) {
      if (which == 0) {
        if (read_ec == asio::error::operation_aborted) continue;
        if (read_ec == asio::error::eof || (!read_ec && n == 0)) co_return Ended{};
        if (read_ec) co_return Ended{false, read_ec.message()};
        lines.clear();
        lines_in.feed(std::string_view(buffer.data(), n), lines);
        for (const auto& line : lines) st.publish_line(line);
        if (st.is_aborted()) co_return Ended{};
        const auto action = cluster_login_step(lines_in.pending_words(), call_sent, password_sent,
                                               !st.settings.password.empty());
        if (action == ClusterLoginAction::send_call) {
          Status w = co_await cluster_write_line(socket, st.settings.call);
          if (!w) co_return write_error(w);
          call_sent = true;
          login_timer.expires_at(asio::steady_timer::time_point::max());
          lines_in.clear_pending();
        } else if (action == ClusterLoginAction::send_password) {
          Status w = co_await cluster_write_line(socket, st.settings.password);
          if (!w) co_return write_error(w);
          password_sent = true;
          lines_in.clear_pending();
        }
      } else if (which == 1) {
        if (timer_ec || call_sent) continue;
        // Silence since the connection was made: the call goes out anyway.
        Status w = co_await cluster_write_line(socket, st.settings.call);
        if (!w) co_return write_error(w);
        call_sent = true;
        login_timer.expires_at(asio::steady_timer::time_point::max());
      }
      // The queue (2) is looked at on top of the loop.
    }
  }
}

// Waits `delay` from now; queued texts are discarded meanwhile and do not move the deadline.
// False when the queue closed or the task was aborted.
awaitable<bool> wait_before_retry(State& st, std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(delay);
  for (;;) {
    if (!st.discard_queued()) co_return false;
    auto group = asio::experimental::make_parallel_group(timer.async_wait(asio::deferred),
                                                         st.wake.async_wait(asio::deferred));
    auto [order, timer_ec, wake_ec] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (st.is_aborted() || !st.discard_queued()) co_return false;
    if (!timer_ec) co_return true;
  }
}

awaitable<void> cluster_task(std::shared_ptr<State> st, ClusterTimings timings) {
  const std::string& host = st->settings.host;
  const uint16_t port = st->settings.port;
  for (;;) {
    st->publish(false, fmt::format("Connecting to {}:{}\u2026", host, port));
    Opened opened = co_await open_connection(*st, timings.connect_limit);
    if (opened.kind == Opened::aborted) co_return;
    if (opened.kind == Opened::timed_out) {
      st->publish(false, fmt::format("{}:{} not answering \u2014 trying again in 30 s", host, port));
    } else if (opened.kind == Opened::failed) {
      st->publish(false, fmt::format("Cluster error: {} \u2014 trying again in 30 s", opened.error));
    } else {
      st->publish(true, fmt::format("Connected to {}:{}", host, port));
      Ended ended = co_await converse(*st, *opened.socket, timings);
      error_code ignored;
      opened.socket->close(ignored);
      if (st->is_aborted()) co_return;
      if (ended.closed) st->publish(false, "Cluster closed the connection: trying again in 30 s");
      else st->publish(false, fmt::format("Cluster error: {} \u2014 trying again in 30 s", ended.error));
    }
    const bool again = co_await wait_before_retry(*st, timings.retry_delay);
    if (!again) co_return;
  }
}

}  // namespace

std::shared_ptr<ClusterTask> ClusterTask::start(ClusterClient& client, ClusterSettings settings,
                                                ClusterRuntime runtime) {
  auto st = std::make_shared<State>(client, std::move(settings), std::move(runtime));
  auto body = [](std::shared_ptr<State> st, ClusterTimings timings) -> awaitable<void> {
    try {
      co_await cluster_task(st, timings);
    } catch (const std::exception&) {
      // Only an abort ends the task this way (its cancellation); there is nothing left to say.
    }
  };
  // When the task ends, for whatever reason, senders see the queue closed.
  auto on_end = [st](std::exception_ptr) { st->close_queue(); };
  asio::co_spawn(st->strand, body(st, client.timings),
                 asio::bind_cancellation_slot(st->cancel.slot(), std::move(on_end)));
  return std::make_shared<ClusterTask>(st);
}

bool ClusterTask::send(std::string text) { return state_->push(std::move(text)); }

void ClusterTask::retire() {
  std::lock_guard l(state_->gate);
  state_->retired = true;
}

void ClusterTask::abort() {
  {
    std::lock_guard l(state_->gate);
    if (state_->aborted) return;
    state_->aborted = true;
  }
  state_->close_queue();
  asio::post(state_->strand, [st = state_] { st->cancel.emit(asio::cancellation_type::terminal); });
}

}  // namespace zuv
