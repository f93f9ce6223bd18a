// The four cluster commands through the dispatcher, on the process's own client.
#include <gtest/gtest.h>

#include "fixture.h"
#include "ipc/test_shell_fixture.h"

namespace zuv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The steps share the process-wide client and must run in this order: off, refused calls, connect,
// send, disconnect. Ending on the opening status shows that the client is left off.
TEST(ClusterCommands, RowsDriveTheProcessClient) {
  TestShell shell;
  EXPECT_EQ(shell.call("cluster_status").text, R"({"connected":false,"text":"Cluster off"})");

  // 70000 is above 65535, the largest 16-bit port, so the call fails while its arguments are
  // decoded.
  auto bad_port = shell.call("cluster_connect", {{"host", "127.0.0.1"}, {"port", 70000}, {"call", "K1AB"}, {"password", ""}});
  EXPECT_FALSE(bad_port.ok);
  EXPECT_TRUE(bad_port.text.starts_with("invalid args `port` for command `cluster_connect`: ")) << bad_port.text;
  // An empty password is accepted further down; only a missing key is an error.
  auto no_password = shell.call("cluster_connect", {{"host", "127.0.0.1"}, {"port", 7300}, {"call", "K1AB"}});
  EXPECT_EQ(no_password.text,
            "invalid args `password` for command `cluster_connect`: command cluster_connect missing required key password");
  auto not_connected = shell.call("cluster_send", {{"text", "sh/dx"}});
  EXPECT_FALSE(not_connected.ok);
  EXPECT_EQ(not_connected.text, "Cluster not connected (Settings -> Cluster)");

  SimProcess sim({"--prompt", "login"}, cluster_sim_path());
  // The call goes in as "k1ab" and must reach the simulator as "K1AB".
  auto connect = shell.call("cluster_connect",
                            {{"host", "127.0.0.1"}, {"port", sim.port()}, {"call", "k1ab"}, {"password", ""}});
  ASSERT_TRUE(connect.ok) << connect.text;
  EXPECT_EQ(connect.text, "null");
  ASSERT_TRUE(sim.wait_prefix("login K1AB"));
  const std::string connected = R"({"connected":true,"text":"Connected to 127.0.0.1:)" + std::to_string(sim.port()) + "\"}";
  // The simulator can see the login before the client's status changes, so this polls.
  ASSERT_TRUE(eventually([&] { return shell.call("cluster_status").text == connected; }));

  auto send = shell.call("cluster_send", {{"text", "sh/dx 30"}});
  ASSERT_TRUE(send.ok) << send.text;
  EXPECT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" sh/dx 30"); }));

  auto bye = shell.call("cluster_disconnect");
  ASSERT_TRUE(bye.ok) << bye.text;
  EXPECT_EQ(bye.text, "null");
  EXPECT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" B"); }));
  // Read once, without polling: the status must already be off when cluster_disconnect returns.
  EXPECT_EQ(shell.call("cluster_status").text, R"({"connected":false,"text":"Cluster off"})");
}

}  // namespace
}  // namespace zuv::test
