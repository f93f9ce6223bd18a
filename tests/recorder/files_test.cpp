// What a recording leaves, read by real tools: the 44- and 68-byte WAV headers (sox, ffprobe), the
// MP3 stream (ffmpeg with -err_detect explode, mpg123), the stored audio against what went in, the
// I/Q file at its size limit, a disk that fills up, and a disk too slow to keep up.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string_view>
#include <cstring>

#include "audio_quality.h"
#include "diskio/atomic_write.h"
#include "recorder_fixture.h"
#include "../tci/log_capture.h"

namespace zuv {
namespace {

using test::slurp;
namespace fs = std::filesystem;
using mp3test::run_tool;

const std::string kStem = "20261017_0805Z_14080.0_DIGL_USER2800";

uint32_t u32_at(const std::string& s, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// sox's "Samples read:" figure.
uint64_t sox_samples(const std::string& stat_output) {
  const auto at = stat_output.find("Samples read:");
  if (at == std::string::npos) return 0;
  return std::stoull(stat_output.substr(at + 13));
}

// sox 14.4 warns about every WAVE_FORMAT_EXTENSIBLE float file (ffmpeg's own too) once it has
// read the extension; that is the only complaint allowed.
void expect_no_sox_complaint(const std::string& out) {
  std::string rest = out;
  const std::string known = "sox WARN wav: wave header missing extended part of fmt chunk\n";
  if (auto at = rest.find(known); at != std::string::npos) rest.erase(at, known.size());
  EXPECT_EQ(rest.find("WARN"), std::string::npos) << out;
  EXPECT_EQ(rest.find("FAIL"), std::string::npos) << out;
}

std::string tool(const std::string& command, const test::TempDir& dir) {
  auto r = run_tool(command, (dir.path / "tool.log").string());
  EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
  return r.output;
}

class RecordingFiles : public test::RecorderFixture {};

TEST_F(RecordingFiles, WavLayoutsReadByTools) {
  ASSERT_TRUE(recorder_start(rec, request(3600, true)).ok());
  // Audio at 12000 Hz: 16-bit WAV; the gain is 32767 with truncation, NaN is silence.
  std::vector<float> audio(12000 * 3);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(0.8 * std::sin(i * 0.05));
  audio[5] = 1.5f;
  audio[6] = -2.0f;
  audio[7] = std::nanf("");
  audio[8] = 0.99999f;
  push_audio(12000, audio, audio.size(), 1000);
  push_audio(48000, audio, 1000, 1000);  // later blocks go to the same file whatever their rate
  // I/Q at the skimmer's 96000 Hz.
  std::vector<float> iq(2 * 4096);
  for (std::size_t i = 0; i < iq.size(); ++i) iq[i] = static_cast<float>(i % 7) * 0.01f - 0.02f;
  for (int k = 0; k < 5; ++k) recorder_push_iq(rec, 96000, iq);
  recorder_push_iq(rec, 96000, std::vector<float>{0.5f, 0.25f, 0.125f});  // an odd value is left out
  auto st = recorder_stop(rec);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->iq_ok);
  EXPECT_EQ(st->elapsed, 3u);

  const std::string wav = slurp(file(kStem, "wav"));
  ASSERT_EQ(wav.size(), 44u + 2 * 37000);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
  EXPECT_EQ(u32_at(wav, 40), 2u * 37000);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    int16_t v;
    std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
    const float clamped = std::isnan(audio[i]) ? 0.0f : std::clamp(audio[i], -1.0f, 1.0f);
    ASSERT_EQ(v, static_cast<int16_t>(clamped * 32767.0f)) << i;
  }
  std::string out = tool("ffprobe -v error -show_streams -of flat '" + file(kStem, "wav").string() + "'", tmp);
  EXPECT_NE(out.find("codec_name=\"pcm_s16le\""), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=\"12000\""), std::string::npos) << out;
  EXPECT_NE(out.find("channels=1"), std::string::npos) << out;
  EXPECT_NE(out.find("duration_ts=37000"), std::string::npos) << out;
  out = tool("sox '" + file(kStem, "wav").string() + "' -n stat", tmp);
  EXPECT_EQ(sox_samples(out), 37000u) << out;
  expect_no_sox_complaint(out);

  const std::string iqw = slurp(file(kStem, "iq.wav"));
  ASSERT_EQ(iqw.size(), 68u + 8 * (5 * 4096 + 1));
  EXPECT_EQ(u32_at(iqw, 4), iqw.size() - 8);
  EXPECT_EQ(u32_at(iqw, 64), 8u * (5 * 4096 + 1));
  EXPECT_EQ(std::memcmp(iqw.data() + 68, iq.data(), iq.size() * 4), 0);
  out = tool("ffprobe -v error -show_streams -of flat '" + file(kStem, "iq.wav").string() + "'", tmp);
  EXPECT_NE(out.find("codec_name=\"pcm_f32le\""), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=\"96000\""), std::string::npos) << out;
  EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
  EXPECT_NE(out.find("channel_layout=\"stereo\""), std::string::npos) << out;
  EXPECT_NE(out.find("duration_ts=20481"), std::string::npos) << out;
  out = tool("sox '" + file(kStem, "iq.wav").string() + "' -n stat", tmp);
  EXPECT_EQ(sox_samples(out), 40962u) << out;
  expect_no_sox_complaint(out);

  const std::string sheet = slurp(file(kStem, "txt"));
  EXPECT_NE(sheet.find("Sample rate   : 12000 Hz (mono, 16 bit)\r\n"), std::string::npos);
  const std::string iq_sheet = slurp(file(kStem, "iq.txt"));
  EXPECT_TRUE(iq_sheet.starts_with("ZUV-RTTY IQ recording 2.1.9\r\n"));
  EXPECT_NE(iq_sheet.find("Duration      : 0.2 s\r\n"), std::string::npos);
  EXPECT_NE(iq_sheet.find("Sample rate   : 96000 Hz (complex, I=left Q=right, 32 bit float)\r\n"), std::string::npos);
  EXPECT_NE(iq_sheet.find("Scale         : 1 (float32, not scaled)\r\n"), std::string::npos);
  // The information file keeps naming the MP3 it planned, and says what it got.
  const std::string info = slurp(file(kStem, "info.txt"));
  EXPECT_NE(info.find("files: " + kStem + ".mp3 (RX audio"), std::string::npos);
  EXPECT_TRUE(info.ends_with("recorded: 3 s of audio at 12000 Hz (" + kStem + ".wav); I/Q 20481 frames at 96000 Hz\n"));
}

TEST_F(RecordingFiles, Mp3AcceptedByDecodersAndHoldsTheAudio) {
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  const auto audio = mp3test::rtty_in_noise(48000 * 4);
  push_audio(48000, audio, audio.size(), 960);
  ASSERT_TRUE(recorder_stop(rec));
  const std::string mp3 = file(kStem, "mp3").string();
  EXPECT_EQ(fs::file_size(mp3) % 288, 0u);
  EXPECT_EQ(tool("ffmpeg -nostdin -v error -err_detect explode -i '" + mp3 + "' -f null -", tmp), "");
  const std::string mpg = tool("mpg123 -t '" + mp3 + "'", tmp);
  EXPECT_EQ(mpg.find("rror"), std::string::npos) << mpg;
  // The encoder's 480 samples of delay, unit gain.
  const auto decoded = mp3test::ffmpeg_decode(mp3, tmp.path.string());
  const auto q = mp3test::measure(audio, decoded);
  EXPECT_EQ(q.lag, 480);
  EXPECT_NEAR(q.level, 1.0, 0.01);
  EXPECT_GT(q.snr_db, 40);
}

class IqLimit : public test::RecorderFixture {
 protected:
  IqLimit() : RecorderFixture(RecorderOptions{32u << 20, 8 * 10000 + 5}) {}
};

TEST_F(IqLimit, TheIqFileStopsReadableAtItsLimitAndTheRecordingGoesOn) {
  ASSERT_TRUE(recorder_start(rec, request(3600, true)).ok());
  const std::vector<float> iq(2 * 4096, 0.1f);
  for (int k = 0; k < 3; ++k) recorder_push_iq(rec, 48000, iq);
  const auto tone = mp3test::sine(1000, 0.2, 48000);
  push_audio(48000, tone, 48000 * 2);
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().front()["iqFull"], true);
  EXPECT_EQ(events().back()["iqFull"], true);
  EXPECT_EQ(events().back()["elapsed"], 2);
  EXPECT_TRUE(recorder_is_active(rec));
  auto st = recorder_stop(rec);
  EXPECT_TRUE(st->iq_full);
  EXPECT_EQ(fs::file_size(file(kStem, "iq.wav")), 68u + 8 * 10000);
  const std::string out = tool("sox '" + file(kStem, "iq.wav").string() + "' -n stat", tmp);
  EXPECT_EQ(sox_samples(out), 20000u) << out;
  expect_no_sox_complaint(out);
  EXPECT_TRUE(slurp(file(kStem, "info.txt"))
                  .ends_with("; I/Q 10000 frames at 48000 Hz; I/Q stopped at the WAV size limit\n"));
}

TEST(WavLimits, SizesNeverPassThirtyTwoBits) {
  // Whole frames, RIFF size = header - 8 + data within 32 bits.
  EXPECT_EQ(wav_max_data_bytes(WavLayout::pcm16_mono), 4294967258u);
  EXPECT_EQ(wav_max_data_bytes(WavLayout::float32_iq), 4294967232u);
  EXPECT_LE(wav_max_data_bytes(WavLayout::float32_iq) + 60, 0xFFFFFFFFu);
  EXPECT_LE(wav_max_data_bytes(WavLayout::pcm16_mono) + 36, 0xFFFFFFFFu);
}

// A disk that fills up: the file-size limit makes every write past it fail as a full disk would.
class DiskFull : public test::RecorderFixture {
 protected:
  void SetUp() override {
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
  }
  void TearDown() override { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  void limit_files(rlim_t bytes) {
    rlimit l = saved_;
    l.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &l), 0);
  }
  rlimit saved_{};
};

TEST_F(DiskFull, Mp3EndsTheRecordingWithAClearErrorAndStaysReadable) {
  ASSERT_TRUE(recorder_start(rec, request(3600, true)).ok());
  limit_files(100000 + 1000);  // a little past a frame boundary
  const auto audio = mp3test::rtty_in_noise(48000 * 2);
  push_audio(48000, audio, 48000 * 20, 1024);  // 240 kB of MP3 would be needed
  ASSERT_TRUE(test::eventually_true([&] { return !events().empty() && events().back()["active"] == false; }));
  const auto last = events().back();
  EXPECT_EQ(last["error"], "cannot write " + kStem + ".mp3: File too large");
  EXPECT_FALSE(recorder_is_active(rec));
  // The radio is asked to stop the I/Q stream the recording had asked for.
  EXPECT_EQ(radio_texts(), std::vector<std::string>{"iq_stop:0;"});
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  const std::string mp3 = file(kStem, "mp3").string();
  EXPECT_EQ(fs::file_size(mp3) % 288, 0u);
  EXPECT_GT(fs::file_size(mp3), 90000u);
  EXPECT_EQ(tool("ffmpeg -nostdin -v error -err_detect explode -i '" + mp3 + "' -f null -", tmp), "");
  EXPECT_TRUE(slurp(file(kStem, "std.txt")).ends_with(" end\n"));
  const std::string info = slurp(file(kStem, "info.txt"));
  EXPECT_NE(info.find("; stopped: cannot write " + kStem + ".mp3: File too large\n"), std::string::npos) << info;
  EXPECT_EQ(recorder_stop(rec), std::nullopt);
}

TEST_F(DiskFull, WavKeepsWholeFramesAndMatchingSizes) {
  ASSERT_TRUE(recorder_start(rec, request(3600, true)).ok());
  limit_files(44 + 2 * 30001 + 1);  // the 16-bit WAV fails within a frame
  std::vector<float> audio(8000, 0.25f);
  push_audio(8000, audio, 8000 * 10, 800);
  ASSERT_TRUE(test::eventually_true([&] { return !events().empty() && events().back()["active"] == false; }));
  EXPECT_EQ(events().back()["error"], "cannot write " + kStem + ".wav: File too large");
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  const std::string wav = slurp(file(kStem, "wav"));
  EXPECT_EQ(wav.size() % 2, 0u);
  EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
  EXPECT_EQ(u32_at(wav, 40), wav.size() - 44);
  const std::string out = tool("sox '" + file(kStem, "wav").string() + "' -n stat", tmp);
  EXPECT_EQ(sox_samples(out), (wav.size() - 44) / 2) << out;
  expect_no_sox_complaint(out);
}

// A disk too slow for the stream: writes to the I/Q file wait until the test lets them through,
// so the writer waits and the queue fills. The radio link never waits; what does not fit is
// counted and said.
class SlowDisk : public test::RecorderFixture {
 protected:
  SlowDisk() : RecorderFixture(RecorderOptions{256 * 1024, 0}) {}
  void SetUp() override {
    {
      std::lock_guard l(gate().m);
      gate().open = false;
      gate().iq_fd = -1;
    }
    saved_ = diskio::file_ops();
    diskio::file_ops().open = &held_open;
    diskio::file_ops().write = &held_write;
  }
  void TearDown() override {
    let_through();
    diskio::file_ops() = saved_;
  }
  static void let_through() {
    std::lock_guard l(gate().m);
    gate().open = true;
    gate().cv.notify_all();
  }

 private:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int iq_fd = -1;
  };
  static Gate& gate() {
    static Gate g;
    return g;
  }
  static int held_open(const char* path, int flags, mode_t mode) {
    const int fd = diskio::system_file_ops().open(path, flags, mode);
    if (std::string_view(path).ends_with(".iq.wav")) {
      std::lock_guard l(gate().m);
      gate().iq_fd = fd;
    }
    return fd;
  }
  static ssize_t held_write(int fd, const void* data, size_t n) {
    {
      std::unique_lock l(gate().m);
      if (fd == gate().iq_fd) gate().cv.wait(l, [] { return gate().open; });
    }
    return ::write(fd, data, n);
  }
  diskio::FileOps saved_{};
};

TEST_F(SlowDisk, DropsAreCountedAndSaid) {
  test::LogCapture log;
  ASSERT_TRUE(recorder_start(rec, request(3600, true)).ok());
  const std::vector<float> iq(2 * 2048, 0.1f);
  const auto tone = mp3test::sine(1000, 0.2, 48000);
  for (int k = 0; k < 40; ++k) {
    recorder_push_iq(rec, 48000, iq);
    push_audio(48000, tone, 2048);
  }
  ASSERT_FALSE(events().empty());
  EXPECT_GT(events().back()["dropped"].get<uint64_t>(), 0u);
  EXPECT_EQ(log.count("recorder: disk too slow, blocks dropped"), 1u);
  // The disk catches up.
  let_through();
  auto st = recorder_stop(rec);
  ASSERT_TRUE(st);
  EXPECT_GT(st->dropped, 0u);
  EXPECT_LT(st->elapsed, 40u * 2048 / 48000);  // dropped audio is not stored time
  EXPECT_NE(slurp(file(kStem, "info.txt")).find(" blocks lost (disk too slow)\n"), std::string::npos);
}

}  // namespace
}  // namespace zuv
