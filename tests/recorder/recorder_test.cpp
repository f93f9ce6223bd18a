// The life of a recording against real files: start, audio, marks, text, the automatic stop, the
// stop by command, and the files each leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>

#include "../diskio/file_ops_probe.h"
#include "audio_quality.h"
#include "recorder_fixture.h"

namespace zuv {
namespace {

using test::slurp;
namespace fs = std::filesystem;

const std::string kRecordingStem = "20261017_0805Z_14080.0_DIGL_USER2800";

class Recording : public test::RecorderFixture {};

TEST_F(Recording, StartWritesTheInformationFileAndBuffersTheTextFiles) {
  auto st = recorder_start(rec, request(600, true));
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(recorder_status_json(*st).dump(),
            R"({"active":true,"elapsed":0,"seconds":600,"stem":")" + kRecordingStem + R"(","dir":")" + folder().string() +
                R"(","iq":true,"iqOk":false,"dropped":0,"iqFull":false,"error":"","saving":false})");
  EXPECT_TRUE(recorder_is_active(rec));
  // Complete on disk right after the start.
  EXPECT_EQ(slurp(file(kRecordingStem, "info.txt")),
            "ZUV-RTTY 2.1.9 recording\n"
            "start: 2026-10-17 08:05:09 UTC\n"
            "length: 600 s\n"
            "dial: 14080000 Hz (14080.0 kHz), mode DIGL (SIMPLEX)\n"
            "rig: vfo 0 Hz, mode , dds ?, filter ?..? Hz, agc ?\n"
            "files: " + kRecordingStem + ".mp3 (RX audio, MP3 96 kbps), " + kRecordingStem + ".std.txt (STANDARD decoder), " + kRecordingStem +
            ".dx.txt (DX NOISE FILTER), " + kRecordingStem + ".iq.wav (I/Q)\n");
  // The decoder files hold nothing on disk until their buffers fill or the recording stops.
  EXPECT_TRUE(fs::exists(file(kRecordingStem, "std.txt")));
  EXPECT_EQ(fs::file_size(file(kRecordingStem, "std.txt")), 0u);
  EXPECT_EQ(fs::file_size(file(kRecordingStem, "dx.txt")), 0u);
  recorder_push_text(rec, 0, "CQ TEST");
  EXPECT_EQ(fs::file_size(file(kRecordingStem, "std.txt")), 0u);

  auto again = recorder_start(rec, request());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "already recording");
  EXPECT_EQ(recorder_stop(rec)->stem, kRecordingStem);
  EXPECT_FALSE(recorder_is_active(rec));
  EXPECT_EQ(recorder_stop(rec), std::nullopt);
}

// A window that opens while a recording runs (a reloaded page) learns it, with its progress.
TEST_F(Recording, TheRunningRecordingCanBeAskedFor) {
  EXPECT_EQ(recorder_running_status(rec), std::nullopt);
  ASSERT_TRUE(recorder_start(rec, request(600, false)).ok());
  push_audio(48000, mp3test::sine(1000, 0.3, 48000), 48000 * 3);
  auto running = recorder_running_status(rec);
  ASSERT_TRUE(running);
  EXPECT_TRUE(running->active);
  EXPECT_EQ(running->elapsed, 3u);
  EXPECT_EQ(running->seconds, 600u);
  EXPECT_EQ(running->stem, kRecordingStem);
  ASSERT_TRUE(recorder_stop(rec));
  EXPECT_EQ(recorder_running_status(rec), std::nullopt);
}

// A disk that stops answering while a recording is stopped: the stop answers within its wait,
// saying the files are still being saved, and the outcome follows as "rec:state" once they are.
TEST_F(Recording, AStopHeldUpByTheDiskAnswersInTimeAndTellsTheOutcomeLater) {
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  push_audio(48000, mp3test::sine(1000, 0.3, 48000), 48000 * 3);
  std::promise<void> disk_back;
  std::shared_future<void> held = disk_back.get_future().share();
  WriterJob stall;
  stall.kind = WriterJob::Kind::barrier;
  stall.done = [held] { held.wait(); };
  rec.writer->push(std::move(stall));
  const size_t before = events().size();

  auto stopping = std::async(std::launch::async, [&] { return recorder_stop_reported(rec, std::chrono::milliseconds(300)); });
  ASSERT_EQ(stopping.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the stop waits for the disk";
  const auto st = stopping.get();
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->active);
  EXPECT_TRUE(st->saving);
  EXPECT_EQ(st->stem, kRecordingStem);
  EXPECT_FALSE(recorder_is_active(rec));
  ASSERT_EQ(events().size(), before + 1);
  EXPECT_EQ(events().back(), recorder_status_json(*st));
  EXPECT_EQ(slurp(file(kRecordingStem, "info.txt")).find("recorded:"), std::string::npos);

  disk_back.set_value();
  ASSERT_TRUE(test::eventually_true([&] { return events().size() == before + 2; }));
  const auto outcome = events().back();
  EXPECT_EQ(outcome["active"], false);
  EXPECT_EQ(outcome["saving"], false);
  EXPECT_EQ(outcome["elapsed"], 3);
  EXPECT_EQ(outcome["stem"], kRecordingStem);
  EXPECT_EQ(outcome["error"], "");
  EXPECT_NE(slurp(file(kRecordingStem, "info.txt")).find("recorded: 3 s of audio at 48000 Hz"), std::string::npos);

  // A disk that keeps up: one answer, with what the files hold, and one event.
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  push_audio(48000, mp3test::sine(1000, 0.3, 48000), 48000 * 2);
  const size_t second = events().size();
  const auto done = recorder_stop_reported(rec, std::chrono::seconds(20));
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->saving);
  EXPECT_EQ(done->elapsed, 2u);
  ASSERT_EQ(events().size(), second + 1);
  EXPECT_EQ(events().back(), recorder_status_json(*done));
  EXPECT_EQ(recorder_stop_reported(rec, std::chrono::seconds(1)), std::nullopt);
}

// The operator stops a recording while the disk holds it up ("saving"), and starts the next one
// at once. When the first one's files are complete at last, the windows must go on showing the
// second one as running: the late outcome of the first may not say "stopped" over it.
TEST_F(Recording, TheLateOutcomeOfAStopDoesNotStopTheNextRecordingInTheWindows) {
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  push_audio(48000, mp3test::sine(1000, 0.3, 48000), 48000 * 2);
  std::promise<void> disk_back;
  std::shared_future<void> held = disk_back.get_future().share();
  WriterJob stall;
  stall.kind = WriterJob::Kind::barrier;
  stall.done = [held] { held.wait(); };
  rec.writer->push(std::move(stall));

  const auto first = recorder_stop_reported(rec, std::chrono::milliseconds(300));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->saving);
  auto second = recorder_start(rec, request());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->stem, kRecordingStem + "-2");
  const size_t since = events().size();

  disk_back.set_value();
  // Everything queued so far worked off, the first recording's completion with it.
  std::promise<void> drained;
  std::future<void> worked_off = drained.get_future();
  WriterJob barrier;
  barrier.kind = WriterJob::Kind::barrier;
  barrier.done = [&drained] { drained.set_value(); };
  rec.writer->push(std::move(barrier));
  ASSERT_EQ(worked_off.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(slurp(file(kRecordingStem, "info.txt")).find("recorded: 2 s of audio"), std::string::npos);

  const auto after = events();
  for (size_t i = since; i < after.size(); ++i) EXPECT_EQ(after[i]["active"], true) << after[i].dump();
  EXPECT_TRUE(recorder_is_active(rec));
  const auto stopped = recorder_stop_reported(rec, std::chrono::seconds(20));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->stem, kRecordingStem + "-2");
  EXPECT_FALSE(stopped->saving);
}

TEST_F(Recording, MarksEveryThirtySecondsOfAudioAndTheEndMark) {
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  const auto tone = mp3test::sine(1000, 0.3, 48000);
  recorder_push_text(rec, 0, "CQ CQ\r\nDE IK0ABC\r");
  recorder_push_text(rec, 1, "RYRY\n");
  push_audio(48000, tone, 48000 * 31);
  recorder_push_text(rec, 0, "K\n");
  push_audio(48000, tone, 48000 * 44);  // 75 s in all
  auto st = recorder_stop(rec);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->active);
  EXPECT_EQ(st->elapsed, 75u);
  EXPECT_EQ(slurp(file(kRecordingStem, "std.txt")),
            "[+00:00] STANDARD decoder, 2026-10-17 08:05:09 UTC\n"
            "CQ CQ\nDE IK0ABC\n[+00:30]\nK\n\n[+01:00]\n\n[+01:15] end\n");
  EXPECT_EQ(slurp(file(kRecordingStem, "dx.txt")),
            "[+00:00] DX NOISE FILTER, 2026-10-17 08:05:09 UTC\n"
            "RYRY\n\n[+00:30]\n\n[+01:00]\n\n[+01:15] end\n");
  // One "rec:state" per second of stored audio, from 1 s on.
  const auto ev = events();
  ASSERT_EQ(ev.size(), 75u);
  for (std::size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i]["elapsed"], i + 1);
    EXPECT_EQ(ev[i]["active"], true);
  }
  EXPECT_TRUE(slurp(file(kRecordingStem, "info.txt")).ends_with("\nrecorded: 75 s of audio at 48000 Hz (" + kRecordingStem + ".mp3)\n"));
  const std::string mp3 = slurp(file(kRecordingStem, "mp3"));
  EXPECT_GT(mp3.size(), 75u * 12000 - 288 * 5);
  EXPECT_EQ(mp3.size() % 288, 0u);
  const std::string sheet = slurp(file(kRecordingStem, "txt"));
  EXPECT_NE(sheet.find("Duration      : 75.0 s\r\nSample rate   : 48000 Hz (mono, MP3 96 kbps)\r\n"), std::string::npos);
  EXPECT_NE(sheet.find("Scale         : 1\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(file(kRecordingStem, "iq.txt")));
  EXPECT_FALSE(fs::exists(file(kRecordingStem, "wav")));
}

TEST_F(Recording, StopsByItselfInTheBlockThatReachesItsLength) {
  ASSERT_TRUE(recorder_start(rec, request(10)).ok());
  const auto tone = mp3test::sine(700, 0.3, 48000);
  // 1000-sample blocks: the 480th brings the count to 480000 exactly.
  push_audio(48000, tone, 479000, 1000);
  EXPECT_TRUE(recorder_is_active(rec));
  push_audio(48000, tone, 1000, 1000);
  EXPECT_FALSE(recorder_is_active(rec));
  push_audio(48000, tone, 48000, 1000);  // nothing more is stored
  ASSERT_TRUE(test::eventually_true([&] { return events().size() == 11; }));
  const auto ev = events();
  EXPECT_EQ(ev[9]["active"], true);
  EXPECT_EQ(ev[9]["elapsed"], 10);
  EXPECT_EQ(ev[10]["active"], false);
  EXPECT_EQ(ev[10]["elapsed"], 10);
  EXPECT_EQ(ev[10]["stem"], kRecordingStem);
  // The final status comes once the files are complete.
  EXPECT_TRUE(slurp(file(kRecordingStem, "std.txt")).ends_with("\n[+00:10] end\n"));
  EXPECT_NE(slurp(file(kRecordingStem, "txt")).find("Duration      : 10.0 s"), std::string::npos);
  // The radio link, not the recorder, stops the I/Q stream after the automatic stop.
  EXPECT_TRUE(radio_texts().empty());
  // A stop command that comes too late finds nothing.
  EXPECT_EQ(recorder_stop(rec), std::nullopt);
  EXPECT_EQ(events().size(), 11u);
}

TEST_F(Recording, TextWithoutCarriageReturnsAndNothingWhileIdle) {
  recorder_push_text(rec, 0, "before\n");
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  recorder_push_text(rec, 0, "A\r\nB\rC");
  recorder_push_text(rec, 7, "dx\r\n");  // any stream but 0 is the DX NOISE FILTER's
  ASSERT_TRUE(recorder_stop(rec));
  recorder_push_text(rec, 0, "after\n");
  EXPECT_EQ(slurp(file(kRecordingStem, "std.txt")), "[+00:00] STANDARD decoder, 2026-10-17 08:05:09 UTC\nA\nBC\n[+00:00] end\n");
  EXPECT_EQ(slurp(file(kRecordingStem, "dx.txt")), "[+00:00] DX NOISE FILTER, 2026-10-17 08:05:09 UTC\ndx\n\n[+00:00] end\n");
}

TEST_F(Recording, NoAudioAndNoIq) {
  ASSERT_TRUE(recorder_start(rec, request(10, true)).ok());
  auto st = recorder_stop(rec);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->elapsed, 0u);
  EXPECT_FALSE(st->iq_ok);
  EXPECT_TRUE(slurp(file(kRecordingStem, "info.txt")).ends_with("\nrecorded: 0 s of audio at 0 Hz (); I/Q: no stream received\n"));
  for (const char* suffix : {"mp3", "wav", "txt", "iq.wav", "iq.txt"})
    EXPECT_FALSE(fs::exists(file(kRecordingStem, suffix))) << suffix;
}

TEST_F(Recording, IqIsStoredOnlyWhenAskedFor) {
  ASSERT_TRUE(recorder_start(rec, request(10, false)).ok());
  const std::vector<float> iq(2048, 0.25f);
  recorder_push_iq(rec, 48000, iq);
  auto st = recorder_stop(rec);
  EXPECT_FALSE(st->iq_ok);
  EXPECT_FALSE(fs::exists(file(kRecordingStem, "iq.wav")));
  EXPECT_TRUE(slurp(file(kRecordingStem, "info.txt")).ends_with("\nrecorded: 0 s of audio at 0 Hz ()\n"));
}

TEST_F(Recording, SameMinuteSameStemGetsACounter) {
  for (const char* expected : {"", "-2", "-3"}) {
    auto st = recorder_start(rec, request());
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(st->stem, kRecordingStem + expected);
    ASSERT_TRUE(recorder_stop(rec));
  }
}

TEST_F(Recording, BandTextsStayInsideTheRecordingsFolder) {
  for (const char* band : {"..", ".", "../../etc", "/tmp", "\xE2\x80\x94"}) {
    auto req = request();
    req.band = band;
    auto st = recorder_start(rec, req);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(fs::path(st->dir), tmp.path / "rec" / "2026-10-17" / "other") << band;
    ASSERT_TRUE(recorder_stop(rec));
  }
  auto req = request(10, false, {"../..", "/etc/passwd"});
  auto st = recorder_start(rec, req);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->stem, "20261017_0805Z_.._..__etc_passwd");
  EXPECT_TRUE(fs::exists(folder() / "20261017_0805Z_.._..__etc_passwd.info.txt"));
  ASSERT_TRUE(recorder_stop(rec));
}

// Names that someone put in the recordings folder are never written through: a link at the next
// recording's DX text file (its target would receive what was heard on the air) and a FIFO at the
// next stem's STANDARD text file (opening it would wait for a reader; writing after the reader left
// would end the program with SIGPIPE) both make the stem taken, so the recording takes the next.
TEST_F(Recording, PlantedFilesAreNeverWrittenThrough) {
  fs::create_directories(folder());
  const fs::path victim = tmp.path / "victim.txt";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, file(kRecordingStem, "dx.txt"));
  ASSERT_EQ(::mkfifo(file(kRecordingStem + "-2", "std.txt").c_str(), 0600), 0);
  const int reader = ::open(file(kRecordingStem + "-2", "std.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  auto st = recorder_start(rec, request(10));
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(st->stem, kRecordingStem + "-3");
  recorder_push_text(rec, 0, "CQ TEST DE K1ABC");
  recorder_push_text(rec, 1, "CQ TEST DE K1ABC");
  ASSERT_TRUE(recorder_stop(rec));
  EXPECT_EQ(slurp(victim), "precious");
  char c;
  EXPECT_LE(::read(reader, &c, 1), 0);
  ::close(reader);
  EXPECT_NE(slurp(file(kRecordingStem + "-3", "dx.txt")).find("CQ TEST DE K1ABC"), std::string::npos);
}

// A name taken after the start, where the audio file is about to be made: the recording ends with
// the reason, and the link's target is untouched.
TEST_F(Recording, AnAudioFileNameTakenMeanwhileEndsTheRecording) {
  ASSERT_TRUE(recorder_start(rec, request(10)).ok());
  const fs::path victim = tmp.path / "victim.mp3";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, file(kRecordingStem, "mp3"));
  push_audio(48000, mp3test::sine(500, 0.1, 48000), 4096);
  ASSERT_TRUE(test::eventually_true([&] { return !events().empty() && events().back()["active"] == false; }));
  EXPECT_EQ(events().back()["error"], "cannot create " + kRecordingStem + ".mp3: File exists");
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_FALSE(recorder_is_active(rec));
}

TEST_F(Recording, FolderThatCannotBeCreated) {
  std::ofstream(tmp.path / "rec") << "a file where the folder should be";
  auto st = recorder_start(rec, request());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "cannot create " + folder().string() + ": Not a directory");
  EXPECT_FALSE(recorder_is_active(rec));
}

TEST_F(Recording, StartFileThatCannotBeCreated) {
  test::FileOpsProbe probe;  // the folder refuses the DX text file
  probe.fail_when([&](const std::string& step) { return step == "open " + file(kRecordingStem, "dx.txt").string(); }, EACCES);
  auto st = recorder_start(rec, request());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Permission denied");
  EXPECT_FALSE(recorder_is_active(rec));
  EXPECT_TRUE(fs::exists(file(kRecordingStem, "info.txt")));  // what was made stays
  EXPECT_TRUE(fs::exists(file(kRecordingStem, "std.txt")));
}

TEST_F(Recording, AnOperationThatFailsLeavesTheRecorderBusy) {
  ASSERT_TRUE(recorder_start(rec, request()).ok());
  recorder_install(rec, RecorderServices{[](const std::string&, const nlohmann::ordered_json&) {
                                           throw std::runtime_error("emitter broken");
                                         },
                                         nullptr, nullptr, [] { return test::kStartInstant; }});
  push_audio(48000, mp3test::sine(500, 0.1, 48000), 48000);
  EXPECT_FALSE(recorder_is_active(rec));
  recorder_push_text(rec, 0, "x");
  EXPECT_EQ(recorder_stop(rec), std::nullopt);
  auto st = recorder_start(rec, request());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "recorder busy");
}

}  // namespace
}  // namespace zuv
