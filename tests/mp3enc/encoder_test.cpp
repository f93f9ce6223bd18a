// The stream the encoder writes: frame size and header, when frames appear, silence, the end of
// a recording, chunking, and any float input giving valid frames.
#include <csignal>
#include <cmath>
#include <limits>
#include <random>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "frame_reader.h"
#include "mp3enc/frame.h"
#include "mp3enc/mp3_encoder.h"
#include "test_support.h"

namespace zuv {
namespace {

using namespace mp3enc;

using namespace mp3test;

// Every frame: 288 bytes, the fixed header, the fixed side-information fields, Huffman data
// that fits the frame and zero bits after it, no big values above line 360.
void expect_valid_stream(const std::vector<std::uint8_t>& bytes) {
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(bytes.size() % kFrameBytes, 0u);
  for (std::size_t f = 0; f < bytes.size(); f += kFrameBytes) {
    const std::uint8_t* fr = bytes.data() + f;
    ASSERT_EQ(fr[0], 0xFF);
    ASSERT_EQ(fr[1], 0xFB);
    ASSERT_EQ(fr[2], 0x74);
    ASSERT_EQ(fr[3], 0xC4);
    const SideInfo si = read_side_info(fr);
    EXPECT_EQ(si.main_data_begin, 0u);
    EXPECT_EQ(si.private_bits, 0u);
    EXPECT_EQ(si.scfsi, 0u);
    std::uint32_t used = 0;
    for (const auto& g : si.gr) {
      EXPECT_EQ(g.scalefac_compress, 0u);
      EXPECT_EQ(g.window_switching, 0u);
      EXPECT_EQ(g.preflag, 0u);
      EXPECT_EQ(g.scalefac_scale, 0u);
      EXPECT_LE(g.big_values * 2, 360u);
      EXPECT_LE(g.region0_count + g.region1_count, 20u);
      for (auto t : g.table_select) EXPECT_TRUE(t != 4 && t != 14) << t;
      used += g.part2_3_length;
    }
    ASSERT_LE(used, static_cast<std::uint32_t>(kMainDataBits)) << "frame " << f / kFrameBytes;
    BitReader tail(fr, kFrameBytes);
    tail.get(32 + kSideInfoBits);
    for (std::uint32_t i = 0; i < used; ++i) tail.get(1);
    while (tail.pos() < kFrameBytes * 8) ASSERT_EQ(tail.get(1), 0u) << "frame " << f / kFrameBytes;
  }
}

TEST(Mp3Encoder, FramesAre288BytesWithTheFixedHeader) {
  TempDir dir;
  const auto bytes = encode_to_bytes(rtty_in_noise(48000 * 2), dir.file("rtty.mp3"));
  expect_valid_stream(bytes);
  // 96000 + 3360 samples give 171 granules, so 86 frames, the last one completed with silence.
  EXPECT_EQ(bytes.size(), 86 * kFrameBytes);
}

TEST(Mp3Encoder, FirstFrameAfter1728SamplesThenEvery1152) {
  TempDir dir;
  auto enc = mp3_encoder_new(Mp3File(std::fopen(dir.file("a.mp3").c_str(), "wb")));
  const auto s = sine(1000, 0.5, 1728 + 1152);
  std::span<const float> all(s);
  mp3_encode_pcm(*enc, all.subspan(0, 1727));
  EXPECT_EQ(enc->frames, 0u);
  mp3_encode_pcm(*enc, all.subspan(1727, 1));
  EXPECT_EQ(enc->frames, 1u);
  mp3_encode_pcm(*enc, all.subspan(1728, 1151));
  EXPECT_EQ(enc->frames, 1u);
  mp3_encode_pcm(*enc, all.subspan(2879, 1));
  EXPECT_EQ(enc->frames, 2u);
}

TEST(Mp3Encoder, DigitalSilenceGivesSilenceFrames) {
  TempDir dir;
  auto enc = mp3_encoder_new(Mp3File(std::fopen(dir.file("s.mp3").c_str(), "wb")));
  const std::vector<float> zeros(4800, 0.0f);
  mp3_encode_pcm(*enc, zeros);
  EXPECT_EQ(enc->frames, 3u);  // frames complete at 1728, 2880 and 4032 samples
  mp3_finish(*enc);
  EXPECT_EQ(enc->frames, 7u);  // 8160 samples: 13 granules, the 14th is the silent partner
  enc.reset();
  const auto bytes = read_file(dir.file("s.mp3"));
  ASSERT_EQ(bytes.size(), 7 * kFrameBytes);
  // Both granules: part2_3_length 0, big_values 0, global_gain 0, count1table_select 1.
  std::vector<std::uint8_t> expected(kFrameBytes, 0);
  expected[0] = 0xFF;
  expected[1] = 0xFB;
  expected[2] = 0x74;
  expected[3] = 0xC4;
  expected[4 + 9] = 0x08;
  expected[4 + 16] = 0x01;
  for (std::size_t f = 0; f < 7; ++f)
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + f * kFrameBytes)) << f;
}

TEST(Mp3Encoder, FinishCompletesShortAndOddRecordings) {
  // 3360 zeros follow the samples; n samples make n / 576 blocks, one granule fewer, and a
  // lone last granule gets a silent partner.
  struct Case {
    std::size_t samples;
    std::size_t frames;
  } cases[] = {{0, 2}, {100, 3}, {1727, 4}, {1728, 4}, {2304, 4}, {48000, 44}};
  for (const auto& c : cases) {
    TempDir dir;
    const auto bytes = encode_to_bytes(sine(440, 0.3, c.samples), dir.file("x.mp3"));
    EXPECT_EQ(bytes.size(), c.frames * kFrameBytes) << c.samples << " samples";
    expect_valid_stream(bytes);
  }
}

TEST(Mp3Encoder, ChunkingDoesNotChangeTheStream) {
  TempDir dir;
  const auto s = rtty_in_noise(48000);
  const auto whole = encode_to_bytes(s, dir.file("whole.mp3"));
  for (std::size_t chunk : {1u, 7u, 31u, 32u, 33u, 480u, 1000u, 4096u}) {
    EXPECT_EQ(encode_to_bytes(s, dir.file("c.mp3"), chunk), whole) << "chunk " << chunk;
  }
  // Irregular block sizes, as a radio delivers them.
  std::mt19937 rng(3);
  {
    auto enc = mp3_encoder_new(Mp3File(std::fopen(dir.file("r.mp3").c_str(), "wb")));
    std::size_t i = 0;
    while (i < s.size()) {
      const std::size_t n = std::min<std::size_t>(rng() % 3000, s.size() - i);
      mp3_encode_pcm(*enc, std::span<const float>(s).subspan(i, n));
      i += n;
    }
    mp3_finish(*enc);
  }
  EXPECT_EQ(read_file(dir.file("r.mp3")), whole);
}

TEST(Mp3Encoder, AnyFloatInputGivesValidFrames) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    std::vector<float> samples;
  };
  std::vector<Case> cases;
  auto with = [](std::vector<float> s, std::size_t at, std::initializer_list<float> bad) {
    for (float b : bad) s[at++] = b;
    return s;
  };
  const auto base = sine(1000, 0.5, 48000);
  cases.push_back({"nan", with(base, 10000, {nan})});
  cases.push_back({"inf", with(base, 10000, {inf, -inf})});
  cases.push_back({"float max", with(base, 10000, {big, -big, big})});
  cases.push_back({"1e30", with(base, 10000, {1e30f})});
  cases.push_back({"denormal", with(base, 10000, {1e-40f, -1e-42f})});
  cases.push_back({"all nan", std::vector<float>(20000, nan)});
  cases.push_back({"all inf", std::vector<float>(20000, inf)});
  std::vector<float> loud(48000);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 24) % 2 ? 1e4f : -1e4f;
  cases.push_back({"loud square", loud});
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1e6f, 1e6f);
  std::vector<float> wild(48000);
  for (auto& x : wild) x = u(rng);
  cases.push_back({"wild noise", wild});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    expect_valid_stream(encode_to_bytes(c.samples, dir.file("x.mp3")));
  }
}

TEST(Mp3Encoder, LoudInputRaisesTheGainInsteadOfOverflowingTheBudget) {
  std::mt19937 rng(9);
  std::normal_distribution<float> g(0.0f, 3.0f);
  std::vector<float> s(48000);
  for (auto& x : s) x = g(rng);  // full-band noise far above full scale
  TempDir dir;
  const auto bytes = encode_to_bytes(s, dir.file("loud.mp3"));
  expect_valid_stream(bytes);
  const SideInfo si = read_side_info(bytes.data() + 10 * kFrameBytes);
  EXPECT_GT(si.gr[0].global_gain, 180u);
  EXPECT_GT(si.gr[0].part2_3_length, 900u);  // the budget is used, not thrown away
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

// A full disk loses frames but never stops the encoder or reaches its caller.
TEST(Mp3Encoder, WriteFailuresAreDroppedAndEncodingGoesOn) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  auto enc = mp3_encoder_new(Mp3File(full));
  const auto s = mp3test::sine(1000, 0.5, 48000);
  for (int i = 0; i < 3; ++i) mp3_encode_pcm(*enc, s);
  mp3_finish(*enc);
  EXPECT_EQ(enc->frames, 127u);  // 147360 samples: 255 blocks, 254 granules
  EXPECT_LE(enc->out.size(), kMp3WriteBuffer);  // what the file refused stays bounded
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

// Frames that could not be written are lost, but the file stays a sequence of whole frames:
// a write that the disk takes only in part (it fills up, and is cleared later) leaves no piece of
// a frame between whole ones. The file size limit plays the full disk.
TEST(Mp3Encoder, PassingWriteFailuresLeaveWholeFrames) {
  mp3test::TempDir dir;
  const std::string path = dir.file("full.mp3");
  auto enc = mp3_encoder_new(Mp3File(std::fopen(path.c_str(), "wb")));
  ASSERT_TRUE(enc->file);
  const auto s = mp3test::sine(1000, 0.5, 48000 * 10);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit full = old_limit;
  full.rlim_cur = 20000;  // not a whole number of frames: the write that reaches it is cut short
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  for (std::size_t i = 0, block = 0; i < s.size(); i += 2048, ++block) {
    if (block == 120) setrlimit(RLIMIT_FSIZE, &old_limit);  // space again
    mp3_encode_pcm(*enc, std::span<const float>(s).subspan(i, std::min<std::size_t>(2048, s.size() - i)));
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  mp3_finish(*enc);
  const std::uint64_t made = enc->frames;
  enc.reset();
  const auto bytes = mp3test::read_file(path);
  ASSERT_EQ(bytes.size() % kFrameBytes, 0u) << bytes.size();
  EXPECT_LT(bytes.size(), made * kFrameBytes);  // frames were lost while the disk was full
  EXPECT_GT(bytes.size(), 20000u);              // and written again once it had room
  expect_valid_stream(bytes);
}

}  // namespace
}  // namespace zuv
