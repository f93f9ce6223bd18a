#include "recorder/writer.h"

#include <pthread.h>

#include <spdlog/spdlog.h>

namespace zuv {

namespace {

constexpr std::size_t kCells = 8192;
constexpr std::size_t kControlReserve = 512;  // cells that blocks and text never take
constexpr std::size_t kMaxTextBytes = 1 << 20;
constexpr std::size_t kSpares = 64;
constexpr std::size_t kMaxSpareFloats = 64 * 1024;  // larger blocks are rare: their buffers go

}  // namespace

RecorderWriter::RecorderWriter(std::size_t max_sample_bytes, std::function<void(WriterJob&)> run)
    : run_(std::move(run)), max_sample_bytes_(max_sample_bytes), queue_(kCells), spare_(kSpares) {
  thread_ = std::thread([this] { loop(); });
}

RecorderWriter::~RecorderWriter() {
  quit_.store(true);
  work_.release();
  if (thread_.joinable()) thread_.join();
}

bool RecorderWriter::enqueue(WriterJob& job) {
  if (!queue_.try_push(job)) return false;
  queued_.fetch_add(1, std::memory_order_relaxed);
  work_.release();
  return true;
}

bool RecorderWriter::offer_samples(WriterJob::Kind kind, const std::shared_ptr<RecordingFiles>& rec, uint32_t rate,
                                   std::span<const float> samples) {
  const std::size_t bytes = samples.size_bytes();
  // I/Q never takes the last quarter of the room: that stays for the receive audio.
  const std::size_t room = kind == WriterJob::Kind::iq ? max_sample_bytes_ / 4 * 3 : max_sample_bytes_;
  const std::size_t waiting = sample_bytes_.load(std::memory_order_relaxed);
  if ((waiting + bytes > room && waiting > 0) || queued_.load(std::memory_order_relaxed) >= kCells - kControlReserve)
    return false;
  WriterJob job;
  job.kind = kind;
  job.rec = rec;
  job.rate = rate;
  (void)spare_.try_pop(job.samples);
  job.samples.assign(samples.begin(), samples.end());
  sample_bytes_.fetch_add(bytes, std::memory_order_relaxed);
  if (enqueue(job)) return true;
  sample_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  return false;
}

bool RecorderWriter::offer_text(const std::shared_ptr<RecordingFiles>& rec, uint8_t stream, std::string_view text) {
  if (text_bytes_.load(std::memory_order_relaxed) + text.size() > kMaxTextBytes ||
      queued_.load(std::memory_order_relaxed) >= kCells - kControlReserve)
    return false;
  WriterJob job;
  job.kind = WriterJob::Kind::text;
  job.rec = rec;
  job.stream = stream;
  job.text.assign(text);
  text_bytes_.fetch_add(text.size(), std::memory_order_relaxed);
  if (enqueue(job)) return true;
  text_bytes_.fetch_sub(text.size(), std::memory_order_relaxed);
  return false;
}

void RecorderWriter::push(WriterJob job) {
  // The reserve keeps room for these; should even that be gone, wait for the writer.
  while (!enqueue(job)) std::this_thread::yield();
}

void RecorderWriter::loop() {
  pthread_setname_np(pthread_self(), "recorder");
  for (;;) {
    work_.acquire();
    WriterJob job;
    // A job counted by the semaphore may still be on its way into its cell.
    while (!queue_.try_pop(job)) {
      if (quit_.load() && queued_.load() == 0) return;
      std::this_thread::yield();
    }
    try {
      run_(job);
    } catch (const std::exception& e) {
      spdlog::error("recorder: writing failed: {}", e.what());
    }
    // Whoever waits for this job is told, whatever happened to it.
    if (job.done) {
      try {
        job.done();
      } catch (const std::exception& e) {
        spdlog::error("recorder: {}", e.what());
      }
    }
    sample_bytes_.fetch_sub(job.samples.size() * sizeof(float), std::memory_order_relaxed);
    if (job.kind == WriterJob::Kind::text) text_bytes_.fetch_sub(job.text.size(), std::memory_order_relaxed);
    if (!job.samples.empty() && job.samples.capacity() <= kMaxSpareFloats) {
      job.samples.clear();
      (void)spare_.try_push(job.samples);
    }
    queued_.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace zuv
