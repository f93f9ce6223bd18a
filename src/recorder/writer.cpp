#include "recorder/writer.h"

#include <pthread.h>

#include <spdlog/spdlog.h>

namespace zuv {

namespace {

constexpr std::size_t kMaxTextBytes = 1 << 20;
constexpr std::size_t kMaxSpares = 64;
constexpr std::size_t kMaxSpareFloats = 64 * 1024;  // larger blocks are rare: their buffers go

}  // namespace

RecorderWriter::RecorderWriter(std::size_t max_sample_bytes, std::function<void(WriterJob&)> run)
    : run_(std::move(run)), max_sample_bytes_(max_sample_bytes) {
  thread_ = std::thread([this] { loop(); });
}

RecorderWriter::~RecorderWriter() {
  {
    std::lock_guard l(m_);
    quit_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::vector<float> RecorderWriter::take_spare() {
  if (spare_.empty()) return {};
  std::vector<float> v = std::move(spare_.back());
  spare_.pop_back();
  return v;
}

bool RecorderWriter::offer_samples(WriterJob::Kind kind, const std::shared_ptr<RecordingFiles>& rec, uint32_t rate,
                                   std::span<const float> samples) {
  const std::size_t bytes = samples.size_bytes();
  {
    std::lock_guard l(m_);
    // I/Q never takes the last quarter of the room: that stays for the receive audio.
    const std::size_t room = kind == WriterJob::Kind::iq ? max_sample_bytes_ / 4 * 3 : max_sample_bytes_;
    if (sample_bytes_ + bytes > room && sample_bytes_ > 0) return false;
    WriterJob job;
    job.kind = kind;
    job.rec = rec;
    job.rate = rate;
    job.samples = take_spare();
    job.samples.assign(samples.begin(), samples.end());
    queue_.push_back(std::move(job));
    sample_bytes_ += bytes;
  }
  wake_.notify_one();
  return true;
}

bool RecorderWriter::offer_text(const std::shared_ptr<RecordingFiles>& rec, uint8_t stream, std::string_view text) {
  {
    std::lock_guard l(m_);
    if (text_bytes_ + text.size() > kMaxTextBytes) return false;
    WriterJob job;
    job.kind = WriterJob::Kind::text;
    job.rec = rec;
    job.stream = stream;
    job.text.assign(text);
    queue_.push_back(std::move(job));
    text_bytes_ += text.size();
  }
  wake_.notify_one();
  return true;
}

void RecorderWriter::push(WriterJob job) {
  {
    std::lock_guard l(m_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RecorderWriter::loop() {
  pthread_setname_np(pthread_self(), "recorder");
  std::unique_lock l(m_);
  for (;;) {
    wake_.wait(l, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // quit, and nothing left to write
    WriterJob job = std::move(queue_.front());
    queue_.pop_front();
    l.unlock();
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
    l.lock();
    sample_bytes_ -= job.samples.size() * sizeof(float);
    if (job.kind == WriterJob::Kind::text) text_bytes_ -= job.text.size();
    if (!job.samples.empty() && spare_.size() < kMaxSpares && job.samples.capacity() <= kMaxSpareFloats) {
      job.samples.clear();
      spare_.push_back(std::move(job.samples));
    }
  }
}

}  // namespace zuv
