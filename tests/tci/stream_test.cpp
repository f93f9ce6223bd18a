// The connection's stream bookkeeping without a socket: statistics, lost packets, the hand-offs
// to the recorder, the skimmer and the receive chain, and damaged frames.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "tci/stream_state.h"
#include "tci/text_handler.h"
#include "tci/text_util.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> frame(uint32_t type, uint32_t rate, uint32_t format, uint32_t channels, uint32_t counter,
                           std::size_t values, uint32_t length_word = UINT32_MAX) {
  std::vector<uint8_t> f(64 + 4 * values, 0);
  const uint32_t w[9] = {0, rate, format, 0, 0, length_word == UINT32_MAX ? static_cast<uint32_t>(values) : length_word,
                         type, channels, counter};
  std::memcpy(f.data(), w, sizeof w);
  const float one = 1.0f;
  for (std::size_t i = 0; i < values; ++i) std::memcpy(f.data() + 64 + 4 * i, &one, 4);
  return f;
}

TEST(StreamStats, FirstFrameAtOnceThenTwicePerSecond) {
  TciStreamStats s;
  const auto t0 = TciClock::now();
  auto first = s.on_frame(1, t0);
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(*first, 2.0f);
  int reports = 0;
  float last = 0;
  for (int i = 1; i <= 100; ++i)
    if (auto f = s.on_frame(1, t0 + i * 10ms)) {
      ++reports;
      last = *f;
    }
  EXPECT_EQ(reports, 2);
  EXPECT_NEAR(last, 100.0f, 0.5f);
  EXPECT_TRUE(s.on_frame(0, t0 + 1s));  // each stream type keeps its own window
}

TEST(StreamStats, LostPacketsReportedAtMostEveryTenSeconds) {
  TciLossCounter c;
  const auto t0 = TciClock::now();
  EXPECT_FALSE(c.on_counter(100, t0));
  EXPECT_FALSE(c.on_counter(101, t0));
  EXPECT_TRUE(c.on_counter(105, t0));
  EXPECT_EQ(c.lost_total, 3u);
  EXPECT_FALSE(c.on_counter(3, t0));         // a restart
  EXPECT_FALSE(c.on_counter(10, t0 + 5s));   // counted, not reported again
  EXPECT_EQ(c.lost_total, 9u);
  EXPECT_FALSE(c.on_counter(20, t0 + 10s));  // exactly 10 s: not yet
  EXPECT_TRUE(c.on_counter(30, t0 + 10s + 1ms));
  EXPECT_FALSE(c.on_counter(1030, t0 + 30s));  // a gap of 1000 is a restart
  EXPECT_FALSE(c.on_counter(0xFFFFFFFFu, t0 + 40s));
  EXPECT_TRUE(c.on_counter(2, t0 + 40s));      // wrap-around: a gap of 3
}

struct Recorder : RxChainSession {
  std::vector<std::pair<uint32_t, std::size_t>> blocks;
  void process(std::span<const float> mono, uint32_t rate) override { blocks.emplace_back(rate, mono.size()); }
};

TEST(StreamDispatch, HandOffsAndDamagedFrames) {
  TciClient client(nullptr, nullptr, nullptr);
  Recorder* chain = nullptr;
  bool recording = true;
  std::optional<uint32_t> segment;
  int rec_audio = 0, rec_iq = 0, skim = 0;
  client.hooks.make_rx_chain = [&](TciClient&) {
    auto r = std::make_unique<Recorder>();
    chain = r.get();
    return r;
  };
  client.hooks.recorder_is_active = [&] { return recording; };
  client.hooks.recorder_push_audio = [&](uint32_t, std::span<const float>) {
    ++rec_audio;
    recording = false;  // the recording reached its length
  };
  client.hooks.recorder_push_iq = [&](uint32_t, std::span<const float>) { ++rec_iq; };
  client.hooks.iq_segment_rate = [&] { return segment; };
  client.hooks.skimmer_push_iq = [&](uint32_t, uint64_t, std::span<const float>) { ++skim; };
  TciStreamState s(client);

  auto out = s.on_binary(frame(1, 48000, 3, 2, 1, 512));
  EXPECT_TRUE(out.send_iq_stop);
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->blocks.size(), 1u);
  EXPECT_EQ(chain->blocks[0], std::make_pair(48000u, std::size_t{256}));
  EXPECT_EQ(rec_audio, 1);
  EXPECT_FALSE(s.on_binary(frame(1, 48000, 3, 2, 2, 512)).send_iq_stop);

  // I/Q: nothing converted while neither a recording nor a segment exists.
  s.on_binary(frame(0, 192000, 3, 2, 1, 64));
  EXPECT_EQ(rec_iq + skim, 0);
  segment = 192000;
  s.on_binary(frame(0, 192000, 2, 2, 1, 64));
  s.on_binary(frame(0, 192000, 4, 2, 1, 64));  // a format the program does not use
  EXPECT_EQ(skim, 1);

  // Damaged frames pass without effect: rate 0, absurd channel counts, other formats, a bare
  // header.
  const std::size_t before = chain->blocks.size();
  s.on_binary(frame(1, 0, 3, 1, 3, 256));
  s.on_binary(frame(0, 0, 3, 2, 1, 64));
  s.on_binary(frame(1, 48000, 0, 1, 5, 256));
  s.on_binary(frame(1, 48000, 3, 1, 6, 0));
  EXPECT_EQ(chain->blocks.size(), before);
  EXPECT_EQ(skim, 1);
  // The sample count comes from the payload: word 5 is read only in transmit-audio requests,
  // and a server may fill it otherwise.
  s.on_binary(frame(1, 48000, 3, 1, 4, 256, 100000));
  ASSERT_EQ(chain->blocks.size(), before + 1);
  EXPECT_EQ(chain->blocks.back().second, 256u);
  s.on_binary(frame(0, 192000, 3, 2, 1, 64, 0xFFFFFFFEu));
  EXPECT_EQ(skim, 2);
  s.on_binary(frame(1, 48000, 3, 0xFFFFFFFFu, 7, 256));  // no whole frame of that many channels
  EXPECT_EQ(chain->blocks.back().second, 0u);
}

TEST(StreamDispatch, RadioTextThatIsNotUtf8StaysWritable) {
  test::Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  rt.run(tci_handle_text(client, *tci_split_fields("modulation:0,U\xffSB")));
  EXPECT_EQ(tci_rig(client).mode, "U\xEF\xBF\xBDSB");
  EXPECT_NO_THROW((void)tci_status_json(client.status, tci_rig(client)));
  EXPECT_EQ(utf8_sanitize("\xc3\xa9\xed\xa0\x80"), "\xc3\xa9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zuv
