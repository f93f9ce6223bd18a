// Stream frames: header decoding, downmix, I/Q conversion and the transmit-audio frame in both
// dialects, pulled from a real transmit modulator.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "dsp/tx/tx_modulator.h"
#include "runtime/process_settings.h"
#include "tci/client.h"
#include "tci/frames.h"

namespace zuv {
namespace {

// Checks the binary stream frames in both directions: byte buffers built here go through the
// decoders, and transmit frames built by the client code are read back word by word. A frame is a
// 64-byte header of sixteen 32-bit words followed by 4-byte values. The transmit tests place a
// modulator in the client, request a frame, and compare its payload with a second modulator given
// the same settings and text. That comparison holds only while both have produced the same number
// of samples.
std::vector<uint8_t> words(std::initializer_list<uint32_t> w, std::size_t size) {
  std::vector<uint8_t> out(size, 0);
  std::size_t i = 0;
  for (uint32_t v : w) {
    // The size bound cuts words that do not fit: six words with size 20 keep five. Bytes beyond
    // the given words stay zero.
    for (int b = 0; b < 4 && 4 * i + b < size; ++b) out[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    ++i;
  }
  return out;
}

std::vector<uint8_t> floats(std::initializer_list<float> f) {
  std::vector<uint8_t> out;
  for (float v : f) {
    uint32_t u = std::bit_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(u >> (8 * b)));
  }
  return out;
}

uint32_t word(const std::vector<uint8_t>& f, std::size_t i) {
  uint32_t v;
  std::memcpy(&v, f.data() + 4 * i, 4);
  return v;
}

// Index 0 is the first payload value, just past the 64-byte header.
float value(const std::vector<uint8_t>& f, std::size_t i) {
  float v;
  std::memcpy(&v, f.data() + 64 + 4 * i, 4);
  return v;
}

TEST(StreamFrames, HeaderOfShortAndOddMessages) {
  // 20 bytes: words 0-3 only; type, channels and count read as 0, so the label starts with "iq".
  auto info = tci_decode_header(words({1, 48000, 3, 9, 5, 6}, 20));
  EXPECT_EQ(info.bytes, 20u);
  EXPECT_EQ(info.trx, 1u);
  EXPECT_EQ(info.sample_rate, 48000u);
  EXPECT_EQ(info.codec, 9u);
  EXPECT_EQ(info.stream_type, 0u);
  EXPECT_EQ(info.channels, 0u);
  EXPECT_EQ(info.stream_label, "iq f32 48000 Hz x0ch (trx 1)");
  EXPECT_EQ(info.fps, 0.0f);

  auto odd = tci_decode_header(words({0, 8000, 7, 0, 0, 0, 9, 2, 77}, 64));
  // Stream type 9 gives "unknown" and format 7 gives "?"; the raw numbers are still kept in the
  // decoded fields.
  EXPECT_EQ(odd.stream_label, "unknown ? 8000 Hz x2ch (trx 0)");
  EXPECT_EQ(odd.count, 77u);
  EXPECT_EQ(tci_decode_header({}).stream_label, "iq i16 0 Hz x0ch (trx 0)");

  auto j = tci_stream_info_to_json(odd);
  EXPECT_EQ(j.dump(), R"J({"bytes":64,"trx":0,"sample_rate":8000,"format":7,"codec":0,"stream_type":9,"channels":2,"count":77,"stream_label":"unknown ? 8000 Hz x2ch (trx 0)","fps":0})J");
}

TEST(StreamFrames, DownmixAndIq) {
  auto stereo = floats({1.0f, 0.0f, 0.5f, 0.5f, 9.0f});  // 20 bytes: the last 4 are a partial frame
  // Each frame is averaged: (1.0 + 0.0) / 2 and (0.5 + 0.5) / 2 both give 0.5, and the lone 9.0 is
  // dropped.
  EXPECT_EQ(tci_downmix(stereo, 2), (std::vector<float>{0.5f, 0.5f}));
  // A channel count of 0 is handled as mono, so the values pass through unchanged.
  EXPECT_EQ(tci_downmix(floats({0.25f, -1.0f}), 0), (std::vector<float>{0.25f, -1.0f}));
  // Absurd channel counts give no samples rather than reading past the payload.
  EXPECT_TRUE(tci_downmix(stereo, 0xFFFFFFFFu).empty());

  auto iq = words({0x80000000u, 0x40000000u}, 10);  // 10 bytes -> 2 values
  // With true the words are signed 32-bit integers scaled by 2^31: 0x80000000 becomes -1.0 and
  // 0x40000000 becomes 0.5. The two spare bytes are ignored.
  EXPECT_EQ(tci_iq_samples(iq, true), (std::vector<float>{-1.0f, 0.5f}));
  EXPECT_EQ(tci_iq_samples(floats({0.125f, -0.5f}), false), (std::vector<float>{0.125f, -0.5f}));
}

TEST(StreamFrames, SidebandNames) {
  // Letter case does not matter, but the whole name must match: surrounding spaces or an extra
  // letter make it fail.
  for (auto m : {"usb", "LSB", "DigL", "digu"}) EXPECT_TRUE(tci_mode_is_sideband(m)) << m;
  for (auto m : {"cw", " usb", "usb ", "digux", "", "am"}) EXPECT_FALSE(tci_mode_is_sideband(m)) << m;
}

TEST(StreamFrames, GainFollowsLevel) {
  // The gain is the square root of level / 100, so 25 gives 0.5. Level 0 still yields 0.1 rather
  // than silence, and levels above 100 stay at 1.0.
  EXPECT_FLOAT_EQ(tci_tx_gain(50), 0.70710677f);
  EXPECT_EQ(tci_tx_gain(25), 0.5f);
  EXPECT_FLOAT_EQ(tci_tx_gain(0), 0.1f);
  EXPECT_EQ(tci_tx_gain(150), 1.0f);
}

class TxFrames : public ::testing::Test {
 protected:
  TciClient client{nullptr, nullptr, nullptr};
  // The level is a process-wide setting that another test lowers to 25; full level makes the gain
  // 1.0, so samples can be compared unscaled.
  void SetUp() override { TX_LEVEL_PCT.store(100); }
  void start_tx() {
    std::lock_guard l(client.tx_live_lock);
    client.tx_live = tx_mod_new(45.45f, 2125.0f, 2295.0f, 0, 0);
    tx_mod_append_text(*client.tx_live, "CQ TEST");
  }
};

TEST_F(TxFrames, NoLiveTransmissionNoAnswer) {
  EXPECT_FALSE(tci_build_tx_audio(client, 0, 48000, 1, 1024));
  // An unanswered request must not set the flag either; the next test sees it set once a frame is
  // built.
  EXPECT_FALSE(client.tx_audio_requested.load());
}

TEST_F(TxFrames, ExpertSdrMono) {
  tci_set_generic_server(client, false);
  start_tx();
  auto f = tci_build_tx_audio(client, 0, 48000, 1, 1024);
  ASSERT_TRUE(f);
  EXPECT_TRUE(client.tx_audio_requested.load());
  // 64 header bytes plus 1024 values of 4 bytes.
  EXPECT_EQ(f->size(), 4160u);
  EXPECT_EQ(word(*f, 1), 48000u);
  EXPECT_EQ(word(*f, 2), 3u);
  EXPECT_EQ(word(*f, 5), 1024u);
  EXPECT_EQ(word(*f, 6), 2u);
  EXPECT_EQ(word(*f, 7), 1u);
  for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(word(*f, i), 0u);
  // The modulator's own samples: a fresh one yields the same sequence.
  TxModulator ref = tx_mod_new(45.45f, 2125.0f, 2295.0f, 0, 0);
  tx_mod_append_text(ref, "CQ TEST");
  std::vector<float> want;
  tx_mod_fill(ref, 1024, want);
  for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(value(*f, i), want[i]) << i;
}

TEST_F(TxFrames, GenericWritesEachSampleTwice) {
  tci_set_generic_server(client, true);
  // Level 25 gives a gain of 0.5, which is the factor in the comparison below.
  TX_LEVEL_PCT.store(25);
  start_tx();
  auto f = tci_build_tx_audio(client, 1, 48000, 1, 1024);
  ASSERT_TRUE(f);
  EXPECT_EQ(word(*f, 0), 1u);
  EXPECT_EQ(word(*f, 2), 4u);
  // The channel word stays 0 in this dialect although the payload holds pairs.
  EXPECT_EQ(word(*f, 7), 0u);
  TxModulator ref = tx_mod_new(45.45f, 2125.0f, 2295.0f, 0, 0);
  tx_mod_append_text(ref, "CQ TEST");
  std::vector<float> want;
  // Since each sample fills two values, 1024 requested values use up only 512 modulator samples.
  tx_mod_fill(ref, 512, want);
  for (std::size_t i = 0; i < 512; ++i) {
    ASSERT_EQ(value(*f, 2 * i), want[i] * 0.5f) << i;
    ASSERT_EQ(value(*f, 2 * i + 1), want[i] * 0.5f) << i;
  }
}

TEST_F(TxFrames, OddTwoChannelRequestEndsInZeroAndHugeRequestsAreCapped) {
  tci_set_generic_server(client, false);
  start_tx();
  {
    // Skip the silent start so the last real sample is not 0 by chance.
    std::lock_guard l(client.tx_live_lock);
    std::vector<float> skip;
    tx_mod_fill(*client.tx_live, 100, skip);
  }
  // 1025 values make 512 whole pairs at indexes 0 to 1023; index 1024 has no partner and is filled
  // with zero.
  auto f = tci_build_tx_audio(client, 0, 48000, 2, 1025);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), 64u + 4 * 1025);
  EXPECT_EQ(word(*f, 5), 1025u);
  EXPECT_EQ(word(*f, 7), 2u);
  EXPECT_EQ(value(*f, 1022), value(*f, 1023));
  EXPECT_EQ(value(*f, 1024), 0.0f);

  // The count word reports the capped number, so header and payload length still agree.
  auto big = tci_build_tx_audio(client, 0, 48000, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 64u + 4ull * kTciMaxTxValues);
  EXPECT_EQ(word(*big, 5), kTciMaxTxValues);
}

}  // namespace
}  // namespace zuv
