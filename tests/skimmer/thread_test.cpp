// The hand-off and the skimmer thread's loop: a thread of the test's own on a channel of its own,
// so that the process-wide one stays untouched.
#include <gtest/gtest.h>

#include <thread>

#include "../multi_decoder/events.h"
#include "../tci/log_capture.h"
#include "dsp/skimmer/skimmer_thread.h"
#include "iq_band.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Passes I/Q blocks through an IqHandoff and checks what is dropped, what is logged and what the
// skimmer thread reports. The hand-off tests fill and empty a channel directly, without a second
// thread. The ThreadLoop tests run skimmer_thread_main on a thread: a test sets the segment, sends
// blocks, drains the channel and compares the skimmer:slots events, where building or dropping a
// skimmer shows as a 0. The segment is shared under a mutex, and the channel must be closed before
// the thread is joined.
constexpr const char* kTooSlow = "skimmer: computer too slow, I/Q packets dropped";

// The time is passed in, so nothing waits. The first drop warns at t0; the drops at 5 s and at
// exactly 10 s stay silent, as the next warning needs strictly more than 10 s.
TEST(IqHandoff, AFullChannelDropsWithOneWarningPer10s) {
  test::LogCapture log;
  IqHandoff channel;
  DropWarningLimiter limiter;
  const std::vector<float> block(4096, 0.25f);
  const auto t0 = Clock::now();
  for (int i = 0; i < 256; ++i) skimmer_hand_off(channel, limiter, 48000, 7040000, block, t0);
  EXPECT_EQ(channel.queued(), 256u);
  EXPECT_EQ(log.count(kTooSlow), 0u);
  skimmer_hand_off(channel, limiter, 48000, 7040000, block, t0);  // the 257th
  EXPECT_EQ(channel.queued(), 256u);
  EXPECT_EQ(log.count(kTooSlow), 1u);
  for (int i = 0; i < 50; ++i) skimmer_hand_off(channel, limiter, 48000, 7040000, block, t0 + 5s);
  skimmer_hand_off(channel, limiter, 48000, 7040000, block, t0 + 10s);  // exactly 10 s: not yet
  EXPECT_EQ(log.count(kTooSlow), 1u);
  skimmer_hand_off(channel, limiter, 48000, 7040000, block, t0 + 10s + 1ms);
  EXPECT_EQ(log.count(kTooSlow), 2u);

  // What was queued comes out in order, with its rate and centre.
  IqBlock b;
  ASSERT_EQ(channel.receive(b, 0ms), IqHandoff::Received::block);
  EXPECT_EQ(b.samples, block);
  EXPECT_EQ(b.rate, 48000u);
  EXPECT_EQ(b.centre_hz, 7040000u);
}

TEST(IqHandoff, HugeFramesCannotFillTheMemory) {
  test::LogCapture log;
  IqHandoff channel(256, 10000);  // room for 10000 samples, whatever the number of blocks
  DropWarningLimiter limiter;
  const std::vector<float> frame(4000, 0.5f);
  // Two frames take 8000 of the 10000 samples and a third would need 12000, so it is dropped
  // although most of the 256 block places are free. Taking one out leaves 4000, and the next fits
  // again.
  for (int i = 0; i < 3; ++i) skimmer_hand_off(channel, limiter, 192000, 14100000, frame);
  EXPECT_EQ(channel.queued(), 2u);
  EXPECT_EQ(log.count(kTooSlow), 1u);
  IqBlock b;
  ASSERT_EQ(channel.receive(b, 0ms), IqHandoff::Received::block);
  EXPECT_EQ(channel.try_send(192000, 14100000, frame), IqHandoff::Sent::ok);  // room again
}

TEST(IqHandoff, AGoneReceiverDropsSilentlyAndGoneSendersEndTheReceiver) {
  test::LogCapture log;
  IqHandoff channel(2);
  DropWarningLimiter limiter;
  channel.close_receiver();
  // Ten blocks exceed the room for two, yet nothing is logged: a closed receiver is told apart
  // from a full channel.
  for (int i = 0; i < 10; ++i) skimmer_hand_off(channel, limiter, 48000, 1, std::vector<float>(8, 0.0f));
  EXPECT_EQ(log.count(kTooSlow), 0u);

  IqHandoff other(2);
  ASSERT_EQ(other.try_send(48000, 1, std::vector<float>(8, 1.0f)), IqHandoff::Sent::ok);
  other.close_senders();
  IqBlock b;
  EXPECT_EQ(other.receive(b, 0ms), IqHandoff::Received::block);  // what was sent still arrives
  EXPECT_EQ(other.receive(b, 1s), IqHandoff::Received::closed);
}

TEST(IqHandoff, BuffersGoRoundInsteadOfBeingAllocatedAgain) {
  IqHandoff channel(4);
  IqBlock b;
  std::vector<const float*> seen;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(channel.try_send(48000, 1, std::vector<float>(4096, 1.0f)), IqHandoff::Sent::ok);
    ASSERT_EQ(channel.receive(b, 0ms), IqHandoff::Received::block);
    seen.push_back(b.samples.data());
  }
  // Two buffers take turns: the one being read and the one being filled.
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_LE(seen.size(), 2u);
}

// The thread's loop on a channel of the test's own, with a segment the test sets.
class ThreadLoop : public ::testing::Test {
 protected:
  test::DecoderEvents events;
  test::LogCapture log;
  std::mutex m;
  // Written by the test and read by the thread, so both sides hold m; empty means that no segment
  // is set.
  std::optional<IqSegment> segment;
  IqHandoff channel;
  std::thread thread;

  void SetUp() override {
    SkimmerThreadConfig config;
    config.emit = events.sink();
    config.scp = scp_store_new();
    config.segment = [this] {
      std::lock_guard l(m);
      return segment;
    };
    // The thread gets a copy of config, which is local to SetUp, but uses the fixture's channel in
    // place.
    thread = std::thread([this, config] { skimmer_thread_main(config, channel); });
  }
  void TearDown() override {
    // Closing comes first: it ends the thread's receive, and with it the loop that join waits for.
    channel.close_senders();
    thread.join();
  }
  void set_segment(std::optional<IqSegment> s) {
    std::lock_guard l(m);
    segment = s;
  }
  // The samples are constant and hold no station. A few blocks of 2048 pairs stay far below the
  // 65536 pairs before the first search at 48000 Hz, so the slots events of the short tests come
  // from building and dropping alone.
  void send(uint32_t rate, uint64_t centre, std::size_t pairs = 2048) {
    ASSERT_EQ(channel.try_send(rate, centre, std::vector<float>(2 * pairs, 0.001f)), IqHandoff::Sent::ok);
  }
  // Waits until the thread has taken every block.
  void drain() {
    while (channel.queued() > 0) std::this_thread::sleep_for(5ms);
    // An empty queue only means that the last block was taken, so this gives the thread time to
    // finish it.
    std::this_thread::sleep_for(50ms);
  }
  std::vector<int> slots() {
    std::vector<int> out;
    for (const auto& e : events.named("skimmer:slots")) out.push_back(e.get<int>());
    return out;
  }
};

TEST_F(ThreadLoop, UnusableBlocksChangeNothing) {
  send(48000, 7040000);  // no segment
  // Without this wait the thread might read the segment only after it is set below, and build a
  // skimmer from the first block.
  drain();
  set_segment(IqSegment{7030000, 7050000, 48000});
  send(48000, 0);         // the radio has not told its centre yet
  send(16000, 7040000);   // below 24000
  drain();
  EXPECT_TRUE(events.all().empty());
}

TEST_F(ThreadLoop, ARateTheSegmentsNeverAskForIsRefusedWithAClearWarning) {
  set_segment(IqSegment{7030000, 7050000, 48000});
  send(48000, 7040000);
  drain();
  EXPECT_EQ(slots(), std::vector<int>{0});  // the skimmer is built
  // Only the first of the five drops the skimmer and warns; repeating the same refused rate adds
  // neither an event nor a warning.
  for (int i = 0; i < 5; ++i) send(44100, 7040000);
  drain();
  EXPECT_EQ(slots(), (std::vector<int>{0, 0}));  // and dropped, once
  EXPECT_EQ(log.count("skimmer: I/Q rate 44100 Hz not supported (48000, 96000 or 192000)"), 1u);
  // The block's rate decides, not the 48000 in the segment, so 96000 gets a new skimmer.
  send(96000, 7040000);
  drain();
  EXPECT_EQ(slots(), (std::vector<int>{0, 0, 0}));
}

TEST_F(ThreadLoop, ANewCentreRebuildsTheSkimmerAndAClearedSegmentDropsItWithinASecond) {
  set_segment(IqSegment{14060000, 14160000, 192000});
  send(192000, 14110000);
  // The same rate and centre again must not rebuild, hence one event for two blocks.
  send(192000, 14110000);
  drain();
  EXPECT_EQ(slots(), std::vector<int>{0});
  EXPECT_EQ(log.count("skimmer: new segment sr=192000 dds=14110000"), 1u);
  send(192000, 14111000);  // the operator moved the radio's centre
  drain();
  EXPECT_EQ(slots(), (std::vector<int>{0, 0}));
  set_segment(IqSegment{14060000, 14170000, 192000});  // new edges, same stream
  send(192000, 14111000);
  drain();
  EXPECT_EQ(slots(), (std::vector<int>{0, 0, 0}));
  // Cleared while no block comes: gone within about a second; then nothing more.
  set_segment(std::nullopt);
  const auto t0 = Clock::now();
  while (slots().size() < 4 && Clock::now() - t0 < 5s) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slots().size(), 4u);
  // Longer than the second or so it takes to notice a cleared segment, so a repeated drop event
  // would show.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(slots().size(), 4u);
}

TEST_F(ThreadLoop, ASegmentBeyondTheStreamIsDecodedWhereVisibleAndSaidOnce) {
  set_segment(IqSegment{14000000, 14200000, 192000});  // 200 kHz; the stream shows 161 kHz
  for (int i = 0; i < 3; ++i) send(192000, 14100000);
  drain();
  EXPECT_EQ(log.count("skimmer: segment 14000000-14200000 Hz lies partly outside the radio's I/Q band; decoding"), 1u);
}

TEST_F(ThreadLoop, SpotsReachTheWindowsAsEvents) {
  const uint64_t centre = 7040000;
  set_segment(IqSegment{centre - 20000, centre + 20000, 48000});
  const std::string text = "CQ CQ TEST DE K1AR K1AR K1AR K\nCQ CQ TEST DE K1AR K1AR K1AR K\n";
  const auto iq = test::iq_band({{centre + 5000.0, -30.0f, text, 0.0}}, 48000, centre, 12.0);
  // 12 s at 48000 Hz make 576000 pairs, or 282 blocks. That is more than the channel's 256, so the
  // sender pauses above 200 to keep try_send from finding it full.
  for (std::size_t at = 0; at < iq.size(); at += 4096) {
    while (channel.queued() > 200) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(channel.try_send(48000, centre, std::span<const float>(iq.data() + at, std::min<std::size_t>(4096, iq.size() - at))),
              IqHandoff::Sent::ok);
  }
  drain();
  const auto spots = events.named("skimmer:spot");
  ASSERT_FALSE(spots.empty());
  const auto& s = spots.front();
  EXPECT_EQ(s["call"], "K1AR");
  EXPECT_NEAR(s["rf_hz"].get<double>(), centre + 5000.0, 23.4375);
  EXPECT_TRUE(s["sure"].get<bool>());
  EXPECT_EQ(s["heard_as"], "K1AR");
  EXPECT_GT(s["timestamp_ms"].get<uint64_t>(), 1600000000000u);
  const std::vector<int> counts = slots();
  ASSERT_GE(counts.size(), 2u);
  EXPECT_EQ(counts.front(), 0);  // the new skimmer
  // The leading 0 comes from building and is skipped; after it the highest count must be exactly 1
  // for the one station. The size check above keeps this range from being empty.
  EXPECT_EQ(*std::max_element(counts.begin() + 1, counts.end()), 1);
}

TEST(SkimmerEvents, PayloadsKeepTheirKeysInOrder) {
  // The payloads are compared as text, so a changed key order fails. A whole frequency prints
  // without a fraction, and the unsure spot carries a call, K1AR, that differs from the K1AF
  // heard.
  EXPECT_EQ(skimmer_spot_json(SkimmerSpot{14080125.5, "K1AR", true, "K1AR", 1700000000000}),
            R"({"rf_hz":14080125.5,"call":"K1AR","sure":true,"heard_as":"K1AR","timestamp_ms":1700000000000})");
  EXPECT_EQ(skimmer_spot_json(SkimmerSpot{14080000.0, "K1AR", false, "K1AF", 0}),
            R"({"rf_hz":14080000,"call":"K1AR","sure":false,"heard_as":"K1AF","timestamp_ms":0})");
  EXPECT_EQ(skimmer_retract_json(SkimmerRetract{7040001.25, "N2IC"}), R"({"rf_hz":7040001.25,"call":"N2IC"})");
}

}  // namespace
}  // namespace zuv
