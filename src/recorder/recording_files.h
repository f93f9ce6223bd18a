// The files of one recording and what is written into them: the information file, the two decoder
// text files with their time marks, the receive audio (MP3 at 48000 Hz, else 16-bit WAV), the I/Q
// WAV, and at the end the end marks, the "recorded" line and the sheet files. After the start,
// only the recorder's writer thread touches a `RecordingFiles`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "mp3enc/mp3_encoder.h"
#include "recorder/names.h"
#include "recorder/rec_file.h"
#include "recorder/sheet.h"
#include "recorder/wav_writer.h"

namespace zuv {

inline constexpr int kRecMp3Kbps = 96;
inline constexpr uint32_t kRecMp3Rate = 48000;

struct Mp3Sink {
  std::unique_ptr<Mp3Encoder> encoder;
  std::filesystem::path path;
};

// `AudioSink`: no audio file yet, the 16-bit WAV, or the MP3 encoder that owns its file.
using AudioSink = std::variant<std::monostate, WavWriter, Mp3Sink>;

struct RecordingFiles {
  std::filesystem::path dir;
  std::string stem;
  std::string start_utc;  // "2026-10-17 08:05:09", the full text without " UTC"
  Sheet sheet;
  bool iq = false;
  uint64_t iq_max_bytes = 0;  // 0: what the WAV header can describe

  RecFile std_text;
  RecFile dx_text;
  AudioSink audio;
  std::optional<WavWriter> iq_wav;

  // What the files hold.
  std::string audio_name;
  uint32_t audio_rate = 0;
  uint64_t audio_samples = 0;
  uint32_t iq_rate = 0;
  uint64_t iq_frames = 0;

  // The first failure; it ends the recording.
  std::string error;
  bool completed = false;

  std::filesystem::path info_path() const;
  uint64_t elapsed() const { return audio_rate == 0 ? 0 : audio_samples / audio_rate; }
};

// What the start writes: the information file (whole, synced, closed) and the two decoder files
// with their first lines in their buffers. `when` is the start instant; `seconds` the length.
Result<std::unique_ptr<RecordingFiles>> recording_files_start(const std::filesystem::path& dir,
                                                              const std::string& stem, const UtcDateParts& when,
                                                              uint64_t seconds, std::span<const std::string> info,
                                                              const Sheet& sheet, bool iq);

// The information file's text at the start.
std::string recorder_info_text(const std::string& stem, const std::string& full_text, uint64_t seconds,
                               std::span<const std::string> info, bool iq);
// "\n[+01:30]\n" and "\n[+01:15] end\n".
std::string recorder_time_mark(uint64_t seconds);
std::string recorder_end_mark(uint64_t seconds);

// One block of receive audio: the first creates the file (MP3 when the rate is 48000 Hz).
void recording_write_audio(RecordingFiles& rec, uint32_t rate, std::span<const float> mono);
// One block of I/Q values; the first creates the I/Q file.
void recording_write_iq(RecordingFiles& rec, uint32_t rate, std::span<const float> iq);
// Decoder text (carriage returns removed): stream 0 STANDARD, any other DX NOISE FILTER.
void recording_write_text(RecordingFiles& rec, uint8_t stream, std::string_view text);
void recording_write_mark(RecordingFiles& rec, uint64_t seconds);

// What the end adds from outside the files.
struct RecordingEndNotes {
  uint64_t dropped = 0;     // blocks the disk could not keep up with
  bool iq_full = false;     // the I/Q file reached its size limit
};

// Completes the audio and I/Q files, ends and closes the decoder files, appends the "recorded"
// line, writes the sheet files and syncs everything to the disk. Failures here change nothing.
void recording_complete(RecordingFiles& rec, const RecordingEndNotes& notes);

// The "recorded" line of the information file (with its line feed).
std::string recorder_recorded_line(const RecordingFiles& rec, const RecordingEndNotes& notes);

}  // namespace zuv
