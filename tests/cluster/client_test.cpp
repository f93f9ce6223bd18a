// The cluster client against the cluster simulator over loopback: login dialogues, lines and
// spots, sending, reconnecting, saying goodbye.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "fixture.h"

namespace zuv::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> received(SimProcess& sim) {
  std::vector<std::string> out;
  for (auto& [ms, text] : sim.received()) out.push_back(text);
  return out;
}

bool has_line(SimProcess& sim, const std::string& line, std::chrono::milliseconds timeout = 10s) {
  return sim.wait_line([&](const std::string& l) { return l == line; }, timeout).has_value();
}

TEST(ClusterClient, LogsInOnALoginPromptWithoutLineFeed) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterRig rig;  // the silence timer is a minute: only the prompt can log in here
  ASSERT_TRUE(rig.connect(sim.port(), "  k1ab "));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  EXPECT_TRUE(wait_line(rig.log, "Hello K1AB, this is SIM-2 in Testland"));
  const std::string port = std::to_string(sim.port());
  EXPECT_EQ(status_texts(rig.log), (std::vector<std::string>{"Connecting to 127.0.0.1:" + port + "\u2026",
                                                          "Connected to 127.0.0.1:" + port}));
  EXPECT_TRUE(cluster_status_snapshot(rig.client).connected);
  // The banner's lines came through, the prompt itself (no line feed) did not.
  const auto lines = line_texts(rig.log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Welcome to the ZUV-RTTY cluster simulator"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "login: "), lines.end());
  EXPECT_EQ(received(sim), std::vector<std::string>{"K1AB"});
}

TEST(ClusterClient, LogsInAfterThreeSecondsOfSilence) {
  SimProcess sim({"--prompt", "none"}, cluster_sim_path());
  ClusterRig rig(ClusterTimings{});  // the program's own timings
  ASSERT_TRUE(rig.connect(sim.port()));
  auto connected = wait_status(rig.log, "Connected to");
  ASSERT_TRUE(connected);
  ASSERT_TRUE(sim.wait_prefix("login K1AB", 15s));
  const auto waited = std::chrono::steady_clock::now() - connected->at;
  EXPECT_GE(waited, 2900ms);
  EXPECT_EQ(received(sim), std::vector<std::string>{"K1AB"});
}

TEST(ClusterClient, ATextSentBeforeTheLoginWaitsForTheCall) {
  SimProcess sim({"--prompt", "none"}, cluster_sim_path());
  ClusterTimings t = quick_timings();
  t.login_delay = std::chrono::milliseconds(1500);
  ClusterRig rig(t);
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(wait_status(rig.log, "Connected to"));
  ASSERT_TRUE(rig.send("sh/dx 30"));  // a cluster would take a first line of "sh/dx 30" as the call
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" sh/dx 30"); }, 15s));
  EXPECT_EQ(received(sim), (std::vector<std::string>{"K1AB", "sh/dx 30"}));
}

TEST(ClusterClient, PasswordOnlyOnItsOwnLaterPrompt) {
  SimProcess sim({"--prompt", "call", "--password", "s3cret pw"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port(), "K1AB", "s3cret pw"));
  ASSERT_TRUE(sim.wait_prefix("password ok"));
  EXPECT_TRUE(wait_line(rig.log, "Hello K1AB, this is SIM-2 in Testland"));
  EXPECT_EQ(received(sim), (std::vector<std::string>{"K1AB", "s3cret pw"}));
  // Neither an event nor a status carries the password.
  for (const auto& e : rig.log.all()) EXPECT_EQ(e.payload.dump().find("s3cret"), std::string::npos) << e.payload.dump();
}

TEST(ClusterClient, PasswordPromptWithoutPasswordIsNotAnswered) {
  SimProcess sim({"--prompt", "login", "--password", "s3cret"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port(), "K1AB", ""));
  ASSERT_TRUE(sim.wait_prefix("rx "));
  // The simulator asks again if anything arrives; give a second line time to come.
  sim.control("send \\r\\npassword: ");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(received(sim), std::vector<std::string>{"K1AB"});
}

TEST(ClusterClient, TelnetBytesAndMixedLineEndings) {
  SimProcess sim({"--prompt", "login", "--iac"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(wait_line(rig.log, "Hello K1AB, this is SIM-2 in Testland"));
  sim.control("send \\xff\\xfd\\x18first\\r\\nsecond\\nthird\\n\\rfou\\x07rth\\r\\n\\xff\\xfb\\x01fifth\\n");
  ASSERT_TRUE(wait_line(rig.log, "fifth"));
  auto lines = line_texts(rig.log);
  auto first = std::find(lines.begin(), lines.end(), "first");
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(std::vector<std::string>(first, lines.end()),
            (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));
}

TEST(ClusterClient, SpotLinesBecomeSpots) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(wait_line(rig.log, "Hello K1AB, this is SIM-2 in Testland"));
  sim.control("spots 6");
  ASSERT_TRUE(rig.log.wait([](const Event& e) { return e.name == "cluster:spot" && e.payload["call"] == "VK2XYZ"; }, 10s));
  auto spots = rig.log.named("cluster:spot");
  ASSERT_EQ(spots.size(), 6u);
  EXPECT_EQ(spots[0].payload.dump(),
            R"({"spotter":"DL1ABC","freq_hz":14080000.0,"call":"K1ABC","comment":"RTTY CQ","utc":"1234"})");
  EXPECT_EQ(spots[2].payload["spotter"], "EA5XX");
  EXPECT_EQ(spots[3].payload["utc"], "1237");
  // Every spot line was shown as a line too, before its spot.
  for (const auto& s : spots) {
    auto all = rig.log.all();
    auto at = std::find_if(all.begin(), all.end(), [&](const Event& e) { return e.name == "cluster:spot" && e.payload == s.payload; });
    ASSERT_NE(at, all.begin());
    EXPECT_EQ(std::prev(at)->name, "cluster:line");
  }
}

TEST(ClusterClient, SendEchoesAndWritesOneLine) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterRig rig;
  EXPECT_EQ(rig.send("sh/dx 30").error(), "Cluster not connected (Settings -> Cluster)");
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(wait_status(rig.log, "Connected to"));
  ASSERT_TRUE(rig.send("sh/dx 30"));
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" sh/dx 30"); }));
  EXPECT_TRUE(wait_line(rig.log, "> sh/dx 30"));
  // A text holding a line break would be two commands: refused, nothing echoed or sent.
  auto injected = rig.send("sh/dx 30\r\nset/password");
  EXPECT_FALSE(injected);
  EXPECT_EQ(injected.error(), "Cluster command holds a line break: send one command per line");
  ASSERT_TRUE(rig.send("who"));
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" who"); }));
  EXPECT_EQ(received(sim), (std::vector<std::string>{"K1AB", "sh/dx 30", "who"}));
  const auto lines = line_texts(rig.log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("> "); }), 2);
  // The same holds for the login texts.
  EXPECT_FALSE(rig.connect(sim.port(), "K1AB\nB"));
  EXPECT_FALSE(rig.connect(sim.port(), "K1AB", "pw\r\nB"));
}

TEST(ClusterClient, ReconnectsAfterTheClusterCloses) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  sim.clear();
  sim.control("close");
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));  // a new connection, logged in again
  const std::string port = std::to_string(sim.port());
  auto statuses = status_texts(rig.log);
  ASSERT_GE(statuses.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(statuses.begin() + 1, statuses.begin() + 5),
            (std::vector<std::string>{"Connected to 127.0.0.1:" + port,
                                      "Cluster closed the connection: trying again in 30 s",
                                      "Connecting to 127.0.0.1:" + port + "\u2026", "Connected to 127.0.0.1:" + port}));
}

TEST(ClusterClient, ConnectFailuresAreRetried) {
  // A port nobody listens on: refused, then tried again.
  uint16_t free_port;
  {
    SimProcess probe({}, cluster_sim_path());
    free_port = probe.port();
  }
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(free_port));
  ASSERT_TRUE(rig.log.wait([](const Event& e) {
    return e.name == "cluster:status" && e.payload["text"] == "Cluster error: Connection refused \u2014 trying again in 30 s";
  }));
  // After the wait it starts again.
  EXPECT_TRUE(eventually([&] { return status_texts(rig.log).size() >= 4; }));
  const auto seen = status_texts(rig.log);
  EXPECT_EQ(seen[2], "Connecting to 127.0.0.1:" + std::to_string(free_port) + "\u2026");
  EXPECT_EQ(seen[3], seen[1]);

  // A name that does not resolve fails the same way (or runs into the time limit where the
  // resolver cannot answer at once).
  rig.log.clear();
  EXPECT_TRUE(rig.connect(7300, "K1AB", "", "no-such-host.invalid"));
  EXPECT_TRUE(rig.log.wait([](const Event& e) {
    return e.name == "cluster:status" && e.payload["text"].get<std::string>().ends_with(" \u2014 trying again in 30 s");
  }, 10s));
}

TEST(ClusterClient, ConnectTimeLimit) {
  // A listener whose queue is full: the system drops further connection requests, so a connect
  // neither succeeds nor fails.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  ClusterTimings t = quick_timings();
  t.connect_limit = std::chrono::milliseconds(500);
  ClusterRig rig(t);
  const uint16_t port = ntohs(addr.sin_port);
  ASSERT_TRUE(rig.connect(port));
  EXPECT_TRUE(wait_status(rig.log, "127.0.0.1:" + std::to_string(port) + " not answering \u2014 trying again in 30 s"));
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST(ClusterClient, SameSettingsKeepTheConnectionOthersRestartItWithoutBye) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port(), "K1AB", "one"));
  ASSERT_TRUE(wait_line(rig.log, kSimPrompt));
  const auto before = rig.log.all().size();
  ASSERT_TRUE(rig.connect(sim.port(), " k1ab", "one"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rig.log.all().size(), before);
  // Only the password changes: a new connection, and the old one gets no "B".
  rig.log.clear();
  sim.clear();
  ASSERT_TRUE(rig.connect(sim.port(), "K1AB", "two"));
  ASSERT_TRUE(sim.wait_prefix("disconnected"));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  EXPECT_EQ(received(sim), std::vector<std::string>{"K1AB"});
  // A two-letter call turns the cluster off.
  rig.log.clear();
  ASSERT_TRUE(rig.connect(sim.port(), "K1"));
  EXPECT_EQ(status_texts(rig.log), std::vector<std::string>{"Cluster off"});
  EXPECT_FALSE(cluster_status_snapshot(rig.client).connected);
}

TEST(ClusterClient, DisconnectSaysByeThenNothingMore) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterRig rig;
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  ASSERT_TRUE(wait_status(rig.log, "Connected to"));
  ASSERT_TRUE(rig.disconnect());
  ASSERT_TRUE(has_line(sim, "disconnected"));
  EXPECT_EQ(received(sim), (std::vector<std::string>{"K1AB", "B"}));
  auto all = rig.log.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().name, "cluster:status");
  EXPECT_EQ(all.back().payload["text"], "Cluster off");
  auto lines = line_texts(rig.log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "> B"), 1);
  // Well past the retry wait: no new connection, no further event.
  const auto count = rig.log.all().size();
  sim.clear();
  std::this_thread::sleep_for(quick_timings().retry_delay + 500ms);
  EXPECT_EQ(rig.log.all().size(), count);
  EXPECT_TRUE(sim.lines().empty());
  EXPECT_EQ(cluster_status_snapshot(rig.client).text, "Cluster off");
  EXPECT_EQ(rig.send("sh/dx").error(), "Cluster not connected (Settings -> Cluster)");
}

TEST(ClusterClient, DisconnectWhileWaitingSendsNothing) {
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterTimings t = quick_timings();
  t.retry_delay = std::chrono::milliseconds(60'000);
  ClusterRig rig(t);
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  sim.control("close");
  ASSERT_TRUE(wait_status(rig.log, "Cluster closed the connection"));
  ASSERT_TRUE(rig.disconnect());
  auto lines = line_texts(rig.log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "> B"), 0);
  EXPECT_EQ(status_texts(rig.log).back(), "Cluster off");
  EXPECT_EQ(received(sim), std::vector<std::string>{"K1AB"});
}

TEST(ClusterClient, AConnectRightAfterADisconnectKeepsTheNewConnection) {
  // Unticking and ticking the Cluster box: the disconnect says "B" and waits for it to go out while
  // the new connection comes up. The windows must end on the new connection's state; neither the
  // old connection's last words nor the disconnect's "Cluster off" may stand over it.
  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  ClusterTimings t = quick_timings();
  t.bye_delay = std::chrono::milliseconds(1000);
  ClusterRig rig(t);
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(wait_line(rig.log, kSimPrompt));
  auto bye = boost::asio::co_spawn(rig.runtime.io(), cluster_disconnect(rig.client, rig.log.sink()),
                                   boost::asio::use_future);
  ASSERT_TRUE(wait_line(rig.log, "> B"));
  rig.log.clear();
  sim.clear();
  ASSERT_TRUE(rig.connect(sim.port()));
  ASSERT_TRUE(bye.get());
  ASSERT_TRUE(wait_status(rig.log, "Connected to"));
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  std::this_thread::sleep_for(300ms);  // room for a late status, should one still come

  const std::string port = std::to_string(sim.port());
  EXPECT_EQ(status_texts(rig.log), (std::vector<std::string>{"Connecting to 127.0.0.1:" + port + "\u2026",
                                                          "Connected to 127.0.0.1:" + port}));
  EXPECT_EQ(cluster_status_snapshot(rig.client).text, "Connected to 127.0.0.1:" + port);
  EXPECT_TRUE(rig.send("sh/dx 3"));
  EXPECT_TRUE(sim.wait_line([](const std::string& l) { return l.starts_with("rx ") && l.ends_with(" sh/dx 3"); }));
}

TEST(ClusterClient, AnOldConnectionClosedAfterTheNewOneCameUpSaysNothingOverIt) {
  // Unticking and ticking the Cluster box with another cluster chosen: the old cluster closes its
  // connection only once the new one is up, while the disconnect still waits for its goodbye. The
  // old connection then runs into the close and tries again; the windows must keep showing the
  // new connection.
  SimProcess old_cluster({"--prompt", "none"}, cluster_sim_path());
  SimProcess new_cluster({"--prompt", "login"}, cluster_sim_path());
  ClusterTimings t = quick_timings();
  t.bye_delay = std::chrono::milliseconds(5000);  // room for all of the below, also on a busy machine
  t.retry_delay = std::chrono::milliseconds(50);
  ClusterRig rig(t);
  ASSERT_TRUE(rig.connect(old_cluster.port()));
  ASSERT_TRUE(wait_status(rig.log, "Connected to"));
  ASSERT_TRUE(old_cluster.wait_prefix("connected"));
  auto bye = boost::asio::co_spawn(rig.runtime.io(), cluster_disconnect(rig.client, rig.log.sink()),
                                   boost::asio::use_future);
  ASSERT_TRUE(wait_line(rig.log, "> B"));
  rig.log.clear();
  ASSERT_TRUE(rig.connect(new_cluster.port()));
  ASSERT_TRUE(wait_status(rig.log, "Connected to"));
  ASSERT_TRUE(new_cluster.wait_prefix("login K1AB"));

  old_cluster.clear();
  old_cluster.control("close");
  // The old connection has run into the close and come back: whatever it would say is said.
  ASSERT_TRUE(old_cluster.wait_prefix("disconnected"));
  ASSERT_TRUE(old_cluster.wait_prefix("connected"));

  const std::string port = std::to_string(new_cluster.port());
  EXPECT_EQ(status_texts(rig.log), (std::vector<std::string>{"Connecting to 127.0.0.1:" + port + "\u2026",
                                                          "Connected to 127.0.0.1:" + port}));
  EXPECT_EQ(cluster_status_snapshot(rig.client).text, "Connected to 127.0.0.1:" + port);
  EXPECT_TRUE(rig.send("sh/dx 3"));
  EXPECT_TRUE(new_cluster.wait_line([](const std::string& l) { return l.starts_with("rx ") && l.ends_with(" sh/dx 3"); }));
  // The goodbye over, nothing of the old connection stands over the new one either.
  ASSERT_TRUE(bye.get());
  EXPECT_EQ(cluster_status_snapshot(rig.client).text, "Connected to 127.0.0.1:" + port);
}

}  // namespace
}  // namespace zuv::test
