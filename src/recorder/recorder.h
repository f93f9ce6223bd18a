// The recorder's state `RECORDER` and its operations: start a recording, feed it receive audio,
// I/Q and decoder text from the radio link, stop it (by command, by itself when its length of
// stored audio is reached, or when a file cannot be written), and the status `RecorderStatus`
// that "rec:state" carries.
//
// The push operations run on the radio link's connection task and only count and queue: the files
// are written by the recorder's own writer thread (writer.h). The lock is held for bookkeeping
// only, never across file work, so the link never waits on the disk. Time in a recording is stored
// audio: `elapsed`, the time marks and the automatic stop follow audio samples, not the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "recorder/recording_files.h"
#include "recorder/sheet.h"
#include "recorder/writer.h"

namespace zuv {

struct RecorderStatus {
  bool active = false;
  uint64_t elapsed = 0;   // whole seconds of stored audio
  uint64_t seconds = 0;   // the recording's length
  std::string stem;
  std::string dir;        // as text, bytes that are not UTF-8 replaced by U+FFFD
  bool iq = false;        // I/Q asked for
  bool iq_ok = false;     // at least one I/Q frame stored
  uint64_t dropped = 0;   // blocks lost because the disk could not keep up
  bool iq_full = false;   // the I/Q file reached the size its WAV header can describe
  std::string error;      // why the recording ended early; empty otherwise
  bool saving = false;    // stopped, but its files are still being completed (a slow disk)
  bool operator==(const RecorderStatus&) const = default;
};

// {active, elapsed, seconds, stem, dir, iq, iqOk, dropped, iqFull, error, saving}, in this order.
nlohmann::ordered_json recorder_status_json(const RecorderStatus& status);

struct RecorderServices {
  // "rec:state" to every window; a failure is ignored.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  // Queues a text for the radio and returns at once; failures are ignored.
  std::function<void(std::string text)> send_radio;
  // A skimmer segment holds the radio's I/Q stream.
  std::function<bool()> iq_segment_active;
  // Seconds since 1970-01-01 UTC; empty: the system clock.
  std::function<uint64_t()> clock;
};

struct RecorderOptions {
  std::size_t queue_bytes = 32u << 20;  // audio and I/Q waiting for the disk: ~20 s of 192 kHz I/Q
  uint64_t iq_max_bytes = 0;            // data bytes of the I/Q file; 0: what its header can say
};

struct RecordingRequest {
  std::filesystem::path folder;  // the recordings folder
  std::string band;
  std::vector<std::string> parts;
  std::vector<std::string> info;
  Sheet sheet;
  uint64_t seconds = 0;          // already limited
  bool iq = false;
};

// The push side's record of the running recording; the files themselves belong to the writer.
struct Recording {
  std::shared_ptr<RecordingFiles> files;
  std::string stem;
  std::filesystem::path dir;
  uint64_t seconds = 0;
  bool iq = false;
  uint64_t audio_samples = 0;   // queued for the audio file
  uint32_t audio_rate = 0;      // of the block that went first to the audio file
  uint64_t iq_frames = 0;       // queued for the I/Q file
  uint32_t iq_rate = 0;
  uint64_t next_mark = 30;
  uint64_t last_second = 0;
  uint64_t dropped = 0;
  bool iq_full = false;
  std::optional<std::chrono::steady_clock::time_point> last_drop_log, last_drop_emit;
};

struct Recorder {
  explicit Recorder(RecorderOptions options = {}) : options(options) {}
  ~Recorder();

  std::mutex lock;
  bool abandoned = false;  // an operation failed with an exception while holding the lock
  bool starting = false;   // a start is creating its files
  std::optional<Recording> current;
  RecorderServices services;
  RecorderOptions options;
  std::unique_ptr<RecorderWriter> writer;  // from the first recording on
};

// The one process-wide recorder; created empty at start-up, never destroyed.
extern Recorder& RECORDER;

// Sets the services; called once at start-up, before any recording.
void recorder_install(Recorder& r, RecorderServices services);

// Creates the folder, the stem and the start files, and makes the recording current. Fails with
// "recorder busy", "already recording", "cannot create {folder}: {text}" or the system's text of
// a start file that cannot be created.
Result<RecorderStatus> recorder_start(Recorder& r, const RecordingRequest& request);

// One block of mono receive audio at `rate`; may stop the recording (length reached), after which
// recorder_is_active answers false.
void recorder_push_audio(Recorder& r, uint32_t rate, std::span<const float> mono);
// One block of I/Q values, I first.
void recorder_push_iq(Recorder& r, uint32_t rate, std::span<const float> iq);
// Decoder text: stream 0 STANDARD, any other the DX NOISE FILTER. Dropped while idle.
void recorder_push_text(Recorder& r, uint8_t stream, std::string_view text);

// Ends the running recording and waits until its files are complete (at most `wait_limit` when
// given); answers its status taken at the stop, or none when no recording ran.
std::optional<RecorderStatus> recorder_stop(Recorder& r,
                                            std::optional<std::chrono::milliseconds> wait_limit = std::nullopt);

// The command's stop: ends the running recording and emits "rec:state" with its outcome. It waits
// at most `wait_limit` for the files: complete by then, the status tells what they hold (and why a
// recording ended early); else the status says `saving`, and a second "rec:state" tells the outcome
// once the files are complete (unless a newer recording runs by then). Answers that first status,
// or none when no recording ran.
std::optional<RecorderStatus> recorder_stop_reported(Recorder& r, std::chrono::milliseconds wait_limit);

bool recorder_is_active(Recorder& r);

// The status of the running recording, or none while idle: a window that lost track of it (a page
// reload) learns it here and can stop it.
std::optional<RecorderStatus> recorder_running_status(Recorder& r);

RecorderStatus recorder_status_snapshot(const Recording& recording, bool active);

// "rec:state" with the status.
void recorder_emit_status(Recorder& r, const RecorderStatus& status);

}  // namespace zuv
