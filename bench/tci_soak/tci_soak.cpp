// The radio link soaked: the program headless, the radio simulator streaming 192 kHz I/Q and
// receive audio, five windows on the bridge (one of them never reading), a hostile radio text
// every second. Reports the program's resident memory (start, peak, end), whether every request
// was answered, and how long each PTT-off took to reach the radio.
//
//   tci_soak [--seconds N] [--all-read]   (default 600 s; --all-read: the fifth window reads too,
//                                         to tell the radio link's memory from the bridge's)
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/program.h"
#include "shell/ws_client.h"
#include "tci/sim_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zuv::test::Program;
using zuv::test::SimProcess;
using zuv::test::WsClient;

// Starts the simulator and the program, opens the windows, gives each reading window its own
// thread, and then drives everything from the main thread in ticks of 100 ms. Counted requests
// enter a shared ledger before they are sent, and the reader threads mark them as replies arrive.
// The same loop samples memory and times each unkey. The order at the end matters: replies are
// awaited and counted while the program still runs, then it is stopped, and only then are the
// readers joined. The exit status is 0 only if every check passed.
const char* const kEvents[] = {"tci:msg", "tci:rig", "tci:state", "spectrum", "spectrum:hd", "scope", "rtty", "rtty:dx"};
// One hostile radio text a second, in turn.
const char* const kHostile[] = {"flood commas 4000000", "flood ready 500", "malformed random 300", "malformed absurd",
                                "malformed longword",   "malformed rate0"};

// The number is in KiB; stol skips the blanks before it and stops at the unit. Gives -1 if the
// status file cannot be read or has no such line.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The requests of all windows: sent, answered.
struct Ledger {
  // Guards the map and the counter, which the main thread and all reader threads use.
  std::mutex m;
  std::map<int64_t, bool> answered;  // id -> replied
  int64_t next = 1;
  // Called before the request is sent, so a fast reply always finds its entry. Ids start at 1,
  // which leaves 0 for requests that are not counted.
  int64_t add() {
    std::lock_guard l(m);
    answered[next] = false;
    return next++;
  }
  // Unknown ids are ignored, and a second reply to the same id changes nothing.
  void reply(int64_t id) {
    std::lock_guard l(m);
    auto it = answered.find(id);
    if (it != answered.end()) it->second = true;
  }
  std::pair<std::size_t, std::size_t> counts() {
    std::lock_guard l(m);
    std::size_t done = 0;
    for (auto& [id, r] : answered) done += r;
    return {answered.size(), done};
  }
};

// Held by unique_ptr because the reader thread keeps a plain pointer to it: the vector may grow,
// but the window stays where it is. The counters are atomic as the reader writes them and main
// reads them.
struct Window {
  std::string label;
  bool reads = true;
  WsClient ws;
  std::thread reader;
  std::atomic<uint64_t> events{0};
  std::atomic<uint64_t> bytes{0};
};

std::mutex g_send;  // the test client's frame masking is not thread-safe

// A null ledger sends the request with id 0 and leaves it out of the count, as for a window whose
// replies nobody reads.
void invoke(Window& w, Ledger* ledger, const std::string& cmd, json args) {
  const int64_t id = ledger ? ledger->add() : 0;
  std::lock_guard l(g_send);
  w.ws.send_text(json{{"op", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 600;
  bool all_read = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::max(10, std::atoi(argv[++i]));
    else if (a == "--all-read") all_read = true;
  }

  SimProcess sim({"--quiet"});
  Program program;
  if (program.port() == 0) {
    std::fprintf(stderr, "tci_soak: the program did not start: %s\n", program.first_line().c_str());
    return 1;
  }
  Ledger ledger;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Window>> windows;
  for (const char* label : {"main", "log", "settings", "cluster", "bandmap"}) {
    auto w = std::make_unique<Window>();
    w->label = label;
    // The window that does not read still listens to every event and asks for the status, so its
    // replies and events pile up on the way to it.
    w->reads = all_read || std::string(label) != "cluster";
    // 101 is the HTTP status for a successful switch to WebSocket.
    if (w->ws.connect_as(program.port(), label, program.token()) != 101) {
      std::fprintf(stderr, "tci_soak: window %s refused\n", label);
      return 1;
    }
    for (const char* e : kEvents) {
      std::lock_guard l(g_send);
      w->ws.send_text(json{{"op", "listen"}, {"event", e}}.dump());
    }
    windows.push_back(std::move(w));
  }
  for (auto& w : windows) {
    if (!w->reads) continue;
    Window* win = w.get();
    win->reader = std::thread([win, &ledger, &stop] {
      while (!stop) {
        // The 2 s limit lets the thread look at stop again even when nothing arrives, so the join
        // at the end is not held up for long.
        auto text = win->ws.read_text(2s);
        if (!text) {
          if (win->ws.closed()) return;
          continue;
        }
        win->bytes += text->size();
        // Checking the prefix spares parsing every large event. It relies on "op" being the first
        // key of a reply, written without blanks; otherwise replies would count as events and
        // their requests stay unanswered.
        if (text->rfind(R"({"op":"reply")", 0) == 0) {
          // With exceptions off, bad JSON gives a discarded value, which is_object turns away.
          json m = json::parse(*text, nullptr, false);
          if (m.is_object() && m.contains("id")) ledger.reply(m["id"].get<int64_t>());
        } else {
          ++win->events;
        }
      }
    });
  }
  Window& main = *windows[0];

  invoke(main, &ledger, "tci_connect", {{"url", sim.url()}});
  if (!sim.wait_prefix("connected", 10s)) {
    std::fprintf(stderr, "tci_soak: the program did not connect to the radio\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);  // the ready sequence: audio on
  invoke(main, &ledger, "tci_send", {{"raw", "iq_samplerate:192000;"}});
  invoke(main, &ledger, "tci_send", {{"raw", "iq_start:0;"}});

  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::seconds(seconds);
  long rss_start = -1, rss_peak = 0, rss_end = 0;
  std::vector<std::pair<int, long>> timeline;
  std::vector<double> ptt_ms;
  std::size_t hostile = 0, tick = 0;
  bool keyed = false;
  auto next_second = t0;
  // With four reading windows a second holds 40 status requests, two tunings and one PTT change:
  // 43 ledger entries.
  while (Clock::now() < end) {
    // Every 100 ms: each window asks for the status; every 500 ms one tunes.
    for (auto& w : windows) invoke(*w, w->reads ? &ledger : nullptr, "tci_status", json::object());
    // Windows 1 and 2 take turns, and both always read, so the ledger may count these. The
    // frequency moves 5 Hz each time and starts over after 1000 ticks.
    if (tick % 5 == 0)
      invoke(*windows[1 + tick / 5 % 2], &ledger, "set_freq", {{"hz", 7040000 + tick % 1000}, {"center", false}});
    // Every 2 s: key, then 1 s later unkey and time how long the unkey takes to reach the radio.
    if (tick % 10 == 0) {
      if (!keyed) {
        invoke(main, &ledger, "set_ptt", {{"on", true}});
        keyed = true;
      } else {
        // Clearing before the send keeps the "ptt off" of an earlier round from ending the wait at
        // once.
        sim.clear();
        const auto sent = Clock::now();
        invoke(main, &ledger, "set_ptt", {{"on", false}});
        // This wait blocks the whole loop for up to 5 s. A timeout is entered as 5000 ms, so it
        // counts as late and does not vanish from the figures.
        if (sim.wait_prefix("ptt off", 5s))
          ptt_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        else
          ptt_ms.push_back(5000.0);
        keyed = false;
      }
    }
    if (Clock::now() >= next_second) {
      // Steps from the planned time, not from now: after a blocked stretch the missed seconds are
      // made up, one per tick.
      next_second += 1s;
      sim.control(kHostile[hostile++ % std::size(kHostile)]);
      const int at = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count());
      const long rss = rss_kib(program.pid());
      // The baseline is the first sample at 10 s or later, so start-up growth is not held against
      // the program; the peak is followed only from there on.
      if (at >= 10 && rss_start < 0) rss_start = rss;
      if (rss_start >= 0) rss_peak = std::max(rss_peak, rss);
      rss_end = rss;
      if (at % 30 == 0) timeline.emplace_back(at, rss);
    }
    ++tick;
    // An absolute time keeps the ticks from drifting. If it has already passed, the sleep returns
    // at once and the loop catches up.
    std::this_thread::sleep_until(t0 + tick * 100ms);
  }
  // Unanswered requests get a little time: the windows may still be reading their replies.
  for (int i = 0; i < 100 && ledger.counts().first != ledger.counts().second; ++i) std::this_thread::sleep_for(100ms);
  const auto [sent, answered] = ledger.counts();
  // True only if the program ended with status 0. It must come after the counting, since no reply
  // can follow.
  const bool alive = program.terminate_and_wait() == 0;
  stop = true;
  for (auto& w : windows) {
    if (w->reader.joinable()) w->reader.join();
  }

  std::sort(ptt_ms.begin(), ptt_ms.end());
  const double ptt_max = ptt_ms.empty() ? 0 : ptt_ms.back();
  // The upper of the two middle values when the number of tries is even.
  const double ptt_median = ptt_ms.empty() ? 0 : ptt_ms[ptt_ms.size() / 2];
  const auto late = std::count_if(ptt_ms.begin(), ptt_ms.end(), [](double v) { return v > 50.0; });
  std::printf("tci_soak: %d s; 5 windows (%s); radio: receive audio 48000 Hz and I/Q 192000 Hz; "
              "one hostile radio text a second\n",
              seconds, all_read ? "all reading" : "\"cluster\" never reads");
  std::printf("resident memory (MB): start %.1f (at 10 s), peak %.1f, end %.1f\n", rss_start / 1024.0,
              rss_peak / 1024.0, rss_end / 1024.0);
  std::printf("  over time:");
  for (auto& [at, rss] : timeline) std::printf(" %ds=%.1f", at, rss / 1024.0);
  std::printf("\n");
  std::printf("requests: %zu sent by the reading windows, %zu answered\n", sent, answered);
  std::printf("PTT off to the radio: %zu tries, median %.1f ms, max %.1f ms, over 50 ms: %ld\n", ptt_ms.size(),
              ptt_median, ptt_max, static_cast<long>(late));
  for (auto& w : windows)
    if (w->reads) std::printf("  window %s read %llu events, %.1f MB\n", w->label.c_str(),
                              static_cast<unsigned long long>(w->events.load()), w->bytes.load() / 1e6);
  std::printf("program stopped cleanly: %s\n", alive ? "yes" : "no");
  // Compares the end, not the peak, with the start plus a quarter plus 16 MB: a start of 80 MB
  // allows 116 MB. Without a sample at 10 s or later rss_start is still -1 and the memory does not
  // pass.
  const bool flat = rss_start > 0 && rss_end <= rss_start + rss_start / 4 + 16 * 1024;
  std::printf("verdict: memory %s, requests %s, PTT off %s\n", flat ? "flat" : "GROWING",
              sent == answered ? "all answered" : "UNANSWERED", late == 0 ? "always within 50 ms" : "LATE");
  return flat && sent == answered && late == 0 && alive ? 0 : 1;
}
