// The chain as the radio link's hook: damaged frames, odd rates, the transmit gate of the client,
// and the chain's log messages.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "dsp/rx_chain/rx_chain_session.h"
#include "rtty_quality/rtty_signal.h"
#include "tci/client.h"

namespace zuv {
namespace {

// Collects emitted events as name and payload in arrival order. Tests pass a lambda that captures
// the sink by reference, so the sink has to outlive the chain.
struct Sink {
  std::vector<std::pair<std::string, std::string>> events;
  // Each payload is a JSON string, so it is parsed back to plain characters before the pieces are
  // joined.
  std::string text(const std::string& name) const {
    std::string out;
    for (auto& [n, j] : events)
      if (n == name) out += nlohmann::json::parse(j).get<std::string>();
    return out;
  }
};

std::vector<float> rtty(std::string_view text) {
  rttyq::SignalSpec s;
  s.amplitude = 0.3;
  auto x = rttyq::rtty_signal(s, text);
  rttyq::add_awgn(x, 20, s, 2);
  return x;
}

// Cuts the input into frames of 1024 samples, the last one shorter when the length is no multiple
// of 1024.
void feed(RxChainSession& chain, std::span<const float> x, uint32_t rate = 48000) {
  for (std::size_t pos = 0; pos < x.size(); pos += 1024) chain.process(x.subspan(pos, std::min<std::size_t>(1024, x.size() - pos)), rate);
}

TEST(ChainSession, DamagedFramesAndOddRatesDoNotSpoilTheChain) {
  Sink sink;
  TciClient client(nullptr, rtty_shared_new(), nullptr);
  auto chain = rx_chain_hook({.emit = [&](std::string_view e, std::string_view j) { sink.events.emplace_back(e, j); }})(client);
  // Goes in as four frames: NaN falls in the first, +infinity in the second, -infinity in the
  // third (index 3000 lies in 2048 to 3071), and the fourth is finite.
  std::vector<float> bad(4096, 0.1f);
  bad[10] = NAN;
  bad[2000] = INFINITY;
  bad[3000] = -INFINITY;
  feed(*chain, bad);
  feed(*chain, std::vector<float>(1024, 0.0f), 0);
  feed(*chain, std::vector<float>(1024, 0.0f), 4000000000u);
  const std::string sent = "CQ TEST DE IK0ABC IK0ABC K";
  feed(*chain, rtty(sent));
  // The same chain object must copy the whole message after the bad input, so nothing non-finite
  // may linger in its filters.
  EXPECT_NE(sink.text("rtty").find(sent), std::string::npos) << sink.text("rtty");
  for (auto& [name, json] : sink.events) {
    if (name == "spectrum") {
      auto j = nlohmann::json::parse(json);
      // JSON has no NaN or infinity, so a value that became non-finite could not come back as a
      // number.
      for (auto& v : j["mags_db"]) ASSERT_TRUE(v.is_number());
      // Holds for every spectrum event collected, so the frames with rate 0 and 4000000000 must
      // not have produced one under their own rate.
      EXPECT_EQ(j["sample_rate"], 48000);
    }
  }
}

TEST(ChainSession, FollowsTheClientsTransmitGate) {
  Sink sink;
  TciClient client(nullptr, rtty_shared_new(), nullptr);
  auto chain = rx_chain_hook({.emit = [&](std::string_view e, std::string_view j) { sink.events.emplace_back(e, j); }})(client);
  client.tx_audio_always.store(true);
  feed(*chain, rtty("CQ TEST DE IK0ABC IK0ABC K"));
  EXPECT_TRUE(sink.text("rtty").empty());
  client.tx_audio_always.store(false);
  {
    std::lock_guard hold(client.tx_audio_deadline_lock);
    // The flag is already false here, so the future deadline alone has to keep the gate shut.
    client.tx_audio_deadline = TciClock::now() + std::chrono::hours(1);  // the hold-off after a transmission
  }
  feed(*chain, rtty("CQ TEST DE IK0ABC IK0ABC K"));
  EXPECT_TRUE(sink.text("rtty").empty());
  {
    std::lock_guard hold(client.tx_audio_deadline_lock);
    // The present moment has passed by the time the next frame is processed, which opens the gate
    // without waiting.
    client.tx_audio_deadline = TciClock::now();
  }
  feed(*chain, rtty("CQ TEST DE IK0ABC IK0ABC K"));
  EXPECT_NE(sink.text("rtty").find("IK0ABC"), std::string::npos);
}

TEST(ChainSession, InfoMessagesOncePerConnectionAndNoRebuildOnRetune) {
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
  auto logger = std::make_shared<spdlog::logger>("capture", ring);
  logger->set_level(spdlog::level::info);
  auto previous = spdlog::default_logger();
  // The chain logs through the default logger, so swapping it puts the messages in the ring
  // buffer.
  spdlog::set_default_logger(logger);
  auto shared = rtty_shared_new();
  TciClient client(nullptr, shared, nullptr);
  auto chain = rx_chain_hook({.emit = [](std::string_view, std::string_view) {}})(client);
  feed(*chain, std::vector<float>(8192, 0.01f));
  rtty_params_write(*shared, [](RttyParams& p) {
    // Mark moves from 2125 to 2150 Hz and space from 2295 to 2320 Hz: 25 Hz each, with the shift
    // still 170 Hz.
    p.mark_hz = 2150;
    p.space_hz = 2320;
  });
  feed(*chain, std::vector<float>(2048, 0.01f));
  // Put back before the checks so that later tests log as usual.
  spdlog::set_default_logger(previous);
  auto count = [&](const std::string& start) {
    std::size_t n = 0;
    // The bracketed fields of a formatted line end in "] ", so this matches the beginning of the
    // message and not text in its middle.
    for (auto& line : ring->last_formatted()) n += line.find("] " + start) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("audio scale (first frame) peak=0.01"), 1u);
  EXPECT_EQ(count("spectrum: starting FFT pipeline sr=48000 fft=4096 stride=1024"), 1u);
  EXPECT_EQ(count("rtty: (re)building demod sr=48000 mark=2125 space=2295 baud=45.45"), 1u);
  EXPECT_EQ(count("rtty: (re)building demod"), 1u);  // the retune to 2150 Hz logs nothing
}

}  // namespace
}  // namespace zuv
