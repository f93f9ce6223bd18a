// The recorder's writer thread. The radio link hands it blocks through a bounded queue and never
// waits on the disk, nor on the writer: handing over takes no lock (ring.h). A block that finds
// the queue full is refused, and the caller counts the drop. Control jobs (time marks, completions,
// barriers) are never refused. Jobs run in the order they were queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recorder/recording_files.h"
#include "recorder/ring.h"

namespace zuv {

struct WriterJob {
  enum class Kind { audio, iq, text, mark, complete, barrier };
  Kind kind = Kind::barrier;
  std::shared_ptr<RecordingFiles> rec;
  uint32_t rate = 0;            // audio, iq
  std::vector<float> samples;   // audio, iq
  uint8_t stream = 0;           // text
  std::string text;             // text
  uint64_t mark = 0;            // mark: the audio second
  RecordingEndNotes notes;      // complete
  std::function<void()> done;   // complete, barrier: runs on the writer thread afterwards
};

class RecorderWriter {
 public:
  // `run` does a job's work on the writer thread. `max_sample_bytes` bounds the audio and I/Q
  // waiting in the queue; text waiting is bounded apart (decoders make little of it).
  RecorderWriter(std::size_t max_sample_bytes, std::function<void(WriterJob&)> run);
  // Runs every queued job, then ends the thread.
  ~RecorderWriter();
  RecorderWriter(const RecorderWriter&) = delete;
  RecorderWriter& operator=(const RecorderWriter&) = delete;

  // False when the queue has no room: nothing was queued. I/Q finds the queue full a quarter
  // earlier than receive audio does.
  bool offer_samples(WriterJob::Kind kind, const std::shared_ptr<RecordingFiles>& rec, uint32_t rate,
                     std::span<const float> samples);
  bool offer_text(const std::shared_ptr<RecordingFiles>& rec, uint8_t stream, std::string_view text);
  void push(WriterJob job);

 private:
  bool enqueue(WriterJob& job);
  void loop();

  std::function<void(WriterJob&)> run_;
  const std::size_t max_sample_bytes_;
  BoundedRing<WriterJob> queue_;
  BoundedRing<std::vector<float>> spare_;  // sample buffers handed back, reused without allocating
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> sample_bytes_{0};
  std::atomic<std::size_t> text_bytes_{0};
  std::counting_semaphore<> work_{0};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace zuv
