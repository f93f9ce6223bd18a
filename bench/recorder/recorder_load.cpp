// A recording of MP3 audio and 192 kHz I/Q running beside the receive chain, fed on the radio
// link's cadence for a while in real time: the share of one core each part costs, and the longest
// time a recorder call kept the link's thread (it must never wait on the disk).
// Then the writer alone on material pushed as fast as it goes: how many times real time it keeps up.
//
//   recorder_load [--seconds S] [--dir FOLDER]
#include <dirent.h>
#include <sys/resource.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "dsp/rx_chain/rx_chain.h"
#include "recorder/recorder.h"
#include "rtty_quality/rtty_signal.h"

namespace {

using namespace zuv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAudioRate = 48000, kIqRate = 192000;
constexpr std::size_t kAudioFrame = 1024, kIqFrame = 2048;  // what a TCI radio sends per frame

std::vector<float> rtty_audio(double seconds) {
  rttyq::SignalSpec s;
  s.amplitude = 0.2;
  s.lead_idle_s = 0.2;
  std::vector<float> x;
  while (static_cast<double>(x.size()) < seconds * kAudioRate) {
    auto part = rttyq::rtty_signal(s, rttyq::random_text(60, x.size() + 1));
    x.insert(x.end(), part.begin(), part.end());
  }
  x.resize(static_cast<std::size_t>(seconds * kAudioRate));
  rttyq::add_awgn(x, 10, s, 3);
  return x;
}

std::vector<float> iq_block(std::size_t frames, double& phase) {
  std::vector<float> v(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    v[2 * i] = static_cast<float>(0.1 * std::cos(phase));
    v[2 * i + 1] = static_cast<float>(0.1 * std::sin(phase));
    phase += 2 * M_PI * 3000.0 / kIqRate;
  }
  return v;
}

// CPU seconds of the thread named `name` in this process (utime + stime from /proc).
double thread_cpu_seconds(const char* name) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return 0;
  double total = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream stat(base + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    const auto close = s.rfind(')');
    std::vector<std::string> f;
    std::size_t p = close + 2;
    while (p < s.size()) {
      const auto q = s.find(' ', p);
      f.push_back(s.substr(p, q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    // Fields after the name: state is [0], utime [11], stime [12].
    total += (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(d);
  return total;
}

double load_average() {
  double l[1] = {0};
  return getloadavg(l, 1) == 1 ? l[0] : 0;
}

double thread_cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Each recorder call on the link thread: its wall time, and whether the thread gave the processor
// away during it (it waited: a lock, the disk) or had it taken (the machine is busy elsewhere).
struct Stalls {
  std::vector<double> us;
  std::size_t waited = 0;       // calls with a voluntary context switch
  double longest_waited = 0;
  double longest_unpreempted = 0;  // longest call the scheduler did not interrupt
  struct Mark {
    Clock::time_point t;
    long nvcsw, nivcsw;
  };
  static Mark mark() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return {Clock::now(), ru.ru_nvcsw, ru.ru_nivcsw};
  }
  void add(const Mark& m0) {
    const Mark m1 = mark();
    const double d = std::chrono::duration<double, std::micro>(m1.t - m0.t).count();
    us.push_back(d);
    if (m1.nvcsw != m0.nvcsw) {
      ++waited;
      longest_waited = std::max(longest_waited, d);
    }
    if (m1.nivcsw == m0.nivcsw) longest_unpreempted = std::max(longest_unpreempted, d);
  }
  double longest() const { return us.empty() ? 0 : *std::max_element(us.begin(), us.end()); }
  double quantile(double q) const {
    if (us.empty()) return 0;
    std::vector<double> v = us;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  }
  std::size_t over(double limit_us) const { return std::count_if(us.begin(), us.end(), [&](double x) { return x > limit_us; }); }
};

RecordingRequest request(const fs::path& dir, uint64_t seconds) {
  RecordingRequest r;
  r.folder = dir;
  r.band = "20m";
  r.parts = {"14080.0", "DIGL", "USER"};
  r.seconds = seconds;
  r.iq = true;
  return r;
}

int real_time_run(const fs::path& dir, double seconds) {
  Recorder rec;
  if (auto st = recorder_start(rec, request(dir, 3600)); !st) {
    std::fprintf(stderr, "recorder_load: %s\n", st.error().c_str());
    return 1;
  }
  const auto audio = rtty_audio(10.0);
  double phase = 0;
  const auto iq = iq_block(kIqFrame, phase);

  RxChainServices services;
  services.rtty = rtty_shared_new();
  services.emit = [](std::string_view, std::string_view) {};
  services.muted = [] { return false; };
  services.recorder_push_text = [&rec](uint8_t d, std::string_view t) { recorder_push_text(rec, d, t); };
  const RxChainSwitches sw{true, true, true, 8192};
  RxChainState chain;

  Stalls stalls;
  double chain_cpu = 0, push_cpu = 0;
  const double writer_cpu0 = thread_cpu_seconds("recorder");
  const auto start = Clock::now();
  const uint64_t audio_frames = static_cast<uint64_t>(seconds * kAudioRate / kAudioFrame);
  uint64_t iq_sent = 0;
  for (uint64_t n = 0; n < audio_frames; ++n) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<int64_t>(1e9 * n * kAudioFrame / kAudioRate)));
    const std::span<const float> block(audio.data() + (n * kAudioFrame) % (audio.size() - kAudioFrame), kAudioFrame);
    double c0 = thread_cpu_now();
    auto t0 = Stalls::mark();
    const bool active = recorder_is_active(rec);
    if (active) recorder_push_audio(rec, kAudioRate, block);
    stalls.add(t0);
    push_cpu += thread_cpu_now() - c0;
    // The I/Q frames due by now, on their own cadence.
    const uint64_t iq_due = (n + 1) * kAudioFrame * kIqRate / kAudioRate / kIqFrame;
    for (; iq_sent < iq_due; ++iq_sent) {
      c0 = thread_cpu_now();
      t0 = Stalls::mark();
      recorder_push_iq(rec, kIqRate, iq);
      stalls.add(t0);
      push_cpu += thread_cpu_now() - c0;
    }
    c0 = thread_cpu_now();
    rx_chain_process(chain, services, block, kAudioRate, sw);
    chain_cpu += thread_cpu_now() - c0;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double writer_cpu = thread_cpu_seconds("recorder") - writer_cpu0;
  const auto stopped = recorder_stop(rec);
  const double audio_s = static_cast<double>(audio_frames * kAudioFrame) / kAudioRate;

  std::printf("Recording MP3 + I/Q at %u Hz beside the receive chain, %.0f s in real time:\n", kIqRate, audio_s);
  std::printf("  receive chain (link thread)   %6.2f %% of one core\n", 100 * chain_cpu / wall);
  std::printf("  recorder calls (link thread)  %6.2f %% of one core\n", 100 * push_cpu / wall);
  std::printf("  recorder writer thread        %6.2f %% of one core (MP3, I/Q and text to the disk)\n",
              100 * writer_cpu / wall);
  std::printf("  recorder calls on the link thread: %zu; longest %.1f us, 99.9 %% under %.1f us, over 1 ms: %zu\n",
              stalls.us.size(), stalls.longest(), stalls.quantile(0.999), stalls.over(1000));
  std::printf("    calls that waited (gave the processor away): %zu, the longest %.1f us; longest call not preempted: %.1f us\n",
              stalls.waited, stalls.longest_waited, stalls.longest_unpreempted);
  std::printf("    (load average now %.1f on %ld cores: a preempted call is the machine's, not the recorder's)\n",
              load_average(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  blocks dropped: %llu, stored %llu s\n", static_cast<unsigned long long>(stopped ? stopped->dropped : 0),
              static_cast<unsigned long long>(stopped ? stopped->elapsed : 0));
  return 0;
}

// The writer on its own: 60 s of audio and I/Q handed over at once, timed until all is written.
int throughput_run(const fs::path& dir) {
  Recorder rec(RecorderOptions{1u << 30, 0});
  if (auto st = recorder_start(rec, request(dir, 3600)); !st) return 1;
  const double seconds = 60;
  const auto audio = rtty_audio(10.0);
  double phase = 0;
  const auto iq = iq_block(kIqFrame, phase);
  const double cpu0 = thread_cpu_seconds("recorder");
  const auto t0 = Clock::now();
  const uint64_t audio_frames = static_cast<uint64_t>(seconds * kAudioRate / kAudioFrame);
  uint64_t iq_sent = 0;
  for (uint64_t n = 0; n < audio_frames; ++n) {
    recorder_push_audio(rec, kAudioRate, std::span<const float>(audio.data() + (n * kAudioFrame) % (audio.size() - kAudioFrame), kAudioFrame));
    const uint64_t iq_due = (n + 1) * kAudioFrame * kIqRate / kAudioRate / kIqFrame;
    for (; iq_sent < iq_due; ++iq_sent) recorder_push_iq(rec, kIqRate, iq);
  }
  // The stop waits until every block is on the disk (synced).
  const auto st = recorder_stop(rec);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = thread_cpu_seconds("recorder") - cpu0;
  std::printf("Writer alone, %.0f s of MP3 audio + %u Hz I/Q handed over at once:\n", seconds, kIqRate);
  std::printf("  written and synced in %.2f s: %.0f x real time (writer CPU %.2f s, dropped %llu)\n", wall,
              seconds / wall, cpu, static_cast<unsigned long long>(st ? st->dropped : 0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  spdlog::set_level(spdlog::level::warn);
  double seconds = 20;
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::stod(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) base = argv[i + 1];
  }
  std::string tmpl = (base / "zuv-recorder-load-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  int rc = real_time_run(dir / "a", seconds);
  if (rc == 0) rc = throughput_run(dir / "b");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
