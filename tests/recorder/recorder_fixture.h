// A recorder on a temporary folder with a fixed start instant (2026-10-17 08:05:09 UTC), whose
// "rec:state" events and radio texts are collected.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recorder/recorder.h"
#include "../common/temp_dir.h"

namespace zuv::test {

// Installs services in a Recorder that store its events and radio texts in vectors under the mutex
// `m` and give it one constant time, which makes folder names and stems predictable. A test starts
// the recording itself with what request() builds, feeds it through push_audio, and compares the
// files and the copies taken by events() and radio_texts(). Events can come from another thread,
// hence the lock and eventually_true.
inline constexpr uint64_t kStartInstant = 1792224309;

inline bool eventually_true(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the limit, for a condition that came true during the sleep; with a limit
  // of 0 it is the only one.
  return pred();
}

class RecorderFixture : public ::testing::Test {
 protected:
  explicit RecorderFixture(RecorderOptions options = {}) : rec(options) {
    RecorderServices s;
    s.emit = [this](const std::string& event, const nlohmann::ordered_json& payload) {
      std::lock_guard l(m);
      EXPECT_EQ(event, "rec:state");
      states.push_back(payload);
    };
    s.send_radio = [this](std::string text) {
      std::lock_guard l(m);
      radio.push_back(std::move(text));
    };
    s.iq_segment_active = [this] { return segment; };
    s.clock = [] { return kStartInstant; };
    recorder_install(rec, std::move(s));
  }

  RecordingRequest request(uint64_t seconds = 3600, bool iq = false, std::vector<std::string> parts = {"14080.0", "DIGL", "USER2800"}) {
    RecordingRequest r;
    r.folder = tmp.path / "rec";
    r.band = "20m";
    r.parts = std::move(parts);
    r.info = {"dial: 14080000 Hz (14080.0 kHz), mode DIGL (SIMPLEX)", "rig: vfo 0 Hz, mode , dds ?, filter ?..? Hz, agc ?"};
    r.sheet.mark = 2125;
    r.sheet.space = 2295;
    r.sheet.baud = 45.45;
    r.seconds = seconds;
    r.iq = iq;
    return r;
  }
  // Holds for kStartInstant and the band of request(); a test that changes the band has to build
  // its own path.
  std::filesystem::path folder() const { return tmp.path / "rec" / "2026-10-17" / "20m"; }
  std::filesystem::path file(const std::string& stem, const std::string& suffix) const {
    return folder() / (stem + "." + suffix);
  }

  std::vector<nlohmann::ordered_json> events() {
    std::lock_guard l(m);
    return states;
  }
  std::vector<std::string> radio_texts() {
    std::lock_guard l(m);
    return radio;
  }
  // Pushes n samples of `source` (looped) in blocks of `block`.
  void push_audio(uint32_t rate, const std::vector<float>& source, std::size_t n, std::size_t block = 1024) {
    std::vector<float> b;
    // The last block holds what is left: 144000 samples in blocks of 1024 make 140 full ones and
    // one of 640. Each call begins at the start of `source`, which must not be empty.
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min(block, n - done);
      b.resize(k);
      for (std::size_t i = 0; i < k; ++i) b[i] = source[(done + i) % source.size()];
      recorder_push_audio(rec, rate, b);
      done += k;
    }
  }

  TempDir tmp;
  std::mutex m;
  std::vector<nlohmann::ordered_json> states;
  std::vector<std::string> radio;
  bool segment = false;
  // Declared last, so it is destroyed first, while the mutex and the vectors its services write to
  // still exist.
  Recorder rec;
};

}  // namespace zuv::test
