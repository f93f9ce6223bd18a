// Text commands from the radio: splitting, argument rules, the rig state they set, and the small
// client rules (generic server, restore gate, DIGU restore, decoder mute, live transmission).
#include <gtest/gtest.h>

#include "dsp/tx/tx_modulator.h"
#include "fixture.h"
#include "tci/state.h"
#include "tci/text_handler.h"
#include "tci/text_parse.h"

namespace zuv {
namespace {

using test::EventLog;
using test::Runtime;

// The command name comes back trimmed and in lower case; arguments are trimmed but keep their
// case, because some values are shown as the radio wrote them. A bare name has no arguments, a
// colon with nothing after it gives one empty argument, and a trailing comma adds an empty last
// one. Blank text and lone semicolons give no command at all.
TEST(TciText, SplitFields) {
  EXPECT_FALSE(tci_split_fields(""));
  EXPECT_FALSE(tci_split_fields(" ;;; "));
  auto c = tci_split_fields("  READY ;");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "ready");
  EXPECT_TRUE(c->args.empty());
  auto v = tci_split_fields(" VFO : 0 , 1, 7040000 ,;");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->name, "vfo");
  EXPECT_EQ(v->args.to_vector(), (std::vector<std::string>{"0", "1", "7040000", ""}));
  EXPECT_EQ(v->args.back(), "");
  EXPECT_EQ(tci_split_fields("digl_offset:")->args.to_vector(), std::vector<std::string>{""});
  EXPECT_EQ(tci_split_fields("modulation:0,UsB")->args[1], "UsB");
  EXPECT_EQ(tci_split_fields("digu_offset:0, 1500 ")->args.back(), "1500");
}

// A radio text of millions of commas: the fields are read in place, not copied one by one.
TEST(TciText, ManyFieldsCostOneCopy) {
  // Commas separate fields, so 4,000,000 of them make 4,000,001 fields: all empty except the final
  // "7".
  const std::string flood = "vfo:" + std::string(4'000'000, ',') + "7";
  auto c = tci_split_fields(flood);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->args.size(), 4'000'001u);
  EXPECT_EQ(c->args[0], "");
  EXPECT_EQ(c->args.back(), "7");
  EXPECT_FALSE(tci_arg_u64(*c, 2));
}

TEST(TciText, ArgumentReaders) {
  // The checks below address these fields by position, counted from 0: "+7" is 1, the empty field
  // is 3, "TrUe" is 8 and " 5 " is 18. A value inserted in the middle shifts every later index;
  // append new ones at the end.
  const TciCommand c = *tci_split_fields(
      "x:0,+7,-1,,+,256,18446744073709551615,18446744073709551616,TrUe,1,yes,-2147483648,2147483648,12.5,inf,nan,"
      "1e3,abc, 5 ");
  EXPECT_EQ(tci_arg_int(c, 0), 0);
  EXPECT_EQ(tci_arg_int(c, 1), 7);
  // This reader accepts a leading plus but refuses a minus sign, an empty field, a lone plus, 256
  // and a position past the end.
  EXPECT_FALSE(tci_arg_int(c, 2));
  EXPECT_FALSE(tci_arg_int(c, 3));
  EXPECT_FALSE(tci_arg_int(c, 4));
  EXPECT_FALSE(tci_arg_int(c, 5));
  EXPECT_FALSE(tci_arg_int(c, 99));
  EXPECT_EQ(tci_arg_u64(c, 6), 18446744073709551615ull);
  EXPECT_FALSE(tci_arg_u64(c, 7));
  EXPECT_EQ(tci_arg_bool(c, 8), true);
  EXPECT_EQ(tci_arg_bool(c, 9), true);
  // An unknown word such as "yes" reads as false, whereas a missing argument gives no value, so
  // callers can tell the two apart.
  EXPECT_EQ(tci_arg_bool(c, 10), false);
  EXPECT_FALSE(tci_arg_bool(c, 99));
  EXPECT_EQ(tci_arg_i32(c, 11), INT32_MIN);
  EXPECT_FALSE(tci_arg_i32(c, 12));
  EXPECT_EQ(tci_arg_i32(c, 2), -1);
  EXPECT_EQ(tci_arg_float(c, 13), 12.5f);
  EXPECT_TRUE(std::isinf(*tci_arg_float(c, 14)));
  EXPECT_TRUE(std::isnan(*tci_arg_float(c, 15)));
  EXPECT_EQ(tci_arg_float(c, 16), 1000.0f);
  EXPECT_FALSE(tci_arg_float(c, 17));
  EXPECT_EQ(tci_arg_float(c, 18), 5.0f);  // arguments are read trimmed
  // Halves round away from zero. NaN and values beyond the range need defined results, since a
  // plain cast of them to an integer is undefined in C++.
  EXPECT_EQ(tci_round_to_i32(12.5f), 13);
  EXPECT_EQ(tci_round_to_i32(-12.5f), -13);
  EXPECT_EQ(tci_round_to_i32(NAN), 0);
  EXPECT_EQ(tci_round_to_i32(1e20f), INT32_MAX);
}

TEST(TciText, StatusJsonBeforeAnyConnection) {
  TciClient client(nullptr, nullptr, nullptr);
  EXPECT_EQ(tci_status_json(client.status, client.rig),
            R"([{"kind":"disconnected"},{"freq":0,"mode":"","ptt":false,"filter_lo":null,"filter_hi":null,"agc_mode":null,"agc_gain":null,"digl_offset":null,"digu_offset":null,"dds":null,"tx_enable":null,"vfo_limits":null}])");
  EXPECT_EQ(tci_status_to_json(TciConnected{"ws://x", true}).dump(), R"({"kind":"connected","url":"ws://x","ready":true})");
  EXPECT_EQ(tci_status_to_json(TciError{"boom"}).dump(), R"({"kind":"error","message":"boom"})");
}

class Handler : public ::testing::Test {
 protected:
  EventLog events;  // outlives the runtime's threads, which may still emit while it stops
  Runtime rt;
  TciClient client{events.sink(), nullptr, nullptr};
  // Blocks until the handler has finished, so state and events can be checked right after. The
  // split result is dereferenced unchecked: the text must contain a command.
  void feed(const std::string& text) { rt.run(tci_handle_text(client, *tci_split_fields(text))); }
};

TEST_F(Handler, RigValues) {
  struct Case {
    const char* text;
    bool emits;
  };
  // The cases run in order on one client and their effects add up. The checks after the loop
  // therefore also prove that refused texts, such as the later "vfo_limits:9,9", left the accepted
  // values alone.
  const Case cases[] = {
      {"VFO:0,0,7040000", true},  {"vfo:1,0,14000000", false}, {"vfo:0,1,14000000", false},
      {"dds:0,7050000", true},    {"dds:1,1", false},          {"DIGU_OFFSET:0,5000", true},
      {"digl_offset:-20", true},  {"digl_offset", false},      {"agc_gain:0,-12.5", true},
      {"agc_gain:0,abc", false},  {"trx:0,TRUE,tci", true},    {"trx:0", false},
      {"agc_mode:0,NORMAL", true}, {"rx_filter_band:0,-300,2700", true}, {"rx_filter_band:0,x,2", false},
      {"tx_enable:0,false", true}, {"unknown:1,2", false},
      // The radio's tuning range: two numbers, the lower first; anything else is not a range.
      {"vfo_limits:10000,150000000", true}, {"vfo_limits:10000", false}, {"vfo_limits:9,9", false},
      {"vfo_limits:-1,5", false},
  };
  for (const auto& c : cases) {
    events.clear();
    feed(c.text);
    EXPECT_EQ(events.named("tci:rig").size(), c.emits ? 1u : 0u) << c.text;
  }
  const TciRigState r = tci_rig(client);
  EXPECT_EQ(r.freq, 7040000u);
  EXPECT_EQ(r.dds, 7050000u);
  // Offsets are held within 0 to 4000: 5000 became 4000, and -20 below became 0.
  EXPECT_EQ(r.digu_offset, 4000);
  EXPECT_EQ(r.digl_offset, 0);
  EXPECT_EQ(r.agc_gain, -13);
  EXPECT_TRUE(r.ptt);
  EXPECT_EQ(r.agc_mode, "normal");
  EXPECT_EQ(r.filter_lo, -300);
  EXPECT_EQ(r.filter_hi, 2700);
  EXPECT_EQ(r.tx_enable, false);
  EXPECT_EQ(r.vfo_limits, (std::pair<uint64_t, uint64_t>{10000, 150000000}));
  EXPECT_EQ(tci_rig_to_json(r)["vfo_limits"].dump(), "[10000,150000000]");
  // The offset may come with or without the leading 0 argument; fractions are rounded.
  feed("digu_offset:1500.6");
  EXPECT_EQ(tci_rig(client).digu_offset, 1501);
  feed("modulation:0,UsB");
  EXPECT_EQ(tci_rig(client).mode, "UsB");
}

TEST_F(Handler, ProtocolChoosesDialect) {
  feed("protocol:ExpertSDR3,1.9");
  EXPECT_FALSE(tci_generic_server(client));
  feed("protocol");
  EXPECT_TRUE(tci_generic_server(client));
  feed("protocol:my SunSDR bridge,1");
  EXPECT_FALSE(tci_generic_server(client));
  // "expertsdr" counts only at the start of the name, so "xExpertSDR" is generic, while "sunsdr"
  // counts anywhere, as in "x-sunsdr". Case is ignored for both.
  for (auto n : {"", "xExpertSDR", "SunS", "Thetis"}) EXPECT_TRUE(tci_is_generic_server(n)) << n;
  for (auto n : {"EXPERTSDR2", "expertsdr", "x-sunsdr"}) EXPECT_FALSE(tci_is_generic_server(n)) << n;
}

TEST(TciClientRules, RestoreGateDiguMuteAndLiveTransmission) {
  TciClient client(nullptr, nullptr, nullptr);
  const auto t0 = TciClock::now();
  // Passing the gate closes it for 2000 ms. Refused calls do not extend the wait: those at 1500
  // and 1999 ms leave it due to open at 2000.
  EXPECT_TRUE(tci_restore_gate(client, t0));
  EXPECT_FALSE(tci_restore_gate(client, t0 + std::chrono::milliseconds(1500)));
  EXPECT_FALSE(tci_restore_gate(client, t0 + std::chrono::milliseconds(1999)));
  EXPECT_TRUE(tci_restore_gate(client, t0 + std::chrono::milliseconds(2000)));

  set_digu_restore_value(client, -5);
  EXPECT_EQ(client.digu_restore, 0);
  set_digu_restore_value(client, 5000);
  EXPECT_EQ(client.digu_restore, 4000);
  set_digu_restore_value(client, std::nullopt);
  EXPECT_FALSE(client.digu_restore);

  EXPECT_FALSE(tci_tx_audio_wanted(client, t0));
  client.tx_audio_deadline = t0 + std::chrono::milliseconds(300);
  EXPECT_TRUE(tci_tx_audio_wanted(client, t0 + std::chrono::milliseconds(299)));
  client.tx_audio_always = true;
  EXPECT_TRUE(tci_tx_audio_wanted(client, t0 + std::chrono::seconds(5)));
  client.tx_audio_always = false;
  // The deadline instant itself is already too late: 299 ms was wanted, 300 ms is not. By now the
  // expired deadline has also been dropped.
  EXPECT_FALSE(tci_tx_audio_wanted(client, t0 + std::chrono::milliseconds(300)));
  EXPECT_FALSE(client.tx_audio_deadline);

  EXPECT_FALSE(tci_tx_push(client, "X"));
  EXPECT_FALSE(tci_tx_finish(client));
  client.tx_live = tx_mod_new(45.45f, 2125, 2295, 0, 0);
  // The result says whether the transmission still takes text, not whether any was added, so empty
  // text succeeds.
  EXPECT_TRUE(tci_tx_push(client, ""));
  EXPECT_TRUE(tci_tx_finish(client));
  EXPECT_TRUE(tci_tx_finish(client));
  EXPECT_TRUE(tci_tx_push(client, "AB"));  // finishing, tail not yet started: still taken
  // Set by hand, as no modulator runs here. From this point text is refused, and a caller has to
  // start a new transmission for it.
  client.tx_live->tail_started = true;
  EXPECT_FALSE(tci_tx_push(client, "C"));
}

}  // namespace
}  // namespace zuv
