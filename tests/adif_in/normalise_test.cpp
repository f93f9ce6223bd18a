// The ADIF reader on files as other loggers write them, on broken input, and on the character-set
// rules; each case compares the whole normalised text.
#include <gtest/gtest.h>

#include <string>

#include "adif_in/cp1252.h"
#include "adif_in/normalise.h"

namespace zuv::adif {
namespace {

const std::string kHead = "<EOH>\n";

std::string norm(std::string_view in) { return adif_normalise(in); }

TEST(AdifNormalise, LengthsCountFileBytesAndComeOutInUtf16Units) {
  // Jörg is five bytes of UTF-8 and four UTF-16 units; the smiley four bytes and two units.
  EXPECT_EQ(norm("<NAME:5>J\xC3\xB6rg <EOR>"), kHead + "<NAME:4>J\xC3\xB6rg <EOR>\n");
  EXPECT_EQ(norm("<NAME:4>\xF0\x9F\x98\x80<EOR>"), kHead + "<NAME:2>\xF0\x9F\x98\x80 <EOR>\n");
  // A length that counts characters instead of bytes loses the last letter: lengths count bytes.
  EXPECT_EQ(norm("<NAME:4>J\xC3\xB6rg<EOR>"), kHead + "<NAME:3>J\xC3\xB6r <EOR>\n");
  // A length that ends inside a character takes the whole character.
  EXPECT_EQ(norm("<NAME:2>J\xC3\xB6rg<EOR>"), kHead + "<NAME:2>J\xC3\xB6 <EOR>\n");
  EXPECT_EQ(norm("<NAME:1>\xF0\x9F\x98\x80<EOR>"), kHead + "<NAME:2>\xF0\x9F\x98\x80 <EOR>\n");
}

TEST(AdifNormalise, Windows1252Files) {
  // José with the byte E9 and no multi-byte UTF-8 anywhere: the file is Windows-1252.
  EXPECT_EQ(norm("<NAME:4>Jos\xE9<EOR>"), kHead + "<NAME:4>Jos\xC3\xA9 <EOR>\n");
  // A file from a Windows logger: CRLF, the euro sign (0x80), M\xFCller, a comment with quotes.
  const std::string file =
      "Log export\r\n<ADIF_VER:5>3.1.0\r\n<EOH>\r\n"
      "<CALL:5>DL1AB<NAME:6>M\xFCller<COMMENT:9>\x93" "5 \x80" "ok\x94 \x85<EOR>\r\n";
  EXPECT_EQ(norm(file), kHead +
                            "<CALL:5>DL1AB <NAME:6>M\xC3\xBCller "
                            "<COMMENT:9>\xE2\x80\x9C" "5 \xE2\x82\xAC" "ok\xE2\x80\x9D \xE2\x80\xA6 <EOR>\n");
  // In a Windows-1252 file a value that is valid UTF-8 stays UTF-8, and a length is never
  // stretched over the bytes that follow it.
  EXPECT_EQ(norm("<A:1>\xE9<B:5>J\xC3\xB6rg<C:1>x\xA9\xA9<EOR>"),
            kHead + "<A:1>\xC3\xA9 <B:4>J\xC3\xB6rg <C:1>x <EOR>\n");
}

TEST(AdifNormalise, AStrayByteInAUtf8FileConvertsOnlyItsOwnValue) {
  const std::string file = "<NAME:5>J\xC3\xB6rg <QTH:8>M\xC3\xBCnchen <NOTE:4>caf\xE9 <EOR>";
  EXPECT_EQ(norm(file), kHead + "<NAME:4>J\xC3\xB6rg <QTH:7>M\xC3\xBCnchen <NOTE:4>caf\xC3\xA9 <EOR>\n");
}

TEST(AdifNormalise, UnfinishedCharacterAtTheEndOfTheInput) {
  // UTF-8 file: the unfinished tail of the last value is dropped.
  EXPECT_EQ(norm("<A:2>\xC3\xA9<B:9>ab\xC3"), kHead + "<A:1>\xC3\xA9 <B:2>ab ");
  // Windows-1252 file: the whole value is converted.
  EXPECT_EQ(norm("<B:9>ab\xC3"), kHead + "<B:3>ab\xC3\x83 ");
  // Before the end of the input, in a UTF-8 file (three letters against three stray bytes), a lead
  // byte that ends a value was a Windows-1252 letter (é, É and ô are UTF-8 lead bytes): the letter
  // is kept, not dropped.
  EXPECT_EQ(norm("<A:6>\xC3\xA9\xC3\xA9\xC3\xA9 <B:4>Jos\xE9 <C:3>CI\xC9<D:3>ab\xF4<EOR>"),
            kHead + "<A:3>\xC3\xA9\xC3\xA9\xC3\xA9 <B:4>Jos\xC3\xA9 <C:3>CI\xC3\x89 <D:3>ab\xC3\xB4 <EOR>\n");
  // The same file's mode is UTF-8: a length of 1 that cuts a letter takes it whole.
  EXPECT_EQ(norm("<A:6>\xC3\xA9\xC3\xA9\xC3\xA9 <B:4>Jos\xE9 <C:3>CI\xC9<D:3>ab\xF4<E:1>\xC3\xA9<EOR>"),
            kHead + "<A:3>\xC3\xA9\xC3\xA9\xC3\xA9 <B:4>Jos\xC3\xA9 <C:3>CI\xC3\x89 <D:3>ab\xC3\xB4 <E:1>\xC3\xA9 <EOR>\n");
}

// The file's mode shows in a length of 1 that cuts "é": UTF-8 takes the whole letter, Windows-1252
// reads the first byte as "Ã". One stray byte before everything adds one error to the tail's.
std::string probe(int letters, const std::string& tail) {
  std::string in = "\xBF";
  for (int i = 0; i < letters; ++i) in += "<A:1>\xC3\xA9";
  return norm(in + "<Z:0>" + tail);
}

TEST(AdifNormalise, CharacterSetIsDecidedByCountingErrorsAgainstMultiByteCharacters) {
  struct Case {
    const char* what;
    std::string tail;
    int errors;
  };
  const Case cases[] = {
      {"lone continuation byte", "\x80", 1},
      {"two-byte lead without its second byte", "\xC3x", 1},
      {"three-byte sequence cut after two bytes", "\xE2\x82x", 1},
      {"four-byte sequence cut after three bytes", "\xF0\x9F\x98x", 1},
      {"overlong lead byte", "\xC0\xAF", 2},
      {"F0 80 is no prefix of any character", "\xF0\x80\x80\x80", 4},
      {"surrogate ED A0 80", "\xED\xA0\x80", 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"unfinished at the very end counts each byte", "\xE2\x82", 2},
      {"unfinished four-byte tail", "\xF0\x9F\x98", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(probe(c.errors + 1, c.tail).find("<A:1>\xC3\xA9 "), std::string::npos) << "UTF-8 expected";
    EXPECT_NE(probe(c.errors, c.tail).find("<A:1>\xC3\x83 "), std::string::npos) << "Windows-1252 expected";
  }
}

TEST(AdifNormalise, FilesOfOtherLoggers) {
  // Header with fields of its own, lower-case tags, type letters, records split over lines,
  // junk between records, end-of-record tags in any case and with a length.
  const std::string file =
      "Generated by some logger\n<adif_ver:5>3.1.4 <programid:6>LOGGER\n<eoh>\n"
      "<call:5:s>AB1CD <qso_date:8:d>20240305\n<time_on:6>170809 <band:3>20m\n"
      "<freq:9:n>14.085000 <mode:4>RTTY <eor>\n"
      "-- junk between records --\n"
      "<CALL:4>K1XX\n<QSO_DATE:8>20240305<TIME_ON:4>1710<Eor>\n"
      "<CALL:5>W2ABC <APP_LOGGER_SERIAL:2>17 <EOR:0>";
  EXPECT_EQ(norm(file), kHead +
                            "<CALL:5>AB1CD <QSO_DATE:8>20240305 <TIME_ON:6>170809 <BAND:3>20m "
                            "<FREQ:9>14.085000 <MODE:4>RTTY <EOR>\n"
                            "<CALL:4>K1XX <QSO_DATE:8>20240305 <TIME_ON:4>1710 <EOR>\n"
                            "<CALL:5>W2ABC <APP_LOGGER_SERIAL:2>17 <EOR>\n");
  // Without a header the scan starts at the first byte: header fields become fields.
  EXPECT_EQ(norm("<ADIF_VER:5>3.1.4 <CALL:4>K1XX <EOR>"), kHead + "<ADIF_VER:5>3.1.4 <CALL:4>K1XX <EOR>\n");
  // Only the first end-of-header counts; a value is never scanned for tags.
  EXPECT_EQ(norm("<EOH><COMMENT:11>see <EOR>!!<EOH><EOR>"), kHead + "<COMMENT:11>see <EOR>!! <EOR>\n");
  // A UTF-8 byte-order mark before the header is dropped with it; without a header it is junk.
  EXPECT_EQ(norm("\xEF\xBB\xBF<EOH><CALL:2>K1<EOR>"), kHead + "<CALL:2>K1 <EOR>\n");
}

TEST(AdifNormalise, MalformedInputNeverFailsAndKeepsWhatParses) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;  // after "<EOH>\n"
  };
  const Case cases[] = {
      {"empty input", "", ""},
      {"no tag at all", "just some text\n", ""},
      {"length past the end of the input", "<CALL:99>AB1CD", "<CALL:5>AB1CD "},
      {"negative length", "<CALL:-5>AB1CD<EOR>", "<EOR>\n"},
      {"length beyond 64 bits: a tag without length", "<CALL:99999999999999999999>AB1CD<EOR>", "<EOR>\n"},
      {"largest 64-bit length", "<CALL:18446744073709551615>K1", "<CALL:2>K1 "},
      {"one past the largest 64-bit length", "<CALL:18446744073709551616>K1", ""},
      {"leading zeros", "<CALL:0005>AB1CD", "<CALL:5>AB1CD "},
      {"zero length", "<CALL:0>AB1CD", "<CALL:0> "},
      {"missing >", "<CALL:5 AB1CD <EOR>", "<EOR>\n"},
      {"blank instead of colon", "<CALL 5>AB1CD<EOR>", "<EOR>\n"},
      {"colon without digits", "<CALL:>AB1CD<EOR>", "<EOR>\n"},
      {"empty name", "<:5>AB1CD<EOR>", "<EOR>\n"},
      {"digit after the type letter", "<CALL:5:S1>AB1CD<EOR>", "<EOR>\n"},
      {"empty type", "<CALL:5:>AB1CD", "<CALL:5>AB1CD "},
      {"non-ASCII in the name", "<N\xC3\x84ME:3>abc<EOR>", "<EOR>\n"},
      {"input ends in the name", "<CALL", ""},
      {"input ends in the digits", "<CALL:5", ""},
      {"input ends after the type colon", "<CALL:5:", ""},
      {"input ends in the type letters", "<CALL:5:S", ""},
      {"lone <", "<", ""},
      {"rejected tag resumes after its <", "<<CALL:2>K1<EOR>", "<CALL:2>K1 <EOR>\n"},
      {"tag with no length writes nothing", "<APP_X>junk<CALL:2>K1", "<CALL:2>K1 "},
      {"NUL bytes are data", std::string("<A:3>a\0b<EOR>", 13), std::string("<A:3>a\0b <EOR>\n", 15)},
      {"name in mixed case", "<Call:2>K1", "<CALL:2>K1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(norm(c.in), kHead + c.out);
  }
}

TEST(Cp1252, EveryByteHasOneCharacter) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string out = cp1252_to_string(all);
  // Decode the UTF-8 back into code points.
  std::u32string cps;
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) { cps += b; i += 1; }
    else if (b < 0xE0) { cps += char32_t(((b & 0x1F) << 6) | (out[i + 1] & 0x3F)); i += 2; }
    else { cps += char32_t(((b & 0x0F) << 12) | ((out[i + 1] & 0x3F) << 6) | (out[i + 2] & 0x3F)); i += 3; }
  }
  ASSERT_EQ(cps.size(), 256u);
  const char32_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                             0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  for (int b = 0; b < 256; ++b) {
    const char32_t want = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char32_t(b);
    EXPECT_EQ(cps[b], want) << "byte " << b;
  }
}

}  // namespace
}  // namespace zuv::adif
