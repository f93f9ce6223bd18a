// The log commands through the dispatcher: argument errors before any work, replies as JSON text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "test_shell_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using zuv::test::TestShell;

namespace {

// SetUp runs before the test body, so XDG_DATA_HOME already points at the test's own folder when
// the body constructs its TestShell. Setting it later could let the shell work on another data
// folder.
class LogDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    data_home = fs::temp_directory_path() / ("zuv-logipc-" + std::to_string(std::random_device{}()));
    fs::create_directories(data_home);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(data_home); }
  // ArgumentErrorsRunNothing looks here for a log file that must not exist; if this path stopped
  // matching the place where logs are written, that check would pass without proving anything.
  fs::path logs() const { return data_home / "zuv-rtty" / "logs"; }

  fs::path data_home;
};

// Holds no optional fields, and RoundTrip compares the reply with it as a whole, so a reply that
// added a key such as a null `note` would fail.
const json kQso = json::parse(
    R"({"id":"q1","ts":1700000000000,"call":"I2XYZ","freqHz":14085000,"band":"20m","mode":"RTTY",)"
    R"("rstSent":"599","rstRcvd":"599","exchSent":"001","exchRcvd":"015","serialSent":1})");

// The steps share one shell and depend on their order: the id from log_list is used to add, rename
// and delete, and the last call needs that log to be gone.
TEST_F(LogDispatch, RoundTrip) {
  TestShell shell;
  auto list = shell.call("log_list");
  ASSERT_TRUE(list.ok) << list.text;
  std::string id = json::parse(list.text)["active"];
  auto add = shell.call("log_op", {{"id", id}, {"op", {{"op", "add"}, {"qso", kQso}}}});
  ASSERT_TRUE(add.ok) << add.text;
  EXPECT_EQ(add.text, "1");
  // A null id is accepted and opens the active log, the one that has just received the QSO.
  auto open = shell.call("log_open", {{"id", nullptr}});
  ASSERT_TRUE(open.ok) << open.text;
  EXPECT_EQ(json::parse(open.text)["qsos"][0], kQso);
  // A blank name is replaced by a generated one; one log exists already, so the new one becomes
  // "Log 2".
  auto created = shell.call("log_create", {{"name", " "}, {"contestId", "general"}});
  ASSERT_TRUE(created.ok) << created.text;
  EXPECT_EQ(json::parse(created.text)["meta"]["name"], "Log 2");
  EXPECT_EQ(shell.call("log_update_meta", {{"id", id}, {"name", "Renamed"}}).text, "null");
  EXPECT_EQ(shell.call("log_delete", {{"id", id}}).text, "null");
  // Saving to a deleted id must fail rather than create the log again, and the error is plain
  // text, not JSON.
  EXPECT_EQ(shell.call("log_save", {{"id", id}, {"qsos", json::array()}}).text, "no log " + id);
}

TEST_F(LogDispatch, ArgumentErrorsRunNothing) {
  TestShell shell;
  std::string id = json::parse(shell.call("log_list").text)["active"];
  // Eleven values, six nulls and a final 0 make 18 elements; the first 17 are acceptable, so only
  // the length can be refused.
  json qso18 = json::array({"a", 1, "K", 1, "", "", "", "", "", "", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  json float_freq = kQso;
  // Same number as in kQso but held as floating point, so the refusal is about the type, not the
  // value.
  float_freq["freqHz"] = 14085000.0;
  json big_serial = kQso;
  // 4294967296 is 2^32, one above the largest u32.
  big_serial["serialSent"] = 4294967296ull;
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  };
  // qso18 appears twice because its error differs by place: alone it names the 17 expected
  // elements, inside a list it only asks for fewer.
  const Case cases[] = {
      {"log_op", {{"id", id}, {"op", {{"op", "ADD"}, {"qso", kQso}}}},
       "invalid args `op` for command `log_op`: unknown variant `ADD`, expected one of `add`, `remove`, `update`, `clear`"},
      {"log_op", {{"id", id}, {"op", {{"op", "add"}, {"qso", qso18}}}},
       "invalid args `op` for command `log_op`: invalid length 18, expected 17 elements in sequence"},
      {"log_op", {{"id", id}, {"op", {{"op", "add"}, {"qso", float_freq}}}},
       "invalid args `op` for command `log_op`: invalid type: floating point `14085000.0`, expected u64"},
      {"log_op", {{"id", id}, {"op", {{"op", "add"}, {"qso", big_serial}}}},
       "invalid args `op` for command `log_op`: invalid value: integer `4294967296`, expected u32"},
      {"log_op", {{"id", 5}, {"op", {{"op", "clear"}}}},
       "invalid args `id` for command `log_op`: invalid type: integer `5`, expected a string"},
      {"log_save", {{"id", id}, {"qsos", json::array({kQso, qso18})}},
       "invalid args `qsos` for command `log_save`: invalid length 18, expected fewer elements in array"},
      {"log_create", {{"name", "x"}, {"contestId", nullptr}},
       "invalid args `contestId` for command `log_create`: invalid type: null, expected a string"},
      {"log_create", {{"name", "x"}, {"contestId", "general"}, {"qsos", {{"a", 1}}}},
       "invalid args `qsos` for command `log_create`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = shell.call(c.cmd, c.args);
    ASSERT_TRUE(r.handled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error) << c.cmd << " " << c.args.dump();
  }
  EXPECT_FALSE(shell.call("log_create", {{"name", "x"}}).ok);  // contestId is required
  // A key left out gets its own message, unlike a key that is present with a wrong type.
  EXPECT_EQ(shell.call("log_op", {{"id", id}}).text,
            "invalid args `op` for command `log_op`: command log_op missing required key op");
  // Nothing ran: still one log, and its file was never written.
  EXPECT_EQ(json::parse(shell.call("log_list").text)["logs"].size(), 1u);
  EXPECT_FALSE(fs::exists(logs() / (id + ".json")));
}

}  // namespace
