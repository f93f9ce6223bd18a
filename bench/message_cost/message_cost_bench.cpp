// What one message from a page costs the real program: its peak resident memory, the time to the
// answer (the page's side included) and the program's own CPU time, for the import of a whole log (page -> log_create -> stored) and for messages made
// to cost many times their length. Each case runs in a program of its own, started headless with
// its address space capped (ZUV_BENCH_MEMORY_CAP_MB over what it has at start, default 2500), so
// that a build whose limits do not hold reports "no answer" instead of taking the machine.
// ZUV_BENCH_PROGRAM names another build of the program to measure (an older one, to compare).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_helpers.h"
#include "program.h"
#include "ws_client.h"

namespace {

using namespace zuv::test;
using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1 << 20;

ProgramOptions options() {
  ProgramOptions o;
  if (const char* p = std::getenv("ZUV_BENCH_PROGRAM")) o.program = p;
  return o;
}

size_t memory_cap() {
  const char* mb = std::getenv("ZUV_BENCH_MEMORY_CAP_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 2500) << 20;
}

// A program to measure, its window connected.
struct Measured {
  Program program{options()};
  WsClient window;
  size_t resident_at_start = 0;
  double cpu_at_start = 0;
  bool ready = false;

  Measured() {
    if (program.port() == 0 || window.connect_as(program.port(), "main", program.token()) != 101) return;
    resident_at_start = program.resident_bytes();
    cpu_at_start = program.cpu_seconds();
    ready = program.limit_memory(memory_cap());
  }
  void report(benchmark::State& state, double seconds, bool answered) {
    state.counters["peak_MB"] = double(program.peak_resident_bytes()) / kMiB;
    state.counters["at_start_MB"] = double(resident_at_start) / kMiB;
    state.counters["seconds"] = seconds;
    state.counters["program_cpu_s"] = program.cpu_seconds() - cpu_at_start;
    state.counters["answered"] = answered ? 1 : 0;
  }
};

// A random version-4 UUID, as the page makes a QSO's id.
std::string uuid(std::mt19937_64& rng) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    int v = int(rng() & 15);
    if (i == 12) v = 4;
    if (i == 16) v = 8 | (v & 3);
    out += hex[v];
  }
  return out;
}

// n QSOs of a contest log as the page's ADIF import sends them in log_create (about 200 bytes each).
std::string page_import_qsos(size_t n) {
  static const char* names[] = {"JÖRG", "JOSÉ", "ŁUKASZ", "ИВАН", "ΔΗΜΗΤΡΗΣ", "李 华", "😀 SMILEY", "O'NEIL", "BJØRN"};
  std::mt19937_64 rng(38);
  std::string out = "[";
  out.reserve(n * 210);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    nlohmann::json q = {{"id", uuid(rng)},
                        {"ts", 1709596800000 + int64_t(i) * 7000},
                        {"call", "K" + std::to_string(i % 10) + char('A' + i % 26) + char('A' + (i / 26) % 26) +
                                     std::to_string(i % 7)},
                        {"freqHz", 14080000 + i % 1000},
                        {"band", "20m"},
                        {"mode", i % 5 ? "RTTY" : "CW"},
                        {"rstSent", "599"},
                        {"rstRcvd", "599"},
                        {"exchSent", std::to_string(1000 + i).substr(1)},
                        {"exchRcvd", std::to_string(i % 40 + 1) + " NY"},
                        {"serialSent", i + 1}};
    if (i % 3 == 0) q["note"] = "tnx 📻";
    q["name"] = names[i % 9];
    out += q.dump();
  }
  out += ']';
  return out;
}

// Waits for the reply to `id` among whatever the window gets.
bool wait_for_reply(WsClient& ws, const std::string& id, std::string* text = nullptr) {
  for (;;) {
    auto frame = ws.read_text(std::chrono::seconds(300));
    if (!frame) return false;
    if (frame->rfind(R"({"op":"reply","id":)" + id + ",", 0) == 0) {
      if (text) *text = std::move(*frame);
      return true;
    }
  }
}

void BM_LogImport(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  const std::string qsos = page_import_qsos(count);
  for (auto _ : state) {
    Measured m;
    if (!m.ready) return state.SkipWithError("the program did not start");
    const auto t0 = Clock::now();
    m.window.send_text(log_create_message(1, "Imported", qsos));
    std::string reply;
    bool answered = wait_for_reply(m.window, "1", &reply) && reply.find(R"("ok":{"meta":)") != std::string::npos;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    m.report(state, seconds, answered);
    nlohmann::json list = invoke(m.window, 2, "log_list", nlohmann::json::object());
    state.counters["stored_qsos"] = answered && list.contains("ok") ? list["ok"]["logs"].back().value("count", 0) : 0;
    state.counters["message_MiB"] = double(qsos.size()) / kMiB;
  }
}
BENCHMARK(BM_LogImport)->Arg(250000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Messages made to cost many times their length, one at a time.
void BM_CostlyMessage(benchmark::State& state, std::string message) {
  for (auto _ : state) {
    Measured m;
    if (!m.ready) return state.SkipWithError("the program did not start");
    m.window.send_text(R"({"op":"listen","event":"zuv:big","id":1})");
    wait_for_reply(m.window, "1");
    const auto t0 = Clock::now();
    m.window.send_text(message);
    bool answered = wait_for_reply(m.window, "2");
    m.report(state, std::chrono::duration<double>(Clock::now() - t0).count(), answered);
    state.counters["message_MiB"] = double(message.size()) / kMiB;
  }
}
BENCHMARK_CAPTURE(BM_CostlyMessage, emit_20M_empty_objects,
                  R"({"op":"emit","event":"zuv:big","id":2,"payload":[)" + repeated("{}", 20'000'000) + "]}")
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CostlyMessage, invoke_10M_large_numbers,
                  R"({"op":"invoke","cmd":"set_own_calls","id":2,"args":{"calls":[)" + repeated("1e308", 10'000'000) + "]}}")
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Four windows sending 15 MB each at once.
void BM_FourWindowsAtOnce(benchmark::State& state) {
  const std::string message = R"({"op":"emit","event":"zuv:big","id":2,"payload":[)" + repeated("{}", 5'000'000) + "]}";
  for (auto _ : state) {
    Measured m;
    if (!m.ready) return state.SkipWithError("the program did not start");
    std::vector<std::unique_ptr<WsClient>> four;
    for (int i = 0; i < 4; ++i) {
      four.push_back(std::make_unique<WsClient>());
      four.back()->connect_as(m.program.port(), "log", m.program.token());
      four.back()->send_text(R"({"op":"listen","event":"zuv:big","id":1})");
      wait_for_reply(*four.back(), "1");
    }
    const auto t0 = Clock::now();
    std::vector<std::thread> senders;
    for (auto& w : four) senders.emplace_back([&w, &message] { w->send_text(message); });
    for (auto& t : senders) t.join();
    int answered = 0;
    for (auto& w : four) answered += wait_for_reply(*w, "2") ? 1 : 0;
    m.report(state, std::chrono::duration<double>(Clock::now() - t0).count(), answered == 4);
    state.counters["message_MiB"] = double(message.size()) / kMiB;
  }
}
BENCHMARK(BM_FourWindowsAtOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
