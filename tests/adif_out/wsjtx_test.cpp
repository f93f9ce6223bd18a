// WSJT-X datagrams byte for byte against the protocol's tables, the QDateTime rule, and the JSON
// readers of the page's records.
#include <gtest/gtest.h>

#include "adif_out/wsjtx.h"
#include "wire.h"

namespace zuv::adif {
namespace {

using test::hex;

// Builds expected datagrams by hand from hex fragments and plain text, then compares them with
// what the sender returns. The payload's path runs through udp_datagram: the wrap name picks a
// record reader, the JSON fills that record, and the record is written as big-endian fields. Date
// values go through qdatetime_write and are read back with the independent WireReader. The
// remaining tests pin the error texts, with line and column, and the pass-through for unlisted
// wrap names. This constant holds what each expected status datagram starts with: magic number,
// schema 3, message type 1 and the counted sender id.
const std::string kHeaderStatus = hex("AD BC CB DA  00 00 00 03  00 00 00 01  00 00 00 08") + "ZUV-RTTY";

TEST(WsjtxDatagram, HeartbeatByteForByte) {
  const std::string want = hex("AD BC CB DA  00 00 00 03  00 00 00 00  00 00 00 08") + "ZUV-RTTY" +
                           hex("00 00 00 03") +            // maximum schema
                           hex("00 00 00 05") + "2.1.9" +  // version
                           hex("00 00 00 00");             // revision
  // Checks the hand-built bytes first, so a slip in the expectation is not mistaken for a sender
  // error: 16 + 8 for the header, 4 for the schema, 4 + 5 for the version, 4 for the revision.
  ASSERT_EQ(want.size(), 41u);
  EXPECT_EQ(wsjtx_heartbeat_datagram("2.1.9"), want);
  // The heartbeat takes nothing from the payload, so even text that is not JSON gives the same
  // bytes.
  EXPECT_EQ(*udp_datagram("ignored", std::string("wsjtx_heartbeat"), "2.1.9"), want);
}

TEST(WsjtxDatagram, StatusByteForByte) {
  // These fields have no key in the JSON record, so both expectations share them. They sit between
  // the DX grid and the transmit message, which is why the message is appended after the tail.
  const std::string fixed_tail = hex("00") +              // TX watchdog
                                 hex("00 00 00 00") +     // sub-mode
                                 hex("00") + hex("00") +  // fast mode, special operation
                                 hex("FF FF FF FF  FF FF FF FF") +  // tolerance, T/R period
                                 hex("00 00 00 08") + "ZUV-RTTY";   // configuration name
  // An empty object: every text empty, numbers 0, flags false.
  const std::string empty = kHeaderStatus + hex("00 00 00 00 00 00 00 00") + hex("00 00 00 00") + hex("00 00 00 00") +
                            hex("00 00 00 00") + hex("00 00 00 00") + hex("00 00 00") + hex("00 00 00 00 00 00 00 00") +
                            hex("00 00 00 00") + hex("00 00 00 00") + hex("00 00 00 00") + fixed_tail + hex("00 00 00 00");
  // Blanks around the object are accepted, and each missing key falls back to its zero or empty
  // value. An empty text is written as count 0, not as the null count FF FF FF FF.
  EXPECT_EQ(*udp_datagram(" {} ", std::string("wsjtx_status"), "2.1.9"), empty);

  const std::string full = kHeaderStatus +
                           hex("00 00 00 00 00 D6 EB 88") +        // dial 14 085 000 Hz
                           hex("00 00 00 04") + "RTTY" +           // mode
                           hex("00 00 00 06") + "DL1ABC" +         // DX call
                           hex("00 00 00 03") + "599" +            // report
                           hex("00 00 00 04") + "RTTY" +           // TX mode
                           hex("01 00 01") +                       // TX enabled, transmitting, decoding
                           hex("00 00 08 4D  00 00 00 AA") +       // RX DF 2125, TX DF 170
                           hex("00 00 00 05") + "I2XYZ" + hex("00 00 00 04") + "JN45" + hex("00 00 00 04") + "JO62" +
                           fixed_tail + hex("00 00 00 11") + "DL1ABC 599 001 \xC3\xA9";  // 17 bytes, 16 letters
  const std::string json =
      R"({"dial_hz":14085000,"mode":"RTTY","dx_call":"DL1ABC","report":"599","tx_mode":"RTTY","tx_enabled":true,)"
      R"("transmitting":false,"decoding":true,"rx_df":2125,"tx_df":170,"de_call":"I2XYZ","de_grid":"JN45",)"
      R"("dx_grid":"JO62","tx_message":"DL1ABC 599 001 é","unknown":[1,{"x":null}]})";
  // The key `unknown`, with its nested array and object, must be skipped whole without disturbing
  // the other fields.
  EXPECT_EQ(*udp_datagram(json, std::string("wsjtx_status"), "2.1.9"), full);
  // The array form in key order reads the same.
  const std::string array =
      R"([14085000,"RTTY","DL1ABC","599","RTTY",true,false,true,2125,170,"I2XYZ","JN45","JO62","DL1ABC 599 001 é"])";
  // Here position replaces the key, so reordering the record's fields would change the meaning of
  // array payloads.
  EXPECT_EQ(*udp_datagram(array, std::string("wsjtx_status"), "2.1.9"), full);
}

// Days must round down, not towards zero, or times before 1970 get a negative remainder. For
// -14182940000 ms the quotient is about -164.15, so the day is 2440588 - 165 = 2440423 and the
// rest is 165 * 86400000 - 14182940000 = 73060000 ms.
TEST(WsjtxDatagram, QDateTimeUsesFloorDivision) {
  struct Case {
    int64_t ms;
    int64_t day;
    uint32_t ms_of_day;
  };
  const Case cases[] = {
      {0, 2440588, 0},                          // 1970-01-01 00:00:00
      {-1, 2440587, 86399999},                  // the last millisecond of 1969
      {-86400000, 2440587, 0},                  // midnight starting 1969-12-31
      {-86400001, 2440586, 86399999},
      {86400000, 2440589, 0},                   // midnight starting 1970-01-02
      {1709596800000, 2460375, 0},              // midnight starting 2024-03-05
      {1709658489000, 2460375, 61689000},       // 2024-03-05 17:08:09
      {-14182940000, 2440423, 73060000},        // 1969-07-20 20:17:40
  };
  for (const Case& c : cases) {
    // The leading byte proves that the writer appends to the buffer instead of replacing it: 1 + 8
    // for the day + 4 for the milliseconds + 1 for the time specification gives 14.
    Bytes out = "x";
    qdatetime_write(out, c.ms);
    ASSERT_EQ(out.size(), 14u);
    test::WireReader r(std::string_view(out).substr(1));
    auto dt = r.datetime();
    EXPECT_EQ(dt.julian_day, c.day) << c.ms;
    EXPECT_EQ(dt.ms_of_day, c.ms_of_day) << c.ms;
    // Qt's value 1 for the time specification means UTC.
    EXPECT_EQ(dt.spec, 1);
  }
}

TEST(WsjtxDatagram, TextsAreCountedInBytes) {
  // One letter, é, takes two bytes in UTF-8, so the count in front of it must be 2.
  const Bytes d = wsjtx_logged_adif_datagram("\xC3\xA9");
  EXPECT_EQ(d, hex("AD BC CB DA  00 00 00 03  00 00 00 0C  00 00 00 08") + "ZUV-RTTY" + hex("00 00 00 02 C3 A9"));
}

TEST(WsjtxRecords, ReadErrorsNameTheFaultAndThePosition) {
  // Folds success and failure into one string, so each case below is a single comparison.
  auto qso = [](std::string_view payload) {
    auto r = udp_datagram(payload, std::string("wsjtx_qso"), "2.1.9");
    return r ? std::string("ok") : r.error();
  };
  auto status = [](std::string_view payload) {
    auto r = udp_datagram(payload, std::string("wsjtx_status"), "2.1.9");
    return r ? std::string("ok") : r.error();
  };
  // Column 24 is the closing quote of the second key: a repeat is refused at the key, before its
  // value is read, even when both values agree.
  EXPECT_EQ(qso(R"({"dx_call":"A","dx_call":"A"})"), "qso: duplicate field `dx_call` at line 1 column 24");
  EXPECT_EQ(qso(R"({"tx_freq_hz":-1})"), "qso: invalid value: integer `-1`, expected u64 at line 1 column 16");
  EXPECT_EQ(qso(R"({"tx_freq_hz":14.5})"), "qso: invalid type: floating point `14.5`, expected u64 at line 1 column 18");
  // Times are signed, unlike the frequency above, so a moment before 1970 is valid.
  EXPECT_EQ(qso(R"({"time_off_ms":-1})"), "ok");
  EXPECT_EQ(qso(R"({"name":null})"), "qso: invalid type: null, expected a string at line 1 column 12");
  EXPECT_EQ(qso(R"("DL1ABC")"), "qso: invalid type: string \"DL1ABC\", expected struct WsjtxQso at line 1 column 8");
  EXPECT_EQ(qso("{} x"), "qso: trailing characters at line 1 column 4");
  // The letter n commits the reader to `null`, so the fault is found at the second letter.
  EXPECT_EQ(qso("not json"), "qso: expected ident at line 1 column 2");
  // Column 50 is where the eighteenth element starts; the seventeen before it fill the record.
  EXPECT_EQ(qso(R"([0,0,"","",0,"","","","","","","","","","","","",""])"),
            "qso: trailing characters at line 1 column 50");
  // An array may stop early; the fields after the third keep their defaults.
  EXPECT_EQ(qso(R"([0,0,"K1XX"])"), "ok");
  // 4294967296 is 2^32, one more than the largest u32.
  EXPECT_EQ(status(R"({"rx_df":4294967296})"),
            "status: invalid value: integer `4294967296`, expected u32 at line 1 column 19");
  EXPECT_EQ(status(R"({"tx_enabled":1})"), "status: invalid type: integer `1`, expected a boolean at line 1 column 15");
  EXPECT_EQ(status(R"({"decoding":null})"), "status: invalid type: null, expected a boolean at line 1 column 16");
  EXPECT_EQ(status("[]"), "ok");
  EXPECT_EQ(status("7"), "status: invalid type: integer `7`, expected struct WsjtxStatus at line 1 column 1");
}

TEST(WsjtxRecords, UnlistedWrapSendsThePayloadUnchanged) {
  // The wrap name must match exactly, including case. With no name, or one not listed, the payload
  // is never parsed, so even broken JSON goes out as it came.
  for (std::optional<std::string> wrap : {std::optional<std::string>(), std::optional<std::string>("WSJTX_QSO"),
                                          std::optional<std::string>("adif"), std::optional<std::string>("")})
    EXPECT_EQ(*udp_datagram("{not json", wrap, "2.1.9"), "{not json");
}

}  // namespace
}  // namespace zuv::adif
