// The command-line tool encodes 16-bit and float WAV files and refuses what it cannot encode.
#include <gtest/gtest.h>

#include "mp3enc/frame.h"
#include "test_support.h"

namespace zuv {
namespace {

using namespace mp3enc;

using namespace mp3test;

const std::string kTool = std::string(ZUV_BINARY_DIR) + "/tools/mp3enc/zuv-mp3enc";

TEST(Mp3Tool, EncodesSixteenBitAndFloatWav) {
  // Both sample formats must give the same file size, because it follows from the number of
  // samples alone.
  for (const char* encoding : {"-e signed-integer -b 16", "-e floating-point -b 32"}) {
    SCOPED_TRACE(encoding);
    TempDir dir;
    const std::string wav = dir.file("in.wav"), mp3 = dir.file("out.mp3");
    ToolRun make = run_tool(std::string("sox -n -r 48000 -c 1 ") + encoding + " '" + wav +
                                "' synth 1 sine 1000 vol 0.5",
                            dir.file("sox.log"));
    // The sox run is asserted separately, so that a missing or failing sox is not mistaken for a
    // fault of the encoder.
    ASSERT_EQ(make.status, 0) << make.output;
    ToolRun enc = run_tool("'" + kTool + "' '" + wav + "' '" + mp3 + "'", dir.file("tool.log"));
    ASSERT_EQ(enc.status, 0) << enc.output;
    // 48000 + 3360 samples: 88 granules, 44 frames.
    EXPECT_EQ(read_file(mp3).size(), 44 * kFrameBytes);
  }
}

// Each sox case departs from the accepted format in one property only, which ties the expected
// message to that property: the stereo file, for instance, is still 48000 Hz and 16-bit.
TEST(Mp3Tool, RefusesWhatItCannotEncode) {
  TempDir dir;
  const std::string mp3 = dir.file("out.mp3");
  struct Case {
    const char* name;
    std::string make;  // sox arguments after the output rate, or empty for a raw byte file
    const char* error;
  } cases[] = {
      {"stereo", "-r 48000 -c 2 -b 16", "need one channel"},
      {"44.1 kHz", "-r 44100 -c 1 -b 16", "need 48000 Hz"},
      {"8-bit", "-r 48000 -c 1 -b 8", "need 16-bit PCM or 32-bit float"},
      {"not a wav", "", "not a RIFF WAVE file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = dir.file("in.wav");
    if (c.make.empty()) {
      // Five bytes are too short even for the 12 bytes that open a RIFF WAVE file.
      ASSERT_TRUE(write_file(wav, {'h', 'e', 'l', 'l', 'o'}));
    } else {
      ToolRun make = run_tool("sox -n " + c.make + " '" + wav + "' synth 0.1 sine 440", dir.file("sox.log"));
      ASSERT_EQ(make.status, 0) << make.output;
    }
    ToolRun enc = run_tool("'" + kTool + "' '" + wav + "' '" + mp3 + "'", dir.file("tool.log"));
    EXPECT_EQ(enc.status, 1);
    EXPECT_NE(enc.output.find(c.error), std::string::npos) << enc.output;
  }
}

TEST(Mp3Tool, TruncatedDataChunkKeepsWhatIsThere) {
  TempDir dir;
  const std::string wav = dir.file("in.wav"), mp3 = dir.file("out.mp3");
  ASSERT_TRUE(write_wav16(wav, sine(1000, 0.5, 48000)));
  auto bytes = read_file(wav);
  // With the usual 44-byte header the file has 96044 bytes. Half of that, 48022, leaves 47978
  // bytes of data, or 23989 samples.
  bytes.resize(bytes.size() / 2);  // the header still claims 48000 samples
  ASSERT_TRUE(write_file(wav, bytes));
  ToolRun enc = run_tool("'" + kTool + "' '" + wav + "' '" + mp3 + "'", dir.file("tool.log"));
  ASSERT_EQ(enc.status, 0) << enc.output;
  // Zero is a multiple of kFrameBytes too, so an empty file would pass the next check without this
  // one.
  EXPECT_GT(read_file(mp3).size(), 0u);
  EXPECT_EQ(read_file(mp3).size() % kFrameBytes, 0u);
}

}  // namespace
}  // namespace zuv
