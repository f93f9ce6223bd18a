// The bridge under load: command round trips per second, event fan-out to a listening window with
// payloads the size of a spectrum frame, and the bridge's CPU at the receive chain's event rate.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <thread>

#include "ipc/app_state.h"
#include "ipc/dispatch.h"
#include "shell/bridge.h"
#include "shell/core.h"
#include "shell/runtime.h"
#include "ws_client.h"

namespace {

using namespace zuv;

// The program's shell in this process: runtime, bridge on a free port, headless main loop, the real
// dispatcher and AppState.
struct Server {
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::WindowHost> host = shell::make_headless_host();
  std::shared_ptr<shell::ShellCore> core = std::make_shared<shell::ShellCore>();
  std::unique_ptr<shell::Bridge> bridge;
  std::thread main_loop;

  Server() {
    core->self = core;
    core->runtime = &runtime;
    core->host = host.get();
    core->token = std::string(64, 'a');
    core->commands = [](shell::Invoke& inv) { return ipc::invoke_dispatch(inv); };
    auto rtty = rtty_shared_new();
    auto scp = scp_store_new();
    auto tci = std::make_shared<TciClient>([](const std::string&, const nlohmann::ordered_json&) {}, rtty, scp);
    core->app().manage(std::make_shared<AppState>(AppState{tci, rtty, scp, calldb_shared_new()}));
    bridge = std::move(shell::start_bridge(core, 0).value());
    bridge->serve();
    main_loop = std::thread([this] { host->run(); });
  }
  ~Server() {
    host->quit(0);
    main_loop.join();
    bridge->stop();
    runtime.stop();
  }
  uint16_t port() const { return core->port; }
};

// 4096 dB values like a spectrum frame, each in its shortest float form.
std::string spectrum_payload(uint64_t seq) {
  std::string out = R"({"mags_db":[)";
  char buf[32];
  for (int i = 0; i < 4096; ++i) {
    float v = -110.0f + 40.0f * std::sin(0.013f * float(i) + float(seq) * 0.1f) + 0.001f * float(i);
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    if (i) out.push_back(',');
    out.append(buf, r.ptr);
  }
  out += R"(],"fft_size":8192,"sample_rate":48000,"seq":)" + std::to_string(seq) + "}";
  return out;
}

void BM_CommandRoundTrip(benchmark::State& state, const char* cmd, const char* args) {
  Server server;
  test::WsClient ws;
  if (ws.connect_as(server.port(), "main", server.core->token) != 101) {
    state.SkipWithError("no socket");
    return;
  }
  int id = 0;
  for (auto _ : state) {
    ws.send_text(std::string(R"({"op":"invoke","id":)") + std::to_string(++id) + R"(,"cmd":")" + cmd +
                 R"(","args":)" + args + "}");
    auto reply = ws.read_text();
    if (!reply) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_CommandRoundTrip, sync_set_tx_level, "set_tx_level", R"({"pct":50})")->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandRoundTrip, async_get_rtty_config, "get_rtty_config", "{}")->UseRealTime();

// Events to one listening window, as fast as the window takes them.
void BM_EventFanout(benchmark::State& state) {
  Server server;
  test::WsClient ws;
  if (ws.connect_as(server.port(), "main", server.core->token) != 101) {
    state.SkipWithError("no socket");
    return;
  }
  ws.send_text(R"({"op":"listen","event":"spectrum","id":1})");
  ws.read_text();
  const std::string payload = spectrum_payload(1);
  auto app = server.core->app();
  const int batch = 64;
  size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) (void)app.emit_json("spectrum", payload);
    for (int i = 0; i < batch; ++i) {
      auto frame = ws.read_text();
      if (!frame) {
        state.SkipWithError("event lost");
        return;
      }
      bytes += frame->size();
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["frame_bytes"] = double(payload.size());
}
BENCHMARK(BM_EventFanout)->UseRealTime();

struct Cpu {
  double user = 0, system = 0;
};
Cpu cpu_seconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return {double(ru.ru_utime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec),
          double(ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_stime.tv_usec)};
}

// The bridge process alone (forked, so the window's reading does not count) emitting 140 spectrum
// frames per second for 3 s to one listening window; counters: CPU in percent of one core, with the
// payload written per frame (serialize=1) or prepared once (serialize=0).
void BM_BridgeCpuAt140FramesPerSecond(benchmark::State& state) {
  const bool serialize = state.range(0) != 0;
  for (auto _ : state) {
    int ready[2], result[2];
    if (pipe(ready) != 0 || pipe(result) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      Server server;
      uint16_t port = server.port();
      (void)!write(ready[1], &port, sizeof port);
      // Wait for the window to listen.
      while (!server.core->hub.has_label("main")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto app = server.core->app();
      const std::string fixed = spectrum_payload(0);
      const Cpu cpu0 = cpu_seconds(RUSAGE_SELF);
      auto t0 = std::chrono::steady_clock::now();
      const int frames = 420;
      for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(1000000LL * i / 140));
        if (serialize) (void)app.emit_json("spectrum", spectrum_payload(uint64_t(i)));
        else (void)app.emit_json("spectrum", fixed);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const Cpu cpu1 = cpu_seconds(RUSAGE_SELF);
      double pct[2] = {100.0 * (cpu1.user - cpu0.user) / wall, 100.0 * (cpu1.system - cpu0.system) / wall};
      (void)!write(result[1], pct, sizeof pct);
      _exit(0);
    }
    uint16_t port = 0;
    (void)!read(ready[0], &port, sizeof port);
    test::WsClient ws;
    ws.connect_as(port, "main", std::string(64, 'a'));
    ws.send_text(R"({"op":"listen","event":"spectrum","id":1})");
    ws.read_text();
    int got = 0;
    while (ws.read_text(std::chrono::seconds(2))) ++got;
    double pct[2] = {-1, -1};
    (void)!read(result[0], pct, sizeof pct);
    int status;
    waitpid(pid, &status, 0);
    state.counters["cpu_pct_of_one_core"] = pct[0] + pct[1];
    state.counters["user_pct"] = pct[0];
    state.counters["system_pct"] = pct[1];
    state.counters["frames_received"] = got;
    for (int fd : {ready[0], ready[1], result[0], result[1]}) close(fd);
  }
}
BENCHMARK(BM_BridgeCpuAt140FramesPerSecond)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
