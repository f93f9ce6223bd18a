// The dispatcher: exact names, argument errors before any work, and the process-wide settings.
#include <gtest/gtest.h>

#include "runtime/process_settings.h"
#include "test_shell_fixture.h"

namespace zuv {
namespace {

using nlohmann::json;
using test::TestShell;

// Drives the dispatcher through TestShell::call and compares both the reply text and what the
// command left behind, in process-wide settings or in the shell's managed state. The settings
// outlive a single shell, so several tests seed a known value first, where a leftover could hide a
// store that did or did not happen. Error texts are compared to the letter. After many refused
// calls the state is read again, to show that bad arguments are caught before anything is stored.
TEST(Dispatch, NamesMatchExactlyAndWholly) {
  TestShell shell;
  for (const char* name : {"SET_TX_LEVEL", "set_tx_level ", " set_tx_level", "Set_tx_level", "set_tx_leve",
                           "set", "set_tx_level_and_more_than_twenty", ""}) {
    // The arguments are valid for the real command, so the name alone decides: a change of case, a
    // blank at either end, a missing last letter or extra text must each leave it unhandled.
    auto r = shell.call(name, {{"pct", 50}});
    EXPECT_FALSE(r.handled) << name;
  }
  EXPECT_EQ(shell::unknown_command_error("SET_TX_LEVEL"), "command SET_TX_LEVEL not found");
}

TEST(Dispatch, TxLevelArgumentErrorsNameKeyAndCommandAndChangeNothing) {
  TestShell shell;
  struct Case {
    json pct;
    std::string error;
  };
  // A whole number outside the range is an invalid value, anything else an invalid type.
  // 4294967296 is 2^32, one more than a u32 can hold.
  const Case cases[] = {
      {-1, "invalid args `pct` for command `set_tx_level`: invalid value: integer `-1`, expected u32"},
      {1.5, "invalid args `pct` for command `set_tx_level`: invalid type: floating point `1.5`, expected u32"},
      {4294967296ull,
       "invalid args `pct` for command `set_tx_level`: invalid value: integer `4294967296`, expected u32"},
      {"50", "invalid args `pct` for command `set_tx_level`: invalid type: string \"50\", expected u32"},
      {nullptr, "invalid args `pct` for command `set_tx_level`: invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    // None of the cases carries 42, so a store made by a refused call would show.
    TX_LEVEL_PCT.store(42);
    auto r = shell.call("set_tx_level", {{"pct", c.pct}});
    ASSERT_TRUE(r.handled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error) << c.pct.dump();
    EXPECT_EQ(TX_LEVEL_PCT.load(), 42u);
  }
  // An absent key has its own wording; a null, as in the last case above, is reported as a wrong
  // type.
  auto missing = shell.call("set_tx_level", json::object());
  EXPECT_EQ(missing.text, "invalid args `pct` for command `set_tx_level`: command set_tx_level missing required key pct");
}

TEST(Dispatch, TxLevelAndDelayAreClamped) {
  TestShell shell;
  // Any u32 is accepted and then brought into 1 to 100: 0 becomes 1, and 4294967295, the largest
  // u32, becomes 100.
  const std::pair<uint32_t, uint32_t> levels[] = {{0, 1}, {150, 100}, {37, 37}, {100, 100}, {4294967295u, 100}};
  for (auto [given, stored] : levels) {
    auto r = shell.call("set_tx_level", {{"pct", given}});
    EXPECT_TRUE(r.ok) << r.text;
    // A command with nothing to return still answers with JSON, the text null.
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(TX_LEVEL_PCT.load(), stored) << given;
  }
  // Unlike the level, the delay may be 0; only its upper end is cut, so 1000 becomes 200.
  const std::pair<uint32_t, uint32_t> delays[] = {{1000, 200}, {0, 0}, {200, 200}, {150, 150}};
  for (auto [given, stored] : delays) {
    EXPECT_TRUE(shell.call("set_tx_delay", {{"ms", given}}).ok);
    EXPECT_EQ(TX_DELAY_MS.load(), stored) << given;
  }
}

TEST(Dispatch, WaterfallResolutionHasTwoSteps) {
  TestShell shell;
  // The choice is a threshold, not the nearest size: 16383 still gives 8192, and 16384 is the
  // first value to give the larger step.
  const std::pair<uint32_t, uint64_t> cases[] = {
      {0, 8192}, {8192, 8192}, {12000, 8192}, {16383, 8192}, {16384, 16384}, {32768, 16384}};
  for (auto [given, stored] : cases) {
    // 1 is neither of the two steps, so a call that stored nothing cannot pass on the result of
    // the case before it.
    WF_FFT_SIZE.store(1);
    EXPECT_TRUE(shell.call("set_wf_resolution", {{"fft", given}}).ok);
    EXPECT_EQ(WF_FFT_SIZE.load(), stored) << given;
  }
}

TEST(Dispatch, FkeysNeedBothFlagsOrChangeNeither) {
  TestShell shell;
  // Both start false, so storing the valid global flag before ctrlRow has been checked would show
  // up below.
  FKEYS_GLOBAL.store(false);
  FKEYS_CTRL_ROW.store(false);
  auto r = shell.call("set_fkeys", {{"global", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "invalid args `ctrlRow` for command `set_fkeys`: command set_fkeys missing required key ctrlRow");
  EXPECT_FALSE(FKEYS_GLOBAL.load());
  EXPECT_FALSE(FKEYS_CTRL_ROW.load());

  r = shell.call("set_fkeys", {{"global", true}, {"ctrlRow", "yes"}});
  EXPECT_EQ(r.text, "invalid args `ctrlRow` for command `set_fkeys`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(FKEYS_GLOBAL.load());

  // Before the function-key capture has started nothing is posted; the flags are stored.
  r = shell.call("set_fkeys", {{"global", true}, {"ctrlRow", true}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(FKEYS_GLOBAL.load());
  EXPECT_TRUE(FKEYS_CTRL_ROW.load());
}

TEST(Dispatch, FlagsAreStoredAsGiven) {
  TestShell shell;
  struct Flag {
    const char* cmd;
    const char* key;
    std::atomic<bool>* flag;
  };
  const Flag flags[] = {{"set_dx_filter", "on", &DX_FILTER_ON},
                        {"set_noise_blanker", "on", &NOISE_BLANKER_ON},
                        {"set_auto_notch", "on", &AUTO_NOTCH_ON},
                        {"set_spot_filter", "acceptAll", &SPOT_FILTER_ACCEPT_ALL},
                        {"set_on_air", "on", &ON_AIR}};
  for (const auto& f : flags) {
    // True comes before false, so the second call has to change the flag whatever it held at the
    // start.
    for (bool v : {true, false}) {
      EXPECT_TRUE(shell.call(f.cmd, {{f.key, v}}).ok) << f.cmd;
      EXPECT_EQ(f.flag->load(), v) << f.cmd;
    }
    // Set to true so that a refused call which fell back to false would be noticed. The number 1
    // is not taken as a boolean.
    f.flag->store(true);
    auto bad = shell.call(f.cmd, {{f.key, 1}});
    EXPECT_EQ(bad.text, std::string("invalid args `") + f.key + "` for command `" + f.cmd +
                            "`: invalid type: integer `1`, expected a boolean");
    EXPECT_TRUE(f.flag->load()) << f.cmd;
  }
}

std::vector<std::string> own_calls() {
  // The copy for the caller is made while the shared lock is still held, so the tests compare a
  // list that no writer can change.
  std::shared_lock lock(OWN_CALLS.lock);
  return OWN_CALLS.calls;
}

TEST(Dispatch, OwnCallsAreNormalisedFilteredAndKeptInOrder) {
  TestShell shell;
  // Seven entries go in and five come out. The empty one and "ab" are dropped, "dl/k1abc/p" is
  // reduced to K1ABC, while "x/yz" keeps both parts. Repeats stay, because order and duplicates
  // are preserved.
  auto r = shell.call("set_own_calls", {{"calls", {"  dl/k1abc/p ", "", "ab", "I2XYZ", "\u00a0k1abc\u2003", "x/yz",
                                                   "I2XYZ"}}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(own_calls(), (std::vector<std::string>{"K1ABC", "I2XYZ", "K1ABC", "X/YZ", "I2XYZ"}));

  // One entry of the wrong type refuses the whole list: OK1ABC is not stored, and the five calls
  // from before remain.
  r = shell.call("set_own_calls", {{"calls", {"OK1ABC", 5}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(own_calls().size(), 5u);

  // An empty list is valid and clears the calls.
  EXPECT_TRUE(shell.call("set_own_calls", {{"calls", json::array()}}).ok);
  EXPECT_TRUE(own_calls().empty());
}

TEST(Dispatch, StateNotManaged) {
  // Without the managed state the command is still found, so handled is true and the failure
  // arrives as an error reply.
  TestShell shell(false);
  auto r = shell.call("get_rtty_config");
  ASSERT_TRUE(r.handled);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text,
            "state not managed for field `state` on command `get_rtty_config`. You must call `.manage()` before "
            "using this command");
}

TEST(Dispatch, RttyConfigFreshAndItsErrors) {
  TestShell shell;
  auto fresh = shell.call("get_rtty_config");
  EXPECT_TRUE(fresh.ok);
  // Same numbers in the same key order; 45.45 in its shortest float form.
  EXPECT_EQ(nlohmann::ordered_json::parse(fresh.text),
            nlohmann::ordered_json::parse(
                R"({"mark_hz":2125,"space_hz":2295,"baud":45.45,"tx_mark_hz":2125,"tx_space_hz":2295,"squelch":65,"upper":false})"));
  // The comma in the search text matters: without it, a longer form such as 45.4500008 would match
  // too.
  EXPECT_NE(fresh.text.find("\"baud\":45.45,"), std::string::npos) << fresh.text;
  // Kept to show further down that refused changes do not advance the generation.
  const uint64_t gen = shell.state()->rtty_config->generation.load();

  struct Case {
    const char* cmd;
    json args;
    std::string error;
  };
  // The case with only txSpaceHz reports mark=2125, which shows that a transmit tone left out
  // takes the receive tone before the range check.
  const Case cases[] = {
      {"set_rtty_config", {{"markHz", 50}, {"spaceHz", 2295}, {"baud", 45.45}}, "tones out of range: mark=50 space=2295"},
      {"set_rtty_config", {{"markHz", 2125}, {"spaceHz", 2295}, {"baud", 300.01}}, "baud out of range: 300.01"},
      {"set_rtty_config",
       {{"markHz", 2125}, {"spaceHz", 2295}, {"baud", 45.45}, {"txSpaceHz", 25000}},
       "tx tones out of range: mark=2125 space=25000"},
      {"set_rtty_config", {{"markHz", 2125}, {"baud", 45.45}}, "invalid args `spaceHz` for command `set_rtty_config`: command set_rtty_config missing required key spaceHz"},
      {"set_rtty_squelch", {{"squelch", 100.5}}, "squelch out of range: 100.5"},
      {"set_rtty_squelch", {{"squelch", -1}}, "squelch out of range: -1"},
  };
  for (const auto& c : cases) {
    auto r = shell.call(c.cmd, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
  EXPECT_EQ(shell.state()->rtty_config->generation.load(), gen);
  EXPECT_EQ(shell.call("get_rtty_config").text, fresh.text);

  // A null txMarkHz counts as left out, so both transmit tones follow the new receive tones, 1000
  // and 1170. The squelch is not part of this command and stays at 65.
  EXPECT_TRUE(shell.call("set_rtty_config", {{"markHz", 1000}, {"spaceHz", 1170}, {"baud", 45.45}, {"txMarkHz", nullptr}}).ok);
  EXPECT_EQ(nlohmann::ordered_json::parse(shell.call("get_rtty_config").text),
            nlohmann::ordered_json::parse(
                R"({"mark_hz":1000,"space_hz":1170,"baud":45.45,"tx_mark_hz":1000,"tx_space_hz":1170,"squelch":65,"upper":false})"));
}

TEST(Dispatch, CallStoreCommandsOnTheStarterList) {
  TestShell shell;
  auto status = shell.call("scp_status");
  ASSERT_TRUE(status.ok) << status.text;
  auto st = json::parse(status.text);
  EXPECT_EQ(st["source"], "starter");
  EXPECT_EQ(st["date"], "");
  EXPECT_GT(st["count"].get<uint64_t>(), 0u);

  std::string some_call;
  {
    // The block ends the shared lock before the next command runs, so the test does not hold it
    // while the dispatcher works on the same store.
    std::shared_lock lock(shell.state()->scp->calls_lock);
    some_call = shell.state()->scp->calls.front();
  }
  std::string lower = some_call;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Unicode blanks around the call are trimmed, not only ASCII ones.
  auto found = shell.call("scp_contains_any", {{"calls", {"QQ0QQQ", "\u2003" + lower + "\u00a0"}}});
  ASSERT_TRUE(found.ok) << found.text;
  // The answer is the entry as it was sent, blanks included, but in upper case; trimming serves
  // the lookup only.
  EXPECT_EQ(json::parse(found.text), "\u2003" + some_call + "\u00a0");

  // The query is the start of a stored call, so there is at least one match, and max caps the list
  // at 3.
  auto search = shell.call("scp_search", {{"query", some_call.substr(0, 2)}, {"max", 3}});
  ASSERT_TRUE(search.ok) << search.text;
  auto list = json::parse(search.text);
  EXPECT_LE(list.size(), 3u);
  EXPECT_GE(list.size(), 1u);
  EXPECT_EQ(shell.call("scp_search", {{"query", "K"}, {"max", -1}}).text,
            "invalid args `max` for command `scp_search`: invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

// The password commands are in the table and round-trip a password; without a credential store
// (no session bus here) it is kept for the session only.
TEST(Dispatch, ClusterPasswordRoundTrip) {
  test::TestShell shell;
  // Leaving out the password still gives handled as true, which proves the name is in the table
  // before anything is stored.
  auto missing = shell.call("cluster_password_set", nlohmann::json::object());
  ASSERT_TRUE(missing.handled);
  EXPECT_EQ(missing.text,
            "invalid args `password` for command `cluster_password_set`: "
            "command cluster_password_set missing required key password");
  auto set = shell.call("cluster_password_set", {{"password", "s3cret pw"}});
  ASSERT_TRUE(set.ok) << set.text;
  auto got = shell.call("cluster_password_get");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(nlohmann::json::parse(got.text)["password"], "s3cret pw");
  ASSERT_TRUE(shell.call("cluster_password_set", {{"password", ""}}).ok);
  EXPECT_EQ(nlohmann::json::parse(shell.call("cluster_password_get").text)["password"], "");
}

}  // namespace
}  // namespace zuv
