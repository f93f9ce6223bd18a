// The whole program under a radio's load: the TCI simulator streams 48 kHz receive audio (silence
// or RTTY stations) and, when asked, I/Q with RTTY stations at 192 kHz; a page connects through
// the bridge, connects the radio and starts the skimmer. Reports the program's CPU time over the
// measured window (user + system, as a share of one core), the I/Q blocks it reported dropped and
// the spots the page received.
//
//   skimmer_program_load [--seconds S] [--audio-signals M] [--iq-stations K] [--page]
//                        [--program-cpus 0,1] [--sim-cpus 2] [--wrap "valgrind --tool=callgrind"]
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../../tests/multi_decoder/passband.h"
#include "../../tests/shell/program.h"
#include "../../tests/shell/ws_client.h"
#include "../../tests/tci/sim_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

struct Options {
  double seconds = 20;
  int audio_signals = 0;
  int iq_stations = 0;
  bool page = false;  // also listen to the pictures ("spectrum", "spectrum:hd", "scope") and texts
  std::string program_cpus, sim_cpus;
  std::string wrap;
};

cpu_set_t cpus(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream in(list);
  for (std::string n; std::getline(in, n, ',');) CPU_SET(std::stoi(n), &set);
  return set;
}

// Every thread of a process onto the given processors.
void pin(pid_t pid, const std::string& list) {
  if (list.empty()) return;
  const cpu_set_t set = cpus(list);
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    sched_setaffinity(std::stoi(t.path().filename()), sizeof set, &set);
}

double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  std::istringstream in(s.substr(s.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::size_t log_count(const fs::path& file, const std::string& needle) {
  std::ifstream f(file);
  std::size_t n = 0;
  for (std::string l; std::getline(f, l);) n += l.find(needle) != std::string::npos;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--seconds") o.seconds = std::stod(next());
    else if (a == "--audio-signals") o.audio_signals = std::stoi(next());
    else if (a == "--iq-stations") o.iq_stations = std::stoi(next());
    else if (a == "--page") o.page = true;
    else if (a == "--program-cpus") o.program_cpus = next();
    else if (a == "--sim-cpus") o.sim_cpus = next();
    else if (a == "--wrap") o.wrap = next();
    else {
      std::cerr << "unknown option " << a << "\n";
      return 2;
    }
  }

  // Receive audio: silence, or stations 250 Hz apart from 400 Hz up, 2 dB apart, calling CQ.
  const fs::path dir = fs::temp_directory_path() / ("zuv-load-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string> sim_args = {"--quiet"};
  std::vector<zuv::test::Station> stations;
  for (int k = 0; k < o.audio_signals; ++k) {
    std::string call = "K0AB";
    call[1] = static_cast<char>('0' + k % 10);
    call += static_cast<char>('A' + k % 26);
    std::string text;
    for (int r = 0; r < 6; ++r) text += "CQ CQ TEST DE " + call + " " + call + " " + call + " K\n";
    stations.push_back({text, 400.0f + 250.0f * static_cast<float>(k), -2.0f * static_cast<float>(k % 8), false,
                        0.1f * static_cast<float>(k)});
  }
  const std::string wav = (dir / "rx.wav").string();
  rttyq::write_wav_float(wav, zuv::test::passband(stations, false, 40.0f, o.audio_signals ? 0.003f : 0.001f), 48000);
  sim_args.insert(sim_args.end(), {"--rx-wav", wav});
  // I/Q: stations spread over a 100 kHz segment, streamed at 192 kHz.
  const uint64_t lo = 14060000, hi = 14160000;
  if (o.iq_stations > 0) {
    sim_args.insert(sim_args.end(), {"--iq-noise", "-80", "--iq-frame", "2048"});
    for (int k = 0; k < o.iq_stations; ++k) {
      const uint64_t rf = lo + 500 + static_cast<uint64_t>(k) * (hi - lo - 1000) / static_cast<uint64_t>(o.iq_stations);
      std::string call = "W0XAA";
      call[1] = static_cast<char>('0' + k % 10);
      call[3] = static_cast<char>('A' + k % 26);
      call[4] = static_cast<char>('A' + k / 26 % 26);
      sim_args.push_back("--iq-station");
      sim_args.push_back(std::to_string(rf) + ":" + std::to_string(-40 - (k % 4) * 5) + ":CQ CQ TEST DE " + call + " " +
                         call + " " + call + " K");
    }
  }
  zuv::test::SimProcess sim(sim_args);
  pin(sim.pid(), o.sim_cpus);
  if (!o.program_cpus.empty()) {
    const cpu_set_t set = cpus(o.program_cpus);
    sched_setaffinity(0, sizeof set, &set);  // the program inherits it
  }
  std::vector<std::string> wrapper;
  std::stringstream w(o.wrap);
  for (std::string a; w >> a;) wrapper.push_back(a);
  zuv::test::Program program(wrapper, 120000);
  if (program.port() == 0) {
    std::cerr << "the program did not start\n";
    return 1;
  }

  zuv::test::WsClient ws;
  if (ws.connect_as(program.port(), "main", program.token()) != 101) return 1;
  std::vector<std::string> listen = {"skimmer:spot", "skimmer:slots", "signal:spot", "multi:slots"};
  if (o.page)
    for (const char* e : {"spectrum", "spectrum:hd", "scope", "rtty", "tci:msg", "tci:rig"}) listen.emplace_back(e);
  for (const auto& e : listen) ws.send_text(json{{"op", "listen"}, {"event", e}}.dump());
  int id = 0;
  auto invoke = [&](const std::string& cmd, json args) {
    ws.send_text(json{{"op", "invoke"}, {"id", ++id}, {"cmd", cmd}, {"args", args}}.dump());
  };
  invoke("tci_connect", {{"url", sim.url()}});
  std::this_thread::sleep_for(1s);
  if (o.iq_stations > 0) invoke("skimmer_start", {{"loHz", lo}, {"hiHz", hi}});

  std::atomic<bool> done{false};
  std::atomic<int> skimmer_spots{0}, signal_spots{0}, slots{0}, multi_slots{0};
  std::thread reader([&] {
    while (!done) {
      auto t = ws.read_text(200ms);
      if (!t) continue;
      json m = json::parse(*t, nullptr, false);
      if (!m.is_object() || m.value("op", "") != "event") continue;
      const std::string e = m["event"];
      if (e == "skimmer:spot") ++skimmer_spots;
      if (e == "signal:spot") ++signal_spots;
      if (e == "skimmer:slots") slots = m["payload"].get<int>();
      if (e == "multi:slots") multi_slots = m["payload"].get<int>();
    }
  });

  std::this_thread::sleep_for(5s);  // the decoders settle: first searches, slots, channels
  const double c0 = cpu_seconds(program.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  const double c1 = cpu_seconds(program.pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  done = true;
  reader.join();

  std::printf("program CPU %.1f %% of one core over %.0f s (audio signals %d, I/Q stations %d%s%s%s)\n",
              100.0 * (c1 - c0) / wall, wall, o.audio_signals, o.iq_stations, o.page ? ", page listening" : "",
              o.program_cpus.empty() ? "" : ", program on CPUs ", o.program_cpus.c_str());
  std::printf("multi-decoder slots %d, signal spots %d; skimmer channels %d, skimmer spots %d; I/Q drop warnings %zu\n",
              multi_slots.load(), signal_spots.load(), slots.load(), skimmer_spots.load(),
              log_count(program.home() / "stderr.txt", "skimmer: computer too slow"));
  (void)program.terminate_and_wait(120000);  // an orderly end: a profiler writes its data then
  fs::remove_all(dir);
  return 0;
}
