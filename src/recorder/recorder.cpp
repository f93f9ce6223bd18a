#include "recorder/recorder.h"

#include <algorithm>
#include <condition_variable>
#include <future>

#include <spdlog/spdlog.h>

#include "tci/text_util.h"

namespace zuv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Recorder& RECORDER = *new Recorder();

namespace {

constexpr std::chrono::seconds kDropLogEvery{10};
constexpr std::chrono::seconds kDropStateEvery{1};

// An operation that ends in an exception while holding the lock marks the recorder abandoned:
// from then on it records nothing and starts nothing ("recorder busy").
template <class F>
void guarded(Recorder& r, const char* what, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    r.abandoned = true;
    spdlog::error("recorder: {} failed, recorder out of service: {}", what, e.what());
  }
}

uint64_t now_seconds(const Recorder& r) {
  if (r.services.clock) return r.services.clock();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<uint64_t>(s.count());
}

bool segment_active(const Recorder& r) { return r.services.iq_segment_active && r.services.iq_segment_active(); }

void emit_locked(Recorder& r, const RecorderStatus& status) {
  if (r.services.emit) r.services.emit("rec:state", recorder_status_json(status));
}

RecordingEndNotes end_notes(const Recording& rec) { return RecordingEndNotes{rec.dropped, rec.iq_full}; }

// The status of a recording whose files are complete: what they hold, and why it ended.
void settle(RecorderStatus& status, const RecordingFiles& files) {
  status.elapsed = files.elapsed();
  status.iq_ok = files.iq_frames > 0;
  status.error = files.error;
}

// A block the queue had no room for: counted, said in the log (at most every 10 s) and in
// "rec:state" (at most every second).
void note_drop(Recorder& r, Recording& rec) {
  ++rec.dropped;
  const auto now = Clock::now();
  if (!rec.last_drop_log || now - *rec.last_drop_log > kDropLogEvery) {
    rec.last_drop_log = now;
    spdlog::warn("recorder: disk too slow, blocks dropped dropped={}", rec.dropped);
  }
  if (!rec.last_drop_emit || now - *rec.last_drop_emit >= kDropStateEvery) {
    rec.last_drop_emit = now;
    emit_locked(r, recorder_status_snapshot(rec, true));
  }
}

// Takes the running recording out of the state (the lock is held) and queues its completion.
// `done` runs on the writer thread once its files are complete.
RecorderStatus take_out_locked(Recorder& r, std::function<void(RecorderStatus, const RecordingFiles&)> done) {
  Recording rec = std::move(*r.current);
  r.current.reset();
  RecorderStatus status = recorder_status_snapshot(rec, false);
  WriterJob job;
  job.kind = WriterJob::Kind::complete;
  job.rec = rec.files;
  job.notes = end_notes(rec);
  if (done) job.done = [status, files = rec.files, done = std::move(done)] { done(status, *files); };
  r.writer->push(std::move(job));
  return status;
}

// After the automatic stop or a failed write: the final "rec:state" once the files are complete,
// unless another recording has started meanwhile (its own status is what the windows need).
void announce_end(Recorder& r, RecorderStatus status, const RecordingFiles& files) {
  settle(status, files);
  std::lock_guard l(r.lock);
  if (!r.current) emit_locked(r, status);
}

void stop_radio_iq(Recorder& r) {
  if (r.services.send_radio && !segment_active(r)) r.services.send_radio("iq_stop:0;");
}

// A file of the recording could not be written: the recording ends here, with what it has.
void end_by_error(Recorder& r, const std::shared_ptr<RecordingFiles>& files) {
  std::optional<RecorderStatus> status;
  RecordingEndNotes notes;
  {
    std::lock_guard l(r.lock);
    if (!r.current || r.current->files != files) return;  // already stopping: its completion is queued
    status = recorder_status_snapshot(*r.current, false);
    notes = end_notes(*r.current);
    r.current.reset();
  }
  spdlog::error("recorder: recording stopped: {}", files->error);
  recording_complete(*files, notes);
  announce_end(r, *status, *files);
  stop_radio_iq(r);
}

void run_job(Recorder& r, WriterJob& job) {
  if (!job.rec) return;  // a barrier
  RecordingFiles& rec = *job.rec;
  switch (job.kind) {
    case WriterJob::Kind::audio: recording_write_audio(rec, job.rate, job.samples); break;
    case WriterJob::Kind::iq: recording_write_iq(rec, job.rate, job.samples); break;
    case WriterJob::Kind::text: recording_write_text(rec, job.stream, job.text); break;
    case WriterJob::Kind::mark: recording_write_mark(rec, job.mark); break;
    case WriterJob::Kind::complete: recording_complete(rec, job.notes); return;
    case WriterJob::Kind::barrier: return;
  }
  if (!rec.error.empty() && !rec.completed) end_by_error(r, job.rec);
}

uint64_t audio_wav_max_samples() { return wav_max_data_bytes(WavLayout::pcm16_mono) / 2; }

}  // namespace

Recorder::~Recorder() { writer.reset(); }

nlohmann::ordered_json recorder_status_json(const RecorderStatus& s) {
  nlohmann::ordered_json j;
  j["active"] = s.active;
  j["elapsed"] = s.elapsed;
  j["seconds"] = s.seconds;
  j["stem"] = s.stem;
  j["dir"] = s.dir;
  j["iq"] = s.iq;
  j["iqOk"] = s.iq_ok;
  j["dropped"] = s.dropped;
  j["iqFull"] = s.iq_full;
  j["error"] = s.error;
  j["saving"] = s.saving;
  return j;
}

void recorder_install(Recorder& r, RecorderServices services) {
  std::lock_guard l(r.lock);
  r.services = std::move(services);
}

RecorderStatus recorder_status_snapshot(const Recording& rec, bool active) {
  RecorderStatus s;
  s.active = active;
  s.elapsed = rec.audio_rate == 0 ? 0 : rec.audio_samples / rec.audio_rate;
  s.seconds = rec.seconds;
  s.stem = rec.stem;
  s.dir = utf8_sanitize(rec.dir.string());
  s.iq = rec.iq;
  s.iq_ok = rec.iq_frames > 0;
  s.dropped = rec.dropped;
  s.iq_full = rec.iq_full;
  return s;
}

void recorder_emit_status(Recorder& r, const RecorderStatus& status) {
  std::lock_guard l(r.lock);
  emit_locked(r, status);
}

Result<RecorderStatus> recorder_start(Recorder& r, const RecordingRequest& req) {
  uint64_t now = 0;
  {
    std::lock_guard l(r.lock);
    if (r.abandoned) return fail("recorder busy");
    if (r.current || r.starting) return fail("already recording");
    r.starting = true;
    now = now_seconds(r);
  }
  // The files are made outside the lock, so the radio link never waits for them.
  auto made = [&]() -> Result<Recording> {
    const UtcDateParts when = utc_date_parts(now);
    const fs::path dir = req.folder / recorder_day_folder(when.compact_date) / recorder_band_folder(req.band);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    const std::string stem = recorder_unique_stem(dir, recorder_stem_base(when, req.parts));
    auto files = recording_files_start(dir, stem, when, req.seconds, req.info, req.sheet, req.iq);
    if (!files) return fail(files.error());
    (*files)->iq_max_bytes = r.options.iq_max_bytes;
    Recording rec;
    rec.files = std::shared_ptr<RecordingFiles>(std::move(files).value());
    rec.stem = stem;
    rec.dir = dir;
    rec.seconds = req.seconds;
    rec.iq = req.iq;
    return rec;
  };
  Result<Recording> rec = Err{std::string("recorder busy")};
  try {
    rec = made();
  } catch (const std::exception& e) {
    rec = Err{std::string(e.what())};
  }
  std::lock_guard l(r.lock);
  r.starting = false;
  if (!rec) return fail(rec.error());
  if (!r.writer)
    r.writer = std::make_unique<RecorderWriter>(r.options.queue_bytes, [&r](WriterJob& job) { run_job(r, job); });
  r.current = std::move(rec).value();
  return recorder_status_snapshot(*r.current, true);
}

void recorder_push_audio(Recorder& r, uint32_t rate, std::span<const float> mono) {
  std::lock_guard l(r.lock);
  if (r.abandoned || !r.current || mono.empty()) return;
  guarded(r, "audio", [&] {
    Recording& rec = *r.current;
    const uint32_t file_rate = rec.audio_rate != 0 ? rec.audio_rate : rate;
    const bool wav = file_rate != kRecMp3Rate;
    // A rate whose byte rate the WAV header cannot hold comes only from a damaged frame.
    if (file_rate == 0 || (wav && file_rate > 0x7FFFFFFFu)) return;
    bool file_full = false;
    if (wav) {
      const uint64_t room = audio_wav_max_samples() - rec.audio_samples;
      if (mono.size() >= room) {
        mono = mono.first(room);
        file_full = true;
      }
    }
    if (!mono.empty()) {
      if (!r.writer->offer_samples(WriterJob::Kind::audio, rec.files, file_rate, mono)) {
        note_drop(r, rec);
        return;
      }
      rec.audio_rate = file_rate;
      rec.audio_samples += mono.size();
    }
    const uint64_t e = rec.audio_samples / std::max<uint32_t>(rec.audio_rate, 1);
    if (e >= rec.next_mark) {
      WriterJob mark;
      mark.kind = WriterJob::Kind::mark;
      mark.rec = rec.files;
      mark.mark = rec.next_mark;
      r.writer->push(std::move(mark));
      rec.next_mark += 30;
    }
    if (e != rec.last_second) {
      rec.last_second = e;
      emit_locked(r, recorder_status_snapshot(rec, true));
    }
    if (e >= rec.seconds || file_full) {
      if (file_full) spdlog::warn("recorder: audio file reached the WAV size limit, recording stopped");
      take_out_locked(r, [&r](RecorderStatus status, const RecordingFiles& files) { announce_end(r, status, files); });
    }
  });
}

void recorder_push_iq(Recorder& r, uint32_t rate, std::span<const float> iq) {
  std::lock_guard l(r.lock);
  if (r.abandoned || !r.current || !r.current->iq || r.current->iq_full) return;
  guarded(r, "I/Q", [&] {
    Recording& rec = *r.current;
    if (rate == 0 || rate > 0xFFFFFFFFu / 8) return;  // a damaged frame
    const uint64_t max_bytes = r.options.iq_max_bytes != 0 ? std::min(r.options.iq_max_bytes,
                                                                      wav_max_data_bytes(WavLayout::float32_iq))
                                                           : wav_max_data_bytes(WavLayout::float32_iq);
    const uint64_t room = max_bytes / 8 - rec.iq_frames;
    const uint64_t frames = std::min<uint64_t>(iq.size() / 2, room);  // an odd last value would swap I and Q
    if (frames > 0) {
      if (!r.writer->offer_samples(WriterJob::Kind::iq, rec.files, rate, iq.first(frames * 2))) {
        note_drop(r, rec);
        return;
      }
      if (rec.iq_rate == 0) rec.iq_rate = rate;
      rec.iq_frames += frames;
    }
    if (frames == room) {
      // The file stays readable: it takes no more, and the recording goes on without I/Q.
      rec.iq_full = true;
      spdlog::warn("recorder: I/Q file reached the WAV size limit, I/Q recording stopped frames={}", rec.iq_frames);
      emit_locked(r, recorder_status_snapshot(rec, true));
    }
  });
}

void recorder_push_text(Recorder& r, uint8_t stream, std::string_view text) {
  std::lock_guard l(r.lock);
  if (r.abandoned || !r.current || text.empty()) return;
  guarded(r, "text", [&] {
    if (!r.writer->offer_text(r.current->files, stream, text)) note_drop(r, *r.current);
  });
}

std::optional<RecorderStatus> recorder_stop(Recorder& r, std::optional<std::chrono::milliseconds> wait_limit) {
  std::optional<RecorderStatus> status;
  std::shared_ptr<RecordingFiles> files;
  RecorderWriter* writer = nullptr;
  {
    std::lock_guard l(r.lock);
    if (r.abandoned) return std::nullopt;
    if (r.current) {
      files = r.current->files;
      guarded(r, "stop", [&] { status = take_out_locked(r, nullptr); });
    }
    writer = r.writer.get();
  }
  // Waits for every completion queued so far: this recording's, and one that ended by itself
  // just before.
  bool drained = true;
  if (writer) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    WriterJob barrier;
    barrier.kind = WriterJob::Kind::barrier;
    barrier.done = [done] { done->set_value(); };
    writer->push(std::move(barrier));
    if (wait_limit) drained = future.wait_for(*wait_limit) == std::future_status::ready;
    else future.wait();
  }
  if (status && files && drained) status->error = files->error;
  return status;
}

std::optional<RecorderStatus> recorder_stop_reported(Recorder& r, std::chrono::milliseconds wait_limit) {
  // Shared by the waiting command and the writer's completion. Whoever comes second says the last
  // word: the completion, when the command has already answered "saving".
  struct Outcome {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool answered = false;
    RecorderStatus status;
  };
  auto outcome = std::make_shared<Outcome>();
  std::optional<RecorderStatus> status;
  RecorderWriter* writer = nullptr;
  {
    std::lock_guard l(r.lock);
    if (r.abandoned) return std::nullopt;
    if (r.current) {
      guarded(r, "stop", [&] {
        status = take_out_locked(r, [&r, outcome](RecorderStatus final_status, const RecordingFiles& files) {
          settle(final_status, files);
          bool late = false;
          {
            std::lock_guard o(outcome->lock);
            outcome->status = final_status;
            outcome->done = true;
            late = outcome->answered;
          }
          outcome->finished.notify_all();
          if (late) {
            std::lock_guard l(r.lock);
            if (!r.current) emit_locked(r, final_status);
          }
        });
      });
    }
    writer = r.writer.get();
  }
  if (!status) {
    // Nothing to stop; a recording that ended by itself just before may still be completing.
    if (writer) {
      auto done = std::make_shared<std::promise<void>>();
      auto future = done->get_future();
      WriterJob barrier;
      barrier.kind = WriterJob::Kind::barrier;
      barrier.done = [done] { done->set_value(); };
      writer->push(std::move(barrier));
      (void)future.wait_for(wait_limit);
    }
    return std::nullopt;
  }
  std::unique_lock o(outcome->lock);
  if (outcome->finished.wait_for(o, wait_limit, [&] { return outcome->done; })) {
    recorder_emit_status(r, outcome->status);
    return outcome->status;
  }
  // The disk is slow: the operator hears now, and the outcome follows. The first word goes out
  // while the completion cannot yet say its own, so the windows get the two in this order.
  outcome->answered = true;
  status->saving = true;
  recorder_emit_status(r, *status);
  return status;
}

bool recorder_is_active(Recorder& r) {
  std::lock_guard l(r.lock);
  return !r.abandoned && r.current.has_value();
}

std::optional<RecorderStatus> recorder_running_status(Recorder& r) {
  std::lock_guard l(r.lock);
  if (r.abandoned || !r.current) return std::nullopt;
  return recorder_status_snapshot(*r.current, true);
}

}  // namespace zuv
