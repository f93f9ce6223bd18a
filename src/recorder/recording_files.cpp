/*
 * Turns queued blocks into the files of one recording. The start writes the information file and
 * opens the two text files; the audio and I/Q files are created by their first block, so their
 * names and rates depend on what arrives. Before touching a file each write function asks
 * `usable`, and afterwards it passes errors to `note_failure`, so the first failure silently turns
 * later writes into no-ops. `recording_complete` must come last: it closes the streams, then
 * describes them from the counters gathered on the way. There is no locking, so one thread at a
 * time may use a `RecordingFiles`.
 */
#include "recorder/recording_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "diskio/atomic_write.h"
#include "version/version.h"

namespace zuv {

namespace fs = std::filesystem;

namespace {

// One MPEG-1 Layer III frame holds 1152 samples: at 96 kbps and 48000 Hz that is 144 * 96000 /
// 48000 = 288 bytes, with no padding. It must change together with `kRecMp3Kbps` and
// `kRecMp3Rate`, or `complete_mp3` would cut inside a frame.
constexpr uint64_t kMp3FrameBytes = 288;

std::string file_name(const RecordingFiles& rec, std::string_view suffix) {
  return fmt::format("{}.{}", rec.stem, suffix);
}

// The first failure ends the recording; later ones add nothing.
void note_failure(RecordingFiles& rec, std::string text) {
  if (rec.error.empty()) rec.error = std::move(text);
}

// Call it after each write: the name in the message comes from the file itself, without the
// folder.
void check(RecordingFiles& rec, const RecFile& f) {
  if (f.error() != 0) note_failure(rec, fmt::format("cannot write {}: {}", f.path().filename().string(), f.error_text()));
}

// False for good after a failure or completion, so a file that could not be created is not tried
// again with the next block.
bool usable(const RecordingFiles& rec) { return rec.error.empty() && !rec.completed; }

// Runs once, for the first audio block, whose rate decides the format for the whole recording.
bool create_audio(RecordingFiles& rec, uint32_t rate) {
  if (rate == kRecMp3Rate) {
    const std::string name = file_name(rec, "mp3");
    const fs::path path = rec.dir / name;
    // Created exclusively like every file of a recording: a name someone else took is not ours.
    const int fd = diskio::create_exclusive(path);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!f) {
      // Taken before `close`, which may overwrite `errno`. The descriptor still needs closing here
      // because a failed `fdopen` does not take it over.
      const int err = errno;
      if (fd >= 0) ::close(fd);
      note_failure(rec, fmt::format("cannot create {}: {}", name, std::strerror(err)));
      return false;
    }
    // The path is kept beside the encoder because a `FILE` cannot tell its name for an error
    // message.
    rec.audio = Mp3Sink{mp3_encoder_new(Mp3File(f)), path};
    rec.audio_name = name;
  } else {
    const std::string name = file_name(rec, "wav");
    auto w = WavWriter::create(rec.dir / name, WavLayout::pcm16_mono, rate);
    if (!w) {
      note_failure(rec, fmt::format("cannot create {}: {}", name, w.error()));
      return false;
    }
    rec.audio = std::move(w).value();
    rec.audio_name = name;
  }
  // Set only after the file exists: a rate other than 0 is how `elapsed` and `recording_complete`
  // know there is audio.
  rec.audio_rate = rate;
  return true;
}

void check_mp3(RecordingFiles& rec, Mp3Sink& mp3) {
  std::FILE* f = mp3.encoder->file.get();
  if (f && std::ferror(f)) {
    // The stream's error flag stays set, while `errno` may be 0 when this call set none; EIO then
    // gives the message a text.
    const int err = errno != 0 ? errno : EIO;
    note_failure(rec, fmt::format("cannot write {}: {}", mp3.path.filename().string(), std::strerror(err)));
  }
}

// mp3_finish, then whole frames only (a write that failed half way may have left part of one),
// then to the disk.
void complete_mp3(Mp3Sink& mp3) {
  // Must precede the size check, since the encoder may still add its last frames.
  mp3_finish(*mp3.encoder);
  std::FILE* f = mp3.encoder->file.get();
  if (f) {
    const int fd = ::fileno(f);
    struct stat st {};
    // A file of 1000 bytes is cut to 1000 / 288 * 288 = 864, three whole frames; an exact multiple
    // is left alone.
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) % kMp3FrameBytes != 0)
      (void)::ftruncate(fd, static_cast<off_t>(static_cast<uint64_t>(st.st_size) / kMp3FrameBytes * kMp3FrameBytes));
    (void)::fsync(fd);
  }
  mp3.encoder.reset();  // closes the file
}

// Writes directly instead of through `recording_write_text`, which refuses once `completed` is
// set; a recording that failed gets its end mark too.
void end_text(RecFile& f, const std::string& mark) {
  f.write(mark);
  (void)f.sync();
  f.close();
}

}  // namespace

fs::path RecordingFiles::info_path() const { return dir / fmt::format("{}.info.txt", stem); }

std::string recorder_info_text(const std::string& stem, const std::string& full_text, uint64_t seconds,
                               std::span<const std::string> info, bool iq) {
  std::string t = fmt::format("ZUV-RTTY {} recording\n", program_version());
  t += fmt::format("start: {}\n", full_text);
  t += fmt::format("length: {} s\n", seconds);
  for (const std::string& line : info) t += line + "\n";
  t += fmt::format("files: {0}.mp3 (RX audio, MP3 {1} kbps), {0}.std.txt (STANDARD decoder), {0}.dx.txt (DX NOISE FILTER){2}\n",
                   stem, kRecMp3Kbps, iq ? fmt::format(", {}.iq.wav (I/Q)", stem) : std::string());
  return t;
}

// Minutes are not folded into hours: 3725 s gives "[+62:05]", and from 100 minutes on the field
// simply grows wider.
std::string recorder_time_mark(uint64_t m) { return fmt::format("\n[+{:02}:{:02}]\n", m / 60, m % 60); }
std::string recorder_end_mark(uint64_t e) { return fmt::format("\n[+{:02}:{:02}] end\n", e / 60, e % 60); }

Result<std::unique_ptr<RecordingFiles>> recording_files_start(const fs::path& dir, const std::string& stem,
                                                              const UtcDateParts& when, uint64_t seconds,
                                                              std::span<const std::string> info, const Sheet& sheet,
                                                              bool iq) {
  auto rec = std::make_unique<RecordingFiles>();
  rec->dir = dir;
  rec->stem = stem;
  rec->start_utc = when.full_text.substr(0, when.full_text.size() - 4);
  rec->sheet = sheet;
  rec->iq = iq;

  // The information file is complete on the disk before the start answers.
  auto info_file = recorder_file_name(dir, stem, "info.txt");
  if (!info_file) return Err{info_file.error()};
  info_file->write(recorder_info_text(stem, when.full_text, seconds, info, iq));
  (void)info_file->sync();
  info_file->close();

  auto std_text = recorder_file_name(dir, stem, "std.txt");
  if (!std_text) return Err{std_text.error()};
  rec->std_text = std::move(std_text).value();
  rec->std_text.write(fmt::format("[+00:00] STANDARD decoder, {}\n", when.full_text));

  auto dx_text = recorder_file_name(dir, stem, "dx.txt");
  if (!dx_text) return Err{dx_text.error()};
  rec->dx_text = std::move(dx_text).value();
  rec->dx_text.write(fmt::format("[+00:00] DX NOISE FILTER, {}\n", when.full_text));
  return rec;
}

void recording_write_audio(RecordingFiles& rec, uint32_t rate, std::span<const float> mono) {
  if (!usable(rec)) return;
  if (std::holds_alternative<std::monostate>(rec.audio) && !create_audio(rec, rate)) return;
  if (auto* mp3 = std::get_if<Mp3Sink>(&rec.audio)) {
    // Cleared so that `check_mp3` does not report an `errno` left by some earlier, unrelated call.
    errno = 0;
    mp3_encode_pcm(*mp3->encoder, mono);
    rec.audio_samples += mono.size();
    check_mp3(rec, *mp3);
  } else if (auto* wav = std::get_if<WavWriter>(&rec.audio)) {
    // Counts what the writer reports as appended, not the block's size, so that `elapsed` follows
    // the file.
    rec.audio_samples += wav->append(mono);
    check(rec, wav->file());
  }
}

void recording_write_iq(RecordingFiles& rec, uint32_t rate, std::span<const float> iq) {
  if (!usable(rec) || !rec.iq) return;
  // Created on the first block, so a recording whose radio sends no I/Q leaves no empty WAV.
  // `iq_max_bytes` is read only here and has to be set before then.
  if (!rec.iq_wav) {
    const std::string name = file_name(rec, "iq.wav");
    auto w = WavWriter::create(rec.dir / name, WavLayout::float32_iq, rate, rec.iq_max_bytes);
    if (!w) {
      note_failure(rec, fmt::format("cannot create {}: {}", name, w.error()));
      return;
    }
    rec.iq_wav = std::move(w).value();
    rec.iq_rate = rate;
  }
  rec.iq_frames += rec.iq_wav->append(iq);
  check(rec, rec.iq_wav->file());
}

void recording_write_text(RecordingFiles& rec, uint8_t stream, std::string_view text) {
  if (!usable(rec)) return;
  RecFile& f = stream == 0 ? rec.std_text : rec.dx_text;
  std::string clean;
  clean.reserve(text.size());
  // Filtering byte by byte needs no state between calls, so a CR LF pair split over two blocks
  // still ends as one LF.
  for (char c : text)
    if (c != '\r') clean.push_back(c);
  f.write(clean);
  check(rec, f);
}

void recording_write_mark(RecordingFiles& rec, uint64_t seconds) {
  if (!usable(rec)) return;
  // Both files get the same mark, so their texts can be lined up by time. If both fail, the error
  // names the STANDARD file, checked first.
  const std::string mark = recorder_time_mark(seconds);
  rec.std_text.write(mark);
  rec.dx_text.write(mark);
  check(rec, rec.std_text);
  check(rec, rec.dx_text);
}

std::string recorder_recorded_line(const RecordingFiles& rec, const RecordingEndNotes& notes) {
  std::string iq_note;
  // Without I/Q asked for, the line does not mention it; asked for but never stored, it says so.
  if (rec.iq && rec.iq_frames > 0) iq_note = fmt::format("; I/Q {} frames at {} Hz", rec.iq_frames, rec.iq_rate);
  else if (rec.iq) iq_note = "; I/Q: no stream received";
  std::string line = fmt::format("recorded: {} s of audio at {} Hz ({}){}", rec.elapsed(), rec.audio_rate,
                                 rec.audio_name, iq_note);
  // What went wrong, for whoever studies the recording later.
  if (notes.iq_full) line += "; I/Q stopped at the WAV size limit";
  if (notes.dropped > 0) line += fmt::format("; {} blocks lost (disk too slow)", notes.dropped);
  if (!rec.error.empty()) line += "; stopped: " + rec.error;
  return line + "\n";
}

void recording_complete(RecordingFiles& rec, const RecordingEndNotes& notes) {
  if (rec.completed) return;
  // Set first, so a second call returns at once and later writes are refused.
  rec.completed = true;
  if (auto* wav = std::get_if<WavWriter>(&rec.audio)) (void)wav->complete();
  if (auto* mp3 = std::get_if<Mp3Sink>(&rec.audio)) complete_mp3(*mp3);
  if (rec.iq_wav) (void)rec.iq_wav->complete();

  const std::string end = recorder_end_mark(rec.elapsed());
  end_text(rec.std_text, end);
  end_text(rec.dx_text, end);

  (void)append_existing_file(rec.info_path(), recorder_recorded_line(rec, notes));

  if (rec.audio_rate != 0) {
    const bool mp3 = rec.audio_name.size() > 4 && rec.audio_name.ends_with(".mp3");
    const std::string rate = mp3 ? fmt::format("{} Hz (mono, MP3 {} kbps)", rec.audio_rate, kRecMp3Kbps)
                                 : fmt::format("{} Hz (mono, 16 bit)", rec.audio_rate);
    // Fractional, unlike `elapsed`: 72000 samples at 48000 Hz are 1.5 s here and 1 s in the end
    // mark.
    const double duration = static_cast<double>(rec.audio_samples) / rec.audio_rate;
    // Cuts at the last dot only, so dots within the stem survive; the sheet lies beside the audio
    // under the same name with ".txt".
    const std::string stem = rec.audio_name.substr(0, rec.audio_name.rfind('.'));
    (void)diskio::write_file_atomic(rec.dir / (stem + ".txt"),
                                    recorder_sheet_text(rec.sheet, "audio", rec.start_utc, duration, rate, "1"));
  }
  if (rec.iq_frames != 0) {
    const double duration = static_cast<double>(rec.iq_frames) / (rec.iq_rate == 0 ? 1 : rec.iq_rate);
    const std::string rate = fmt::format("{} Hz (complex, I=left Q=right, 32 bit float)", rec.iq_rate);
    (void)diskio::write_file_atomic(rec.dir / (rec.stem + ".iq.txt"),
                                    recorder_sheet_text(rec.sheet, "IQ", rec.start_utc, duration, rate,
                                                        "1 (float32, not scaled)"));
  }
  (void)diskio::sync_folder(rec.dir);
}

}  // namespace zuv
