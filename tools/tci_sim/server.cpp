// The simulator's WebSocket server: one coroutine set per connection (reader, writer, streams),
// all on one thread, plus the control commands read from standard input.
#include "server.h"

#include <cmath>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace tcisim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// With as_tuple each operation hands back its error code as a value instead of throwing, so a
// cancelled timer or a closed socket is an ordinary test inside the coroutines.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Binary frames travel in the same string queue as texts, which keeps the two kinds in the order
// they were produced.
void ConnBase::send_bytes(const std::vector<uint8_t>& v) { send(false, std::string(v.begin(), v.end())); }

// Stream is the plain TCP stream or the TLS stream over it; the logic is the same for both.
// Several coroutines share this object without locks, which is sound only because they all run on
// one thread and change over only at a co_await.
template <class Stream>
struct Conn : ConnBase, std::enable_shared_from_this<Conn<Stream>> {
  struct Out {
    bool text;
    std::string data;
  };

  template <class... A>
  Conn(Server& s, A&&... a) : srv(s), ws(std::forward<A>(a)...), wake(ws.get_executor()) {}

  Server& srv;
  websocket::stream<Stream> ws;
  // Wakes the writer from its idle wait. It never expires by itself while idle; cancelling it is
  // the signal.
  asio::steady_timer wake;
  std::deque<Out> outq;
  // Frame counters run per connection and start at 1. They advance only for frames actually
  // queued, so a stall or a switched-off stream leaves no gap in the numbers.
  uint32_t rx_counter = 1;
  uint32_t iq_counter = 1;
  // Kept between frames so that the carrier continues without a jump at each frame boundary.
  double iq_phase = 0;

  // Only queues the data, so it may be called from any of the coroutines without waiting. The
  // socket write belongs to writer(), because a WebSocket stream allows just one write in progress
  // at a time. Once the connection is no longer open, the data is discarded.
  void send(bool text, std::string data) override {
    if (!open) return;
    outq.push_back(Out{text, std::move(data)});
    wake.cancel();
  }
  // Starts the WebSocket closing handshake and returns at once. co_spawn receives the lambda
  // itself and keeps it, and the captured self, until the close has finished. The open flag is
  // left alone here; the reader clears it when its read ends.
  void close_ws() override {
    if (!open) return;
    auto self = this->shared_from_this();
    asio::co_spawn(ws.get_executor(), [self]() -> asio::awaitable<void> {
      co_await self->ws.async_close(websocket::close_code::normal, kTuple);
    }, asio::detached);
  }
  // Closes the socket beneath WebSocket and TLS with no closing handshake, so the program sees the
  // link break rather than end politely. Pending operations here finish with errors, which ends
  // the reader and writer.
  void drop() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  // Returns at once unless a stall is running. The deadline is read again after each wait, so a
  // stall lengthened meanwhile is waited out in full, while one shortened meanwhile still lasts
  // until the old timer expires.
  asio::awaitable<void> stall_wait() {
    while (open && Clock::now() < stalled_until) {
      asio::steady_timer t(ws.get_executor(), stalled_until);
      co_await t.async_wait(kTuple);
    }
  }

  // Sole sender of queued data. The shared pointer taken here keeps the connection alive until
  // this coroutine ends, even after serve() has let go of it.
  asio::awaitable<void> writer() {
    auto self = this->shared_from_this();
    while (open) {
      if (outq.empty()) {
        // The far-off expiry makes this wait last until send() or the end of the connection
        // cancels it. No item can slip in between the empty test and the wait, since nothing else
        // runs on the thread there. The loop then looks at the queue and the open flag again.
        wake.expires_at(Clock::time_point::max());
        co_await wake.async_wait(kTuple);
        continue;
      }
      co_await stall_wait();
      // Taken out of the queue before the write: the buffer must stay valid during the co_await,
      // while send() may be appending to the deque.
      Out o = std::move(outq.front());
      outq.pop_front();
      if (o.text && !srv.opt.quiet) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f", now_ms());
        // A flood is shown by its start and size, not line by line.
        constexpr std::size_t kShown = 256;
        say(std::string("tx ") + stamp + " " +
            (o.data.size() <= kShown ? o.data
                                     : o.data.substr(0, kShown) + "... (" + std::to_string(o.data.size()) + " bytes)"));
      }
      // The text or binary flag holds for the next message, so it has to be set before each write.
      ws.text(o.text);
      auto [ec, n] = co_await ws.async_write(asio::buffer(o.data), kTuple);
      if (ec) {
        open = false;
        break;
      }
    }
  }

  // Handles messages one after another in order of arrival; its end marks the end of the
  // connection. A stall holds back the next read, so incoming data piles up in the transport, but
  // a read already waiting when the stall begins still delivers its message.
  asio::awaitable<void> reader() {
    auto self = this->shared_from_this();
    beast::flat_buffer buf;
    while (open) {
      co_await stall_wait();
      // async_read appends to the buffer; without clearing it, each message would arrive with the
      // earlier ones in front.
      buf.clear();
      auto [ec, n] = co_await ws.async_read(buf, kTuple);
      if (ec) break;
      std::string data = beast::buffers_to_string(buf.data());
      if (ws.got_text()) {
        srv.on_text(*this, data);
      } else {
        srv.on_binary(*this, reinterpret_cast<const uint8_t*>(data.data()), data.size());
      }
    }
    // Clearing the flag before the cancel matters: the woken writer tests it and leaves instead of
    // going back to sleep.
    open = false;
    wake.cancel();
  }

  // Receive audio (and transmit-audio requests while keyed) on the real cadence.
  asio::awaitable<void> audio_stream() {
    auto self = this->shared_from_this();
    const auto start = Clock::now();
    uint64_t frames = 0;
    asio::steady_timer t(ws.get_executor());
    while (open) {
      // A reference, so the audio_on and trx tests after the wait see the state of that moment,
      // not the state before it.
      const RadioState& r = srv.radio;
      const double period_ns = 1e9 * srv.opt.frame_samples / std::max<uint32_t>(r.audio_rate, 1);
      ++frames;
      // Each deadline is counted from the start, not from the previous frame, so late wake-ups do
      // not add up. With 1024 samples at 48000 Hz the period is 21.33 ms, and frame 3 is due 64 ms
      // after the start even if frame 2 was late.
      t.expires_at(start + std::chrono::nanoseconds(static_cast<int64_t>(period_ns * frames)));
      co_await t.async_wait(kTuple);
      // Frames that fall due during a stall are skipped, not saved up, so no burst follows when it
      // ends. The frame count has already advanced, so the cadence goes on.
      if (!open || Clock::now() < stalled_until) continue;
      if (r.audio_on) {
        const uint32_t ch = r.audio_channels;
        std::vector<float> mono = srv.next_rx_audio(srv.opt.frame_samples);
        std::vector<float> values(mono.size() * ch);
        // Copies the mono sample into each channel, interleaved: with two channels, mono a, b
        // becomes a, a, b, b.
        for (std::size_t i = 0; i < mono.size(); ++i)
          for (uint32_t c = 0; c < ch; ++c) values[i * ch + c] = mono[i];
        send_bytes(make_frame(kRxAudio, r.audio_rate, 3, ch, rx_counter++, values.data(), values.size()));
      }
      if (r.trx) {
        const uint32_t ch = srv.opt.generic ? 2 : r.audio_channels;
        // The request carries no samples: only its length word says how many values it wants.
        auto req = make_frame(kTxChrono, r.audio_rate, 3, ch, 0, nullptr, 0);
        const uint32_t want = srv.opt.frame_samples * ch;
        // Overwrites word 5, at byte 20, in little-endian order. For 1024 samples and two channels
        // the request is for 2048 values, giving the bytes 00 08 00 00.
        for (int i = 0; i < 4; ++i) req[20 + i] = static_cast<uint8_t>(want >> (8 * i));
        send_bytes(req);
      }
    }
  }

  asio::awaitable<void> iq_stream() {
    auto self = this->shared_from_this();
    auto start = Clock::now();
    uint64_t frames = 0;
    asio::steady_timer t(ws.get_executor());
    uint32_t rate = srv.radio.iq_rate;
    while (open) {
      // A new rate needs a new time origin, as the deadline is frames times period. Going from
      // 48000 to 96000 after 1000 frames of 2048 samples would otherwise put the next deadline
      // about 21 s in the past and release a burst of frames.
      if (srv.radio.iq_rate != rate) {
        rate = srv.radio.iq_rate;
        start = Clock::now();
        frames = 0;
      }
      const uint32_t n = srv.opt.iq_frame_samples;
      const double period_ns = 1e9 * n / rate;
      ++frames;
      t.expires_at(start + std::chrono::nanoseconds(static_cast<int64_t>(period_ns * frames)));
      co_await t.async_wait(kTuple);
      // The timer keeps running while I/Q is off, so switching it on takes effect at the next
      // frame time.
      if (!open || !srv.radio.iq_on || Clock::now() < stalled_until) continue;
      std::vector<float> iq(2 * n);
      if (srv.iq_rtty.active()) {
        srv.iq_rtty.fill(iq, n, rate, srv.radio.dds);
      } else {
        // A steady carrier 3 kHz above the centre: cheap and easy to recognise.
        const double step = 2 * M_PI * 3000.0 / rate;
        for (uint32_t i = 0; i < n; ++i) {
          iq[2 * i] = static_cast<float>(0.1 * std::cos(iq_phase));
          iq[2 * i + 1] = static_cast<float>(0.1 * std::sin(iq_phase));
          // Wrapping keeps the phase small, so its precision does not decline over a long run.
          iq_phase = std::fmod(iq_phase + step, 2 * M_PI);
        }
      }
      send_bytes(make_frame(kIq, rate, 3, 2, iq_counter++, iq.data(), iq.size()));
    }
  }
};

// Does everything that can fail at startup and throws if it does: files are read or opened,
// stations parsed, and the port is bound and listening. Connections are taken only once
// accept_loop() runs.
Server::Server(asio::io_context& io, Options o) : opt(std::move(o)), io_(io), acceptor_(io) {
  if (opt.generic) radio.audio_channels = 2;
  // An explicit protocol text wins; otherwise the default follows the kind of server chosen.
  if (opt.protocol.empty()) opt.protocol = opt.generic ? "GenericTCI,1.5" : "ExpertSDR3,1.9";
  if (!opt.rx_wav.empty()) {
    std::string err;
    // The whole file is held in memory as mono samples, which next_rx_audio() plays in a loop.
    auto w = read_wav_mono(opt.rx_wav, err);
    if (!w) throw std::runtime_error(err);
    rx_source_ = std::move(*w);
  }
  for (const std::string& arg : opt.iq_stations) {
    auto station = parse_iq_station(arg);
    if (!station) throw std::runtime_error("bad --iq-station " + arg);
    iq_rtty.add(*station);
  }
  iq_rtty.set_noise_db(opt.iq_noise_db);
  if (!opt.tx_wav.empty() && !tx_out_.open(opt.tx_wav)) throw std::runtime_error("cannot write " + opt.tx_wav);
  if (!opt.tls_cert.empty()) {
    // The context exists only when a certificate is given, and accept_loop() chooses between TLS
    // and plain connections by its presence.
    tls_.emplace(asio::ssl::context::tls_server);
    tls_->use_certificate_chain_file(opt.tls_cert);
    tls_->use_private_key_file(opt.tls_key, asio::ssl::context::pem);
  }
  if (!opt.log_path.empty()) {
    log_ = std::fopen(opt.log_path.c_str(), "w");
    if (!log_) throw std::runtime_error("cannot write " + opt.log_path);
  }
  tcp::endpoint ep(asio::ip::make_address(opt.host), opt.port);
  acceptor_.open(ep.protocol());
  // Has to come before bind to have effect. It lets a restarted simulator take the same port while
  // old connections still linger in the system.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen();
}

Server::~Server() {
  if (log_) std::fclose(log_);
}

// Asks the socket, not the options: with port 0 the system picks a free port, and this is how it
// becomes known.
uint16_t Server::port() const { return acceptor_.local_endpoint().port(); }

// Looped-back transmit audio comes first, then the WAV file from its current position, then
// silence, decided sample by sample. With 100 samples in the loop and n = 1024, the other 924 come
// from the file. The queue and position belong to the server, so a call from any connection uses
// them up.
std::vector<float> Server::next_rx_audio(std::size_t n) {
  std::vector<float> out(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    if (!loop_.empty()) {
      out[i] = loop_.front();
      loop_.pop_front();
    } else if (!rx_source_.empty()) {
      out[i] = rx_source_[rx_pos_];
      rx_pos_ = (rx_pos_ + 1) % rx_source_.size();
    }
  }
  return out;
}

void Server::record(const std::string& line) {
  if (log_) {
    std::fprintf(log_, "%s\n", line.c_str());
    // Flushed at each line so that the log can be followed while the simulator runs.
    std::fflush(log_);
  }
  if (!opt.quiet) say(line);
}

// Splits a message at semicolons and handles the commands in order, so "a;b;" gives "a" and "b"
// without their semicolons. A last piece with no semicolon is handled too. Replies go to all
// connections, not just the sender, so every program sees a change of the shared radio state.
void Server::on_text(ConnBase& c, const std::string& msg) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.3f", now_ms());
  record(std::string("rx ") + stamp + " " + msg);
  std::size_t start = 0;
  while (start < msg.size()) {
    auto semi = msg.find(';', start);
    const std::string cmd = msg.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    TextOutcome o = handle_text(radio, opt.generic, cmd);
    for (auto& r : o.replies) broadcast_text(r);
    if (o.trx_changed) say(std::string("ptt ") + (radio.trx ? "on" : "off"));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
}

// Reports a transmit-audio frame on one output line, then passes its first channel to the WAV file
// and, if asked, to the loopback queue.
void Server::on_binary(ConnBase&, const uint8_t* d, std::size_t n) {
  FrameHead h = read_head(d, n);
  // The size is tested as well as the type, because the payload arithmetic below subtracts the
  // 64-byte header. read_head() leaves missing words at zero, so a very short message is reported
  // as type 0.
  if (n < 64 || h.w[6] != kTxAudio) {
    say("binary " + std::to_string(n) + " type=" + std::to_string(h.w[6]));
    return;
  }
  // The count comes from the bytes received, not from the frame's length word, which is only
  // reported. Up to three trailing bytes that make no whole value are left out.
  const uint32_t values = static_cast<uint32_t>((n - 64) / 4);
  std::vector<float> v(values);
  std::memcpy(v.data(), d + 64, 4ull * values);
  // Two-channel unless the frame says one channel (ExpertSDR mono); the generic form says 0.
  const bool two = h.w[7] != 1;
  // Stays true only for two-channel frames whose left and right values all agree. The values 0.1,
  // 0.1, 0.2, 0.3 give mono 0.1, 0.2 and pairs_equal=0. An unpaired last value is kept but not
  // compared.
  bool pairs_equal = two;
  std::vector<float> mono;
  mono.reserve(values);
  for (uint32_t i = 0; i < values; i += two ? 2 : 1) {
    mono.push_back(v[i]);
    if (two && i + 1 < values && v[i + 1] != v[i]) pairs_equal = false;
  }
  float peak = 0;
  // Runs over the values of both channels, so a peak on the right shows up although the right is
  // not recorded.
  for (float x : v) peak = std::max(peak, std::fabs(x));
  char line[256];
  std::snprintf(line, sizeof line,
                "txaudio %.3f bytes=%zu trx=%u rate=%u format=%u length=%u type=%u channels=%u pairs_equal=%d "
                "last=%g peak=%g",
                now_ms(), n, h.w[0], h.w[1], h.w[2], h.w[5], h.w[6], h.w[7], pairs_equal ? 1 : 0,
                values ? v.back() : 0.0f, peak);
  say(line);
  tx_out_.append(mono.data(), mono.size());
  if (opt.loopback) loop_.insert(loop_.end(), mono.begin(), mono.end());
}

// Entries of finished connections stay in the list but no longer lock, and are passed over.
// Sending only queues, so the list cannot change during the loop.
void Server::broadcast_text(const std::string& t) {
  for (auto& w : conns_)
    if (auto c = w.lock()) c->send(true, t);
}

void Server::broadcast_bytes(const std::vector<uint8_t>& b) {
  for (auto& w : conns_)
    if (auto c = w.lock()) c->send_bytes(b);
}

// Runs one connection from handshake to cleanup. The shared pointer is passed by value so the
// coroutine itself owns the connection across its waits; the server must outlive it.
template <class Stream>
asio::awaitable<void> serve(Server& srv, std::shared_ptr<Conn<Stream>> c) {
  if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
    // TLS has to be established first, as the WebSocket handshake travels inside it.
    auto [tec] = co_await c->ws.next_layer().async_handshake(asio::ssl::stream_base::server, kTuple);
    if (tec) {
      say("handshake-failed " + tec.message());
      co_return;
    }
  }
  c->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // Accepts messages of up to 64 MiB; a larger one makes the read fail and so ends the connection.
  c->ws.read_message_max(64u << 20);
  auto [ec] = co_await c->ws.async_accept(kTuple);
  if (ec) {
    say("handshake-failed " + ec.message());
    co_return;
  }
  // Registered only after both handshakes, so broadcasts never address a client that cannot
  // receive them yet.
  srv.add_conn(c);
  say("connected");
  // The report is queued before the streams start and with no co_await since add_conn(), so it
  // precedes every reply and frame.
  for (auto& line : startup_report(srv.radio, srv.opt)) c->send(true, line);
  auto ex = c->ws.get_executor();
  asio::co_spawn(ex, c->writer(), asio::detached);
  asio::co_spawn(ex, c->audio_stream(), asio::detached);
  asio::co_spawn(ex, c->iq_stream(), asio::detached);
  // The reader is awaited, not spawned: the cleanup below must wait until the connection has
  // ended.
  co_await c->reader();
  c->open = false;
  c->wake.cancel();
  beast::error_code ignored;
  // Closing the socket also ends a write still in progress, so the writer can finish and release
  // its share of the connection.
  beast::get_lowest_layer(c->ws).socket().close(ignored);
  // The keyed state is shared by all connections, so the end of any one of them unkeys the radio.
  if (srv.radio.trx) {
    srv.radio.trx = false;  // a radio unkeys when its controller goes away
    say("ptt off");
  }
  say("disconnected");
}

// Gives each client a coroutine of its own, so a slow handshake does not hold up the next client.
// An accept error ends the loop.
asio::awaitable<void> Server::accept_loop() {
  for (;;) {
    auto [ec, sock] = co_await acceptor_.async_accept(kTuple);
    if (ec) co_return;
    // A refused client does get its TCP connection, but it is closed before any handshake.
    if (refuse_) {
      say("refused");
      beast::error_code ignored;
      sock.close(ignored);
      continue;
    }
    if (tls_) {
      asio::co_spawn(io_, serve(*this, std::make_shared<Conn<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(sock), *tls_)),
                     asio::detached);
    } else {
      asio::co_spawn(io_, serve(*this, std::make_shared<Conn<beast::tcp_stream>>(*this, std::move(sock))), asio::detached);
    }
  }
}

// Carries out one command line. The first word selects the command; arguments are read from the
// rest of the stream.
void Server::control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "send") {
    std::string rest;
    std::getline(in, rest);
    // Removes just the separating space; anything after it is sent exactly as typed, with no
    // semicolon added.
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    broadcast_text(rest);
  } else if (cmd == "close") {
    for (auto& w : conns_)
      if (auto c = w.lock()) c->close_ws();
  } else if (cmd == "drop") {
    for (auto& w : conns_)
      if (auto c = w.lock()) c->drop();
  } else if (cmd == "refuse") {
    std::string v;
    in >> v;
    // Only "off" ends refusing; "refuse" alone or with any other word begins it.
    refuse_ = v != "off";
  } else if (cmd == "stall") {
    long ms = 0;
    in >> ms;
    // Each open connection stops reading, writing and streaming until this moment. Connections
    // made later are not affected, and "stall 0" sets a deadline that has already passed.
    for (auto& w : conns_)
      if (auto c = w.lock()) c->stalled_until = Clock::now() + std::chrono::milliseconds(ms);
  } else if (cmd == "chrono") {
    uint32_t length = 0, channels = 0, size = 64;
    in >> length >> channels;
    // Read into a separate variable so that a missing or unreadable size leaves the default of 64
    // bytes in place.
    if (uint32_t v; in >> v) size = v;
    auto f = make_frame(kTxChrono, radio.audio_rate, 3, channels, 0, nullptr, 0);
    // Written before the resize, because a requested size under 24 bytes has no room for the
    // length word. "chrono 2048 2 32" sends the first 32 bytes of such a request.
    for (int i = 0; i < 4; ++i) f[20 + i] = static_cast<uint8_t>(length >> (8 * i));
    f.resize(size);
    broadcast_bytes(f);
  } else if (cmd == "rxframe") {
    uint32_t counter = 0, samples = 256;
    in >> counter;
    // The sample count is per channel. The counter is sent as given and leaves the connections'
    // own counters alone, so a gap or a repeat can be produced at will.
    if (uint32_t v; in >> v) samples = v;
    std::vector<float> v(samples * radio.audio_channels, 0.0f);
    broadcast_bytes(make_frame(kRxAudio, radio.audio_rate, 3, radio.audio_channels, counter, v.data(), v.size()));
  } else if (cmd == "malformed") {
    std::string kind;
    uint64_t count = 1;
    in >> kind;
    if (uint64_t v; in >> v) count = v;
    send_malformed(kind, count);
  } else if (cmd == "flood") {
    std::string kind;
    uint64_t n = 0;
    in >> kind >> n;
    send_flood(kind, n);
  } else if (cmd == "spots") {
    std::string out = "spots";
    for (auto& [call, rest] : radio.spots) out += " " + call;
    say(out);
  } else if (cmd == "state") {
    say("state vfo=" + std::to_string(radio.vfo) + " dds=" + std::to_string(radio.dds) + " mode=" + radio.mode +
        " trx=" + (radio.trx ? "true" : "false") + " digu_offset=" + radio.digu_offset + " audio=" +
        (radio.audio_on ? "on" : "off") + " iq=" + (radio.iq_on ? "on" : "off") +
        " iq_rate=" + std::to_string(radio.iq_rate) + " channels=" + std::to_string(radio.audio_channels));
  } else if (cmd == "iqstation") {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (rest == "clear") {
      iq_rtty.clear();
    } else if (auto station = parse_iq_station(rest)) {
      iq_rtty.add(*station);
    } else {
      say("bad-iqstation " + rest);
      return;
    }
    say("iqstation-ok");
  } else if (cmd == "iqrate") {
    // The radio streams at a rate of its own choosing, whatever was asked of it.
    uint32_t rate = 0;
    in >> rate;
    // The I/Q stream divides by this rate, so zero or an unreadable number keeps the present one.
    // The line below reports the rate now in force.
    if (rate > 0) radio.iq_rate = rate;
    say("iqrate " + std::to_string(radio.iq_rate));
  } else if (cmd == "ping") {
    say("pong");
  } else if (cmd == "quit") {
    io_.stop();
  } else if (!cmd.empty()) {
    say("unknown-control " + cmd);
  }
}

// Sends frames that break the layout rules to all connections. The count applies to the "random"
// kind only.
void Server::send_malformed(const std::string& kind, uint64_t count) {
  auto raw = [](std::initializer_list<uint32_t> words, std::size_t size) {
    std::vector<uint8_t> f(size, 0);
    std::size_t i = 0;
    for (uint32_t w : words) {
      // Bytes that do not fit are left out, so a frame can end in the middle of its header. Words
      // not listed stay zero.
      for (int b = 0; b < 4 && 4 * i + b < size; ++b) f[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
      ++i;
    }
    return f;
  };
  if (kind == "short") {
    broadcast_bytes(raw({0, 48000, 3, 0, 0}, 20));
  } else if (kind == "absurd") {
    // Length and channel words far beyond the payload, for every stream type.
    for (uint32_t type : {0u, 1u, 3u})
      broadcast_bytes(raw({0, 48000, 3, 0, 0, 0xFFFFFFFFu, type, 0xFFFFFFFFu, 7}, 64 + 16));
  } else if (kind == "rate0") {
    std::vector<float> v(256, 0.5f);
    broadcast_bytes(make_frame(kRxAudio, 0, 3, 1, 5, v.data(), v.size()));
    broadcast_bytes(make_frame(kIq, 0, 3, 2, 5, v.data(), v.size()));
  } else if (kind == "random") {
    // The fixed seed gives the same frames in every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    auto pick = [&](std::initializer_list<uint32_t> l) { return *(l.begin() + rng() % l.size()); };
    for (uint64_t k = 0; k < count; ++k) {
      const std::size_t size = pick({0, 3, 20, 24, 32, 63, 64, 65, 67, 128, 300, 1000});
      std::vector<uint8_t> f(size);
      for (auto& b : f) b = static_cast<uint8_t>(rng());
      auto put = [&](std::size_t word, uint32_t v) {
        // Places a chosen value over the random bytes as far as the frame reaches: in a 24-byte
        // frame word 5 still fits, while words 6 and 7 are dropped.
        for (int b = 0; b < 4 && 4 * word + b < size; ++b) f[4 * word + b] = static_cast<uint8_t>(v >> (8 * b));
      };
      put(1, pick({0, 1, 48000, 192000, 0xFFFFFFFFu, static_cast<uint32_t>(rng())}));
      put(2, pick({0, 2, 3, 4, 9, static_cast<uint32_t>(rng())}));
      put(5, pick({0, 1, 1024, 0xFFFFFFFFu, static_cast<uint32_t>(rng())}));
      put(6, pick({0, 1, 2, 3, 4, 9, static_cast<uint32_t>(rng())}));
      put(7, pick({0, 1, 2, 3, 0xFFFFFFFFu, static_cast<uint32_t>(rng())}));
      broadcast_bytes(f);
    }
  } else if (kind == "longword") {
    // Word 5 announcing twice the values the payload holds, as some servers fill it.
    std::vector<float> v(512, 0.25f);
    for (uint32_t type : {kRxAudio, kIq}) {
      auto f = make_frame(type, type == kIq ? radio.iq_rate : radio.audio_rate, 3, type == kIq ? 2 : 1, 9, v.data(),
                          v.size());
      // The payload holds 512 values, but the word says 1024.
      for (int b = 0; b < 4; ++b) f[20 + b] = static_cast<uint8_t>((2 * v.size()) >> (8 * b));
      broadcast_bytes(f);
    }
  } else if (kind == "oversized") {
    std::vector<uint8_t> f((17u << 20), 0);
    broadcast_bytes(f);
  } else {
    say("unknown-malformed " + kind);
    return;
  }
  say("malformed-sent " + kind);
}

// Hostile radio texts: one text of `n` bytes made of commas, or "ready;" sent `n` times.
void Server::send_flood(const std::string& kind, uint64_t n) {
  if (kind == "commas") {
    std::string t = "vfo:";
    // For n = 10 the text is "vfo:" with five commas and the final semicolon, 10 bytes. The lower
    // bound of 5 keeps the resize from cutting into the prefix.
    t.resize(std::max<uint64_t>(n, 5) - 1, ',');
    t += ';';
    broadcast_text(t);
  } else if (kind == "ready") {
    // Each is a message of its own. The loop never yields, so all of them are queued before the
    // writer sends the first.
    for (uint64_t i = 0; i < n; ++i) broadcast_text("ready;");
  } else {
    say("unknown-flood " + kind);
    return;
  }
  say("flood-sent " + kind);
}

// Reads commands on the same thread as the connections, so control() can touch their state without
// locks.
asio::awaitable<void> Server::control_loop() {
  // Works on a duplicate, so closing this descriptor leaves the process's own standard input open.
  asio::posix::stream_descriptor in(io_, ::dup(0));
  asio::streambuf buf;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(in, buf, '\n', kTuple);
    if (ec) {
      // Standard input closed: keep serving, unless the controller's end means ours.
      if (opt.exit_on_eof) io_.stop();
      co_return;
    }
    // One read may bring in several lines. getline takes the first from the buffer and leaves the
    // rest for the next rounds, which then need no new input.
    std::istream is(&buf);
    std::string line;
    std::getline(is, line);
    control(line);
  }
}

}  // namespace tcisim
