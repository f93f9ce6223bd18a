// Real decoders read the stream without complaint, and what ffmpeg decodes matches the input.
#include <algorithm>
#include <cctype>
#include <limits>

#include <gtest/gtest.h>

#include "audio_quality.h"
#include "mp3enc/frame.h"
#include "test_support.h"

namespace zuv {
namespace {

using namespace mp3enc;

using namespace mp3test;

std::string lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can have for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// What mp3val prints about a stream, less its note that the file carries no tags.
std::string mp3val_complaints(const std::string& output) {
  std::string rest;
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    // The last line may lack a line break; it then runs to the end of the text, and the step past
    // it ends the loop.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(pos, end - pos);
    // The tag note excuses only a warning; a line with ERROR is kept whatever else it says.
    if ((line.find("WARNING") != std::string::npos && line.find("No supported tags") == std::string::npos) ||
        line.find("ERROR") != std::string::npos)
      rest += line + "\n";
    pos = end + 1;
  }
  return rest;
}

// Runs four independent programs on the file. All must be installed: the shell returns a nonzero
// status for an unknown command, which fails the check.
void expect_decoders_accept(const std::string& mp3, const TempDir& dir, std::size_t frames) {
  // One log serves all the tools, since each run overwrites it and its text is already in memory.
  const std::string log = dir.file("tool.log");

  // Decodes everything and throws the audio away. With explode even small defects count as errors,
  // and at this log level only errors are printed, so the output has to be empty.
  ToolRun ff = run_tool("ffmpeg -nostdin -v error -err_detect explode -i '" + mp3 + "' -f null -", log);
  EXPECT_EQ(ff.status, 0) << ff.output;
  EXPECT_EQ(ff.output, "");

  // Test mode decodes without playing. The program prints a banner even on success, so the output
  // is searched for words and not expected to be empty.
  ToolRun mpg = run_tool("mpg123 -t '" + mp3 + "'", log);
  EXPECT_EQ(mpg.status, 0) << mpg.output;
  EXPECT_EQ(lower(mpg.output).find("error"), std::string::npos) << mpg.output;
  EXPECT_EQ(lower(mpg.output).find("warning"), std::string::npos) << mpg.output;

  ToolRun sox = run_tool("sox '" + mp3 + "' -n stat", log);
  EXPECT_EQ(sox.status, 0) << sox.output;
  EXPECT_EQ(lower(sox.output).find("warn"), std::string::npos) << sox.output;
  EXPECT_EQ(lower(sox.output).find("fail"), std::string::npos) << sox.output;
  // Printed by the stat effect at the end, so it shows that sox really decoded samples.
  EXPECT_NE(sox.output.find("Samples read:"), std::string::npos) << sox.output;

  ToolRun val = run_tool("mp3val '" + mp3 + "'", log);
  EXPECT_EQ(val.status, 0) << val.output;
  EXPECT_EQ(mp3val_complaints(val.output), "") << val.output;
  // The frame count has to agree with the encoder's, so a lost or extra frame is noticed even
  // without a complaint.
  EXPECT_NE(val.output.find(std::to_string(frames) + " MPEG frames"), std::string::npos) << val.output;
}

TEST(Mp3Decoders, AcceptTheStream) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto damaged = sine(1000, 0.5, 48000);
  damaged[5000] = nan;
  damaged[20000] = inf;
  damaged[30000] = -std::numeric_limits<float>::max();
  std::vector<float> loud(48000);
  // The sign flips every 24 samples, a period of 48 and so 1000 Hz at 48 kHz, at fifty times full
  // scale.
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 24) % 2 ? 50.0f : -50.0f;
  struct Case {
    const char* name;
    std::vector<float> samples;
  } cases[] = {
      {"rtty", rtty_in_noise(48000 * 3)},
      {"sine", sine(1000, 0.5, 48000)},
      {"silence", std::vector<float>(48000, 0.0f)},
      {"nan inf huge", damaged},
      {"loud square", loud},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string mp3 = dir.file("x.mp3");
    const auto bytes = encode_to_bytes(c.samples, mp3);
    // Frames have a fixed size, so the byte count gives their number.
    expect_decoders_accept(mp3, dir, bytes.size() / kFrameBytes);
  }
}

struct QualityCase {
  const char* name;
  std::vector<float> samples;
  double min_snr_db;
};

TEST(Mp3Decoders, DecodedAudioMatchesTheInput) {
  // Each floor is the lowest SNR accepted for that signal. The tone's amplitude of 0.4 is an RMS
  // of 0.283, so noise of 0.05 lies 15 dB below it and noise of 0.1 lies 9 dB below.
  QualityCase cases[] = {
      {"1 kHz sine at -6 dBFS", sine(1000, std::pow(10.0, -6.0 / 20.0), 48000 * 3), 70.0},
      {"RTTY in 300-3000 Hz noise", rtty_in_noise(48000 * 5), 50.0},
      // A receiver's own filter is steep: nothing outside the passband takes bits.
      {"RTTY 15 dB above the noise in an SDR passband", rtty_in_sdr_passband(48000 * 5, 21, 0.05), 50.0},
      {"RTTY 9 dB above the noise in an SDR passband", rtty_in_sdr_passband(48000 * 5, 22, 0.1), 50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string mp3 = dir.file("q.mp3");
    encode_to_bytes(c.samples, mp3);
    const auto decoded = ffmpeg_decode(mp3, dir.path);
    // Decoding gives an empty list on failure; stopping here keeps that from looking like poor
    // quality.
    ASSERT_FALSE(decoded.empty());
    const Quality q = measure(c.samples, decoded);
    RecordProperty(std::string(c.name) + " SNR dB", std::to_string(q.snr_db));
    // The decoded audio comes exactly 480 samples, or 10 ms, after the input, well inside the 2400
    // that measure searches.
    EXPECT_EQ(q.lag, 480);
    EXPECT_GE(q.snr_db, c.min_snr_db);
    // Allows a gain error of 0.2 percent, about 0.017 dB.
    EXPECT_NEAR(q.level, 1.0, 0.002);
    std::printf("%s: lag %ld, SNR %.2f dB, level %.5f\n", c.name, q.lag, q.snr_db, q.level);
  }
}

TEST(Mp3Decoders, NothingAbove15kHzIsCoded) {
  TempDir dir;
  const auto s = sine(17000, 0.5, 48000);
  const std::string mp3 = dir.file("hf.mp3");
  encode_to_bytes(s, mp3);
  const auto decoded = ffmpeg_decode(mp3, dir.path);
  ASSERT_FALSE(decoded.empty());
  // The middle only: the tone's abrupt start and end are broadband and rightly coded.
  ASSERT_GT(decoded.size(), 40000u);
  // Sums the energy of 30000 samples from the steady part of the tone.
  double e = 0;
  for (std::size_t i = 10000; i < 40000; ++i) e += static_cast<double>(decoded[i]) * decoded[i];
  const double rms = std::sqrt(e / 30000.0);
  // The limit lies about 71 dB below the input tone.
  EXPECT_LT(rms, 1e-4);  // a 0.35 RMS tone is gone
}

}  // namespace
}  // namespace zuv
