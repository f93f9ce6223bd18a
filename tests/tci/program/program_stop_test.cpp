// The program's stop with a radio attached: SIGTERM (the road of the main window's destruction)
// deletes the spots the program placed, gives back the DIGU offset, waits for the radio to take
// the texts and exits with code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../../shell/program.h"
#include "../../shell/ws_client.h"
#include "../sim_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zuv::test::Program;
using zuv::test::SimProcess;
using zuv::test::WsClient;

struct Bridge {
  WsClient ws;
  int next_id = 1;
  // Invokes a command and answers its reply object ("ok" or "err").
  json invoke(const std::string& cmd, json args = json::object()) {
    const int id = next_id++;
    ws.send_text(json{{"op", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
      auto text = ws.read_text(10s);
      if (!text) return json{{"err", "no reply"}};
      json m = json::parse(*text, nullptr, false);
      if (m.is_object() && m.value("op", "") == "reply" && m.value("id", -1) == id) return m;
    }
  }
};

bool has(SimProcess& sim, const std::string& text) {
  return sim.wait_line([&](const std::string& l) { return l.rfind("rx ", 0) == 0 && l.ends_with(" " + text); }, 5s)
      .has_value();
}

// The program with its main window's connection, attached to the simulator.
class ProgramStop : public ::testing::Test {
 protected:
  SimProcess sim;
  Program program;
  Bridge bridge;

  void SetUp() override {
    ASSERT_EQ(bridge.ws.connect_as(program.port(), "main", program.token()), 101);
    EXPECT_TRUE(bridge.invoke("tci_connect", {{"url", sim.url()}})["ok"].is_null());
    ASSERT_TRUE(has(sim, "modulation:0,digl;"));  // the ready sequence has run
  }
};

TEST_F(ProgramStop, SpotsAndDiguGoBackToTheRadioBeforeTheExit) {
  for (auto call : {"AA1A", "BB2B", "CC3C"}) {
    auto r = bridge.invoke("radio_spot", {{"owner", "main"}, {"call", call}, {"hz", 7040000}, {"color", 1}, {"text", "x"}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
  }
  ASSERT_TRUE(bridge.invoke("set_digu_restore", {{"value", 1500}}).contains("ok"));
  ASSERT_TRUE(has(sim, "SPOT:CC3C,RTTY,7040000,1,x;"));
  sim.clear();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(program.terminate_and_wait(), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  for (auto t : {"SPOT_DELETE:AA1A;", "SPOT_DELETE:BB2B;", "SPOT_DELETE:CC3C;", "digu_offset:1500;"})
    EXPECT_TRUE(has(sim, t)) << t;
  EXPECT_GE(took, 466ms);
  EXPECT_LT(took, 3s);
  std::ifstream in(program.home() / ".local/share/zuv-rtty/spots_on_radio.txt");
  if (in) {
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "");
  }
}

TEST_F(ProgramStop, ARunningTransmissionIsUnkeyedBeforeTheLinkCloses) {
  // TX ON: the command answers only when the transmission ends, so nobody waits for it here.
  bridge.ws.send_text(json{{"op", "invoke"}, {"id", 99}, {"cmd", "tx_live_start"}, {"args", {{"text", ""}}}}.dump());
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l == "ptt on"; }, 10s));
  EXPECT_EQ(program.terminate_and_wait(), 0);
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l == "disconnected"; }, 5s));
  const auto lines = sim.lines();
  auto at = [&](auto pred) { return std::find_if(lines.begin(), lines.end(), pred) - lines.begin(); };
  const auto keyed = at([](const std::string& l) { return l == "ptt on"; });
  const auto unkey = at([](const std::string& l) { return l.rfind("rx ", 0) == 0 && l.ends_with(" trx:0,false;"); });
  const auto gone = at([](const std::string& l) { return l == "disconnected"; });
  EXPECT_LT(keyed, unkey);
  EXPECT_LT(unkey, gone) << "the link closed before the radio was unkeyed";
}

TEST_F(ProgramStop, NothingToTidyExitsAtOnce) {
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(program.terminate_and_wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
}

}  // namespace
