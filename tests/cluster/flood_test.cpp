// A cluster that floods: 100 000 spot lines, then 32 MiB without a line feed. Memory stays bounded
// and the client keeps answering while it reads.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>

#include "fixture.h"

namespace zuv::test {
namespace {

using namespace std::chrono_literals;

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Counts instead of keeping: the test's own memory must not grow with the flood.
struct Counter {
  std::atomic<std::size_t> lines{0}, spots{0}, longest{0};
  std::atomic<bool> connected{false};
  std::atomic<bool> echoed{false};
  ClusterEventSink sink() {
    return [this](const std::string& name, const nlohmann::ordered_json& payload) {
      if (name == "cluster:spot") {
        ++spots;
      } else if (name == "cluster:line") {
        ++lines;
        const auto& text = payload.get_ref<const std::string&>();
        if (text.size() > longest) longest = text.size();
        if (text == "> who") echoed = true;
      } else if (name == "cluster:status") {
        connected = payload["connected"].get<bool>();
      }
    };
  }
};

TEST(ClusterFlood, MemoryStaysBoundedAndTheClientAnswers) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  Counter count;
  Runtime runtime;
  ClusterClient client(quick_timings());  // aborts its task while the runtime still runs
  ASSERT_TRUE(cluster_connect(client, ClusterRuntime{runtime.io().get_executor(), count.sink()}, "127.0.0.1", sim.port(),
                              "K1AB", ""));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  ASSERT_TRUE(eventually([&] { return count.connected.load(); }, 10s));
  const long rss_before = peak_rss_kib();

  constexpr std::size_t kFlood = 100'000;
  sim.control("flood " + std::to_string(kFlood));
  // While the flood comes in, a command goes out and is echoed.
  ASSERT_TRUE(eventually([&] { return count.spots >= 1000; }, 30s));
  ASSERT_TRUE(cluster_send(client, count.sink(), "who"));
  EXPECT_TRUE(count.echoed);
  EXPECT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" who"); }, 30s));
  ASSERT_TRUE(eventually([&] { return count.spots >= kFlood; }, 60s)) << count.spots;
  EXPECT_EQ(count.spots, kFlood);

  // 32 MiB without a line feed arrive as capped pieces.
  const std::size_t lines_before = count.lines;
  constexpr std::size_t kBlob = 32u << 20;
  sim.control("blob " + std::to_string(kBlob));
  ASSERT_TRUE(sim.wait_prefix("blob done", 60s));
  sim.control("line end");
  ASSERT_TRUE(eventually([&] { return count.lines >= lines_before + kBlob / ClusterLineBuffer::kMaxPendingLine; }, 60s));
  EXPECT_EQ(count.longest, ClusterLineBuffer::kMaxPendingLine);
  EXPECT_TRUE(cluster_status_snapshot(client).connected);

  const long grown_kib = peak_rss_kib() - rss_before;
  EXPECT_LT(grown_kib, 16 * 1024) << "peak memory grew by " << grown_kib << " KiB";
}

}  // namespace
}  // namespace zuv::test
