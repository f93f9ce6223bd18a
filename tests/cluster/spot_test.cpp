// The spot parser on lines as clusters send them, and on the lines that must not pass.
#include <gtest/gtest.h>

#include "cluster/spot.h"

namespace zuv {
namespace {

struct Case {
  const char* line;
  const char* spotter;
  double freq_hz;
  const char* call;
  const char* comment;
  const char* utc;
};

TEST(ClusterSpot, RealLinesAreTakenApart) {
  const Case cases[] = {
      // DXSpider, with the locator after the time (dropped).
      {"DX de DL1ABC:    14080.0  K1ABC        RTTY CQ                        1234Z JO62", "DL1ABC", 14080000,
       "K1ABC", "RTTY CQ", "1234"},
      // Skimmer spotter with "-#", lower-case line.
      {"dx de n0call-#: 14080.5 x0abc rtty cq 1234z", "N0CALL", 14080500, "X0ABC", "rtty cq", "1234"},
      {"DX de W3LPL-#:   7043.5  JA1XYZ       RTTY 26 dB 45 BPS CQ           1235Z", "W3LPL", 7043500, "JA1XYZ",
       "RTTY 26 dB 45 BPS CQ", "1235"},
      {"DX de N0CALL-2-#: 21080.2 ZS6ABC/P RTTY 1236Z", "N0CALL", 21080200, "ZS6ABC/P", "RTTY", "1236"},
      {"DX de OH2BH:     28080.0  PY2AB/QRP    tnx qso 73                     1238Z", "OH2BH", 28080000,
       "PY2AB/QRP", "tnx qso 73", "1238"},
      // No space after the colon, no comment words; white space instead of the colon.
      {"DX de N0CALL:14080.5 X0ABC 1234Z", "N0CALL", 14080500, "X0ABC", "", "1234"},
      {"DX de N0CALL 14080.5 X0ABC 1234Z", "N0CALL", 14080500, "X0ABC", "", "1234"},
      // Surrounding and inner white space of any kind and amount.
      {"  \tDX de N0CALL:\t 14080.5 \u00A0 X0ABC   cq\u2003 test  1234Z \r", "N0CALL", 14080500, "X0ABC", "cq test",
       "1234"},
      // Two times: the last counts, the first stays in the comment.
      {"DX de N0CALL: 14080.5 X0ABC QSX 1200Z 1234Z FN42", "N0CALL", 14080500, "X0ABC", "QSX 1200Z", "1234"},
      {"DX de N0CALL: 14080.5 X0ABC 9999Z", "N0CALL", 14080500, "X0ABC", "", "9999"},
      // A spotter field of only "-#" is empty; several colons go.
      {"DX de -#: 14080.5 X0ABC 1234Z", "", 14080500, "X0ABC", "", "1234"},
      {"DX de N0CALL::: 14080.5 X0ABC 1234Z", "N0CALL", 14080500, "X0ABC", "", "1234"},
      // Band edges, and the other number forms.
      {"DX de N0CALL: 100 X0ABC 1234Z", "N0CALL", 100000, "X0ABC", "", "1234"},
      {"DX de N0CALL: 10000000 X0ABC 1234Z", "N0CALL", 10000000000.0, "X0ABC", "", "1234"},
      {"DX de N0CALL: 1.4080e4 X0ABC 1234Z", "N0CALL", 14080000, "X0ABC", "", "1234"},
      {"DX de N0CALL: +14080. X0ABC 1234Z", "N0CALL", 14080000, "X0ABC", "", "1234"},
      {"DX de N0CALL/P: 14080.5 X0ABC 1234Z", "N0CALL/P", 14080500, "X0ABC", "", "1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto spot = parse_cluster_spot(c.line);
    ASSERT_TRUE(spot.has_value());
    EXPECT_EQ(spot->spotter, c.spotter);
    EXPECT_DOUBLE_EQ(spot->freq_hz, c.freq_hz);
    EXPECT_EQ(spot->call, c.call);
    EXPECT_EQ(spot->comment, c.comment);
    EXPECT_EQ(spot->utc, c.utc);
  }
}

TEST(ClusterSpot, LinesThatAreNotSpots) {
  const char* lines[] = {
      "",
      "DX de",
      "K1AB de SIM-2  1-Jan-2025 1200Z dxspider >",
      "WWV de W0MU <18>:   SFI=120, A=5, K=1, No Storms -> No Storms",
      // No time, or a time of the wrong shape.
      "DX de N0CALL: 14080.5 X0ABC rtty cq",
      "DX de N0CALL: 14080.5 X0ABC rtty cq 1234",
      "DX de N0CALL: 14080.5 X0ABC rtty cq 12345Z",
      "DX de N0CALL: 14080.5 X0ABC rtty cq 123Z",
      // Frequencies outside 100 kHz to 10 GHz, or not numbers.
      "DX de N0CALL: 99.9 X0ABC 1234Z",
      "DX de N0CALL: 10000000.1 X0ABC 1234Z",
      "DX de N0CALL: -14080 X0ABC 1234Z",
      "DX de N0CALL: nan X0ABC 1234Z",
      "DX de N0CALL: inf X0ABC 1234Z",
      "DX de N0CALL: 1e999 X0ABC 1234Z",
      "DX de N0CALL: 14,080.5 X0ABC 1234Z",
      "DX de N0CALL: 0x3700 X0ABC 1234Z",
      "DX de N0CALL: . X0ABC 1234Z",
      "DX de N0CALL: 14080e X0ABC 1234Z",
      // Calls: too short, or characters outside A-Z, 0-9 and "/".
      "DX de N0CALL: 14080.5 X0 1234Z",
      "DX de N0CALL: 14080.5 X0-ABC 1234Z",
      "DX de N0CALL: 14080.5 X0.ABC 1234Z",
      "DX de N0CALL: 14080.5 X\u00D8ABC 1234Z",
      // Spotters with "." or "_"; an empty spotter field; no frequency after it.
      "DX de N0.CALL: 14080.5 X0ABC 1234Z",
      "DX de N0_CALL: 14080.5 X0ABC 1234Z",
      "DX de : 14080.5 X0ABC 1234Z",
      "DX de N0CALL:14080.5",
      "DX de N0CALL",
      // A space before the colon makes the colon the frequency.
      "DX de N0CALL : 14080.5 X0ABC 1234Z",
      // The prefix is exact: one space each, no tab.
      "DX  de N0CALL: 14080.5 X0ABC 1234Z",
      "DX\tde N0CALL: 14080.5 X0ABC 1234Z",
      "DXde N0CALL: 14080.5 X0ABC 1234Z",
      // Characters of several bytes at the start.
      "\u00C9\u00C9\u00C9\u00C9 de N0CALL: 14080.5 X0ABC 1234Z",
      "D\u00C9 de N0CALL: 14080.5 X0ABC 1234Z",
  };
  for (const char* line : lines) EXPECT_FALSE(parse_cluster_spot(line).has_value()) << line;
}

TEST(ClusterSpot, TimeTokenIsTheLastOfItsShape) {
  std::vector<std::string_view> tokens = {"1200Z", "cq", "1234z", "JO62", "12a4Z"};
  EXPECT_EQ(find_spot_time_token(tokens), 2u);
  EXPECT_EQ(find_spot_time_token({"1234", "12345Z", "Z1234"}), std::nullopt);
}

TEST(ClusterSpot, JsonKeysInOrder) {
  auto spot = parse_cluster_spot("DX de N0CALL-#: 14080.5 X0ABC rtty cq 1234Z");
  ASSERT_TRUE(spot);
  EXPECT_EQ(cluster_spot_json(*spot).dump(),
            R"({"spotter":"N0CALL","freq_hz":14080500.0,"call":"X0ABC","comment":"rtty cq","utc":"1234"})");
}

}  // namespace
}  // namespace zuv
