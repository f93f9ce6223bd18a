// The page's half of ADIF, written here for the tests and the benchmark: QSOs to ADIF records and
// files (field lengths in UTF-8 bytes, the program's rule), and the importer that reads the
// normalised text (lengths in UTF-16 units) back into QSOs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log_storage/records.h"

namespace zuv::test {

// The length is value.size(), so it counts UTF-8 bytes: "JÖRG" comes out as "<NAME:5>".
// parse_adif_records counts UTF-16 units instead, so this output has to be normalised before it is
// imported.
inline std::string adif_field(std::string_view name, std::string_view value) {
  return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + std::string(value);
}

// The limits form a ladder, so their order matters: 5.3 MHz has to meet the 60m test before "below
// 7.3", or it would come out as 40m. Most limits are looser than the bands themselves; 30 to 50
// MHz, for one, gives "?".
inline std::string band_of(uint64_t hz) {
  const double mhz = double(hz) / 1e6;
  if (hz == 0) return "\xE2\x80\x94";  // "—"
  if (mhz < 2) return "160m";
  if (mhz < 4) return "80m";
  if (mhz >= 5.25 && mhz < 5.45) return "60m";
  if (mhz < 7.3) return "40m";
  if (mhz < 10.5) return "30m";
  if (mhz < 14.5) return "20m";
  if (mhz < 18.5) return "17m";
  if (mhz < 22) return "15m";
  if (mhz < 25.5) return "12m";
  if (mhz < 30) return "10m";
  if (mhz >= 50 && mhz < 54) return "6m";
  if (mhz >= 144 && mhz < 148) return "2m";
  return "?";
}

// Changes a to z only. Bytes of multi-byte UTF-8 characters pass through, so an accented small
// letter stays small.
inline std::string ascii_upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return s;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
inline int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, which puts the leap day last in its year; January and February belong
  // to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080,
  // and the result is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
inline void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates toward zero, so a negative z is first lowered by 146096 to round the era
  // down; doe then stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

// An empty text is not a number here, so adif_record writes no STX or SRX for an empty exchange.
inline bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline std::string without_leading_zeros(std::string_view digits) {
  // Stops before the last digit, so "007" gives "7" and "000" gives "0" rather than an empty text.
  size_t k = 0;
  while (k + 1 < digits.size() && digits[k] == '0') ++k;
  return std::string(digits.substr(k));
}

// One record as the page writes it (no country data, no own call), ending "<EOR>".
inline std::string adif_record(const logs::Qso& q) {
  std::vector<std::string> f;
  // Both divisions round down, so that times before 1970 fall on the right day: ts = -1 gives secs
  // -1, days -1 and sod 86399, which is 23:59:59 on 1969-12-31.
  const int64_t secs = q.ts >= 0 ? q.ts / 1000 : -((-q.ts + 999) / 1000);
  const int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  const int64_t sod = secs - days * 86400;
  int y, m, d;
  civil_from_days(days, y, m, d);
  char date[16], time[16], freq[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
  std::snprintf(time, sizeof time, "%02d%02d%02d", int(sod / 3600), int(sod / 60 % 60), int(sod % 60));
  f.push_back(adif_field("CALL", q.call));
  f.push_back(adif_field("QSO_DATE", date));
  f.push_back(adif_field("TIME_ON", time));
  // The placeholders band_of gives for no frequency and for an unknown band are left out of the
  // record.
  if (!q.band.empty() && q.band != "\xE2\x80\x94" && q.band != "?") f.push_back(adif_field("BAND", ascii_upper(q.band)));
  if (q.freqHz != 0) {
    // Integer arithmetic keeps every hertz: 14085000 becomes "14.085000". The six-digit padding is
    // needed, or 7045123 would lose the zero after its point.
    std::snprintf(freq, sizeof freq, "%llu.%06llu", (unsigned long long)(q.freqHz / 1000000),
                  (unsigned long long)(q.freqHz % 1000000));
    f.push_back(adif_field("FREQ", freq));
  }
  f.push_back(adif_field("MODE", "RTTY"));
  if (!q.rstSent.empty()) f.push_back(adif_field("RST_SENT", q.rstSent));
  if (!q.rstRcvd.empty()) f.push_back(adif_field("RST_RCVD", q.rstRcvd));
  if (q.name && !q.name->empty()) f.push_back(adif_field("NAME", *q.name));
  if (q.qth && !q.qth->empty()) f.push_back(adif_field("QTH", *q.qth));
  if (q.grid && !q.grid->empty()) f.push_back(adif_field("GRIDSQUARE", *q.grid));
  if (!q.exchSent.empty()) f.push_back(adif_field("STX_STRING", q.exchSent));
  // STX is added only when the exchange is purely digits. "007" gives STX_STRING "007" and STX
  // "7", so the text form keeps the zeros that the number drops.
  if (all_digits(q.exchSent)) f.push_back(adif_field("STX", without_leading_zeros(q.exchSent)));
  if (!q.exchRcvd.empty()) f.push_back(adif_field("SRX_STRING", q.exchRcvd));
  if (all_digits(q.exchRcvd)) f.push_back(adif_field("SRX", without_leading_zeros(q.exchRcvd)));
  if (q.note && !q.note->empty()) f.push_back(adif_field("COMMENT", *q.note));
  std::string out;
  for (const std::string& s : f) out += s + " ";
  return out + "<EOR>";
}

// The creation time is a constant, so equal QSOs give equal text on every run.
inline std::string adif_file_text(const std::vector<logs::Qso>& qsos) {
  std::string out =
      "ADIF export from ZUV-RTTY\n<ADIF_VER:5>3.1.4\n<PROGRAMID:8>ZUV-RTTY\n"
      "<CREATED_TIMESTAMP:15>20240305 170809\n<EOH>\n\n";
  for (const logs::Qso& q : qsos) out += adif_record(q) + "\n";
  return out;
}

// ---- The importer: normalised text to records to QSOs ------------------------------------------
struct AdifRecord {
  std::vector<std::pair<std::string, std::string>> fields;  // in order of first appearance
  // Tells a missing field (nullptr) from an empty one. The pointer goes into the record's own
  // vector, so a later set() that adds a field can leave it dangling.
  const std::string* get(std::string_view name) const {
    for (const auto& [k, v] : fields)
      if (k == name) return &v;
    return nullptr;
  }
  // A repeated field takes the last value but keeps its first position.
  void set(std::string name, std::string value) {
    for (auto& [k, v] : fields)
      if (k == name) {
        v = std::move(value);
        return;
      }
    fields.emplace_back(std::move(name), std::move(value));
  }
};

// Bytes of the first `units` UTF-16 code units of s from byte `at` on.
inline size_t utf16_prefix_bytes(std::string_view s, size_t at, uint64_t units) {
  size_t i = at;
  while (units > 0 && i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A four-byte character is two UTF-16 units. When only one unit is left, the min brings the
    // count to 0 instead of wrapping, and the character is still taken whole.
    units -= std::min<uint64_t>(units, len == 4 ? 2 : 1);
    i += len;
  }
  // A character cut off by the end of the text can push i past it; the clamp keeps the count
  // inside s.
  return std::min(i, s.size()) - at;
}

// Works in two passes: the first finds the end of the header, the second collects tags into the
// current record until "<EOR>". A text without "<EOH>" is scanned from its first byte, so header
// fields then become fields of the first record.
inline std::vector<AdifRecord> parse_adif_records(std::string_view text) {
  std::vector<AdifRecord> out;
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  size_t pos = 0;
  for (size_t i = 0; i + 5 <= text.size(); ++i)
    if (ascii_upper(std::string(text.substr(i, 5))) == "<EOH>") {
      pos = i + 5;
      break;
    }
  AdifRecord cur;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    size_t i = pos + 1;
    const size_t nb = i;
    while (i < text.size() && name_char(text[i])) ++i;
    std::string name = ascii_upper(std::string(text.substr(nb, i - nb)));
    std::optional<uint64_t> len;
    bool ok = !name.empty() && i < text.size();
    if (ok && text[i] == ':') {
      size_t d = ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      ok = i > d;
      // strtoull yields the largest value when the digits overflow, and utf16_prefix_bytes stops
      // at the end of the text, so an oversized length just takes what remains.
      if (ok) len = std::strtoull(std::string(text.substr(d, i - d)).c_str(), nullptr, 10);
      if (ok && i + 1 < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[i + 1]))) i += 2;
    }
    if (!ok || i >= text.size() || text[i] != '>') {
      // Moves past the "<" alone, so that a real tag inside the rejected stretch is still found,
      // as in "<<CALL:2>K1".
      ++pos;
      continue;
    }
    pos = i + 1;
    if (name == "EOR") {
      // An "<EOR>" with no fields before it adds no record.
      if (!cur.fields.empty()) out.push_back(std::move(cur));
      cur = {};
      continue;
    }
    if (!len) continue;
    const size_t n = utf16_prefix_bytes(text, pos, *len);
    cur.set(name, std::string(text.substr(pos, n)));
    // Jumps over the value so that its contents are never read as tags: a note "see <EOR> in a
    // note" stays whole and does not end the record.
    pos += n;
  }
  // A last record without its "<EOR>" is kept too.
  if (!cur.fields.empty()) out.push_back(std::move(cur));
  return out;
}

inline std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Gives milliseconds since 1970, reading the fields as UTC. A missing or empty time means midnight
// and a short one is padded with zeros, so "1710" is 17:10:00. "20240305" with "170809" gives
// 1709658489000. The digit and length checks come before std::stoi, which would throw on text
// without a number.
inline std::optional<int64_t> adif_date_time(const std::string* date, const std::string* time) {
  if (!date) return std::nullopt;
  const std::string dt = trim(*date);
  std::string tm = (!time || time->empty()) ? "0000" : trim(*time);
  while (tm.size() < 6) tm += '0';
  if (dt.size() != 8 || !all_digits(dt) || tm.size() != 6 || !all_digits(tm)) return std::nullopt;
  const int64_t days = days_from_civil(std::stoi(dt.substr(0, 4)), std::stoi(dt.substr(4, 2)), std::stoi(dt.substr(6, 2)));
  const int64_t secs = days * 86400 + std::stoi(tm.substr(0, 2)) * 3600 + std::stoi(tm.substr(2, 2)) * 60 +
                       std::stoi(tm.substr(4, 2));
  return secs * 1000;
}

// The QSOs are in time order; skipped counts the records left out for want of a call or a usable
// date and time.
struct Imported {
  std::vector<logs::Qso> qsos;
  size_t skipped = 0;
};

inline Imported import_adif(std::string_view normalised) {
  Imported out;
  auto present = [](const std::string* v) { return v && !v->empty(); };
  for (const AdifRecord& r : parse_adif_records(normalised)) {
    const std::string* call = r.get("CALL");
    auto ts = adif_date_time(r.get("QSO_DATE"), r.get("TIME_ON"));
    if (!call || trim(*call).empty() || !ts) {
      ++out.skipped;
      continue;
    }
    logs::Qso q;
    q.id = "imported";
    q.ts = *ts;
    q.call = ascii_upper(trim(*call));
    // Rounds instead of truncating, because a decimal such as 14.085 has no exact double and could
    // end 1 Hz low. Text that is no number gives 0, and the BAND field then decides below.
    if (const std::string* f = r.get("FREQ")) q.freqHz = uint64_t(std::llround(std::strtod(f->c_str(), nullptr) * 1e6));
    // A frequency outranks the BAND field, so the band written in the file counts only when freqHz
    // is 0.
    q.band = q.freqHz ? band_of(q.freqHz) : (present(r.get("BAND")) ? trim(*r.get("BAND")) : "\xE2\x80\x94");
    q.mode = present(r.get("MODE")) ? ascii_upper(trim(*r.get("MODE"))) : "RTTY";
    q.rstSent = present(r.get("RST_SENT")) ? trim(*r.get("RST_SENT")) : "599";
    q.rstRcvd = present(r.get("RST_RCVD")) ? trim(*r.get("RST_RCVD")) : "599";
    // STX_STRING comes first because it keeps leading zeros; STX is the fallback.
    q.exchSent = trim(present(r.get("STX_STRING")) ? *r.get("STX_STRING") : present(r.get("STX")) ? *r.get("STX") : "");
    q.exchRcvd = present(r.get("SRX_STRING")) ? trim(*r.get("SRX_STRING")) : "";
    const std::string* serial = nullptr;
    for (const auto& [k, v] : r.fields)
      if (k.starts_with("APP_") && k.ends_with("_SERIAL") && k.size() > 10) {
        serial = &v;
        break;
      }
    if (!present(serial)) serial = r.get("STX");
    if (serial) {
      const long long n = std::strtoll(serial->c_str(), nullptr, 10);
      // 0 marks a serial still to be assigned; numbers that are negative or do not fit 32 bits end
      // up there as well.
      q.serialSent = n > 0 && n <= 0xFFFFFFFFll ? uint32_t(n) : 0;
    }
    // A missing or blank field becomes nullopt, never an empty string.
    auto opt = [&](const char* key, bool upper) -> std::optional<std::string> {
      const std::string* v = r.get(key);
      if (!v || trim(*v).empty()) return std::nullopt;
      return upper ? ascii_upper(trim(*v)) : trim(*v);
    };
    q.note = opt("COMMENT", false);
    q.name = opt("NAME", true);
    q.qth = opt("QTH", true);
    q.grid = opt("GRIDSQUARE", true);
    out.qsos.push_back(std::move(q));
  }
  // Stable, so QSOs of the same second keep the file's order. Sorting comes before the numbering
  // below, which hands out serials in time order.
  std::stable_sort(out.qsos.begin(), out.qsos.end(), [](const logs::Qso& a, const logs::Qso& b) { return a.ts < b.ts; });
  // Missing serials continue after the highest one present: 0, 5, 0 becomes 6, 5, 7. With none
  // present they start at 1.
  uint32_t next = 1;
  for (const logs::Qso& q : out.qsos) next = std::max(next, q.serialSent + 1);
  for (logs::Qso& q : out.qsos)
    if (q.serialSent == 0) q.serialSent = next++;
  return out;
}

// A log of n QSOs with names, places, notes and exchanges in many scripts (accents, Cyrillic,
// Greek, CJK, a smiley outside the Basic Multilingual Plane), in time order, whole seconds.
inline std::vector<logs::Qso> sample_log(size_t n) {
  // Names and places are already in capitals because import_adif raises ASCII letters; in mixed
  // case they would not come back unchanged.
  static const char* const kNames[] = {"J\xC3\x96RG", "JOS\xC3\x89", "\xC5\x81UKASZ", "\xD0\x98\xD0\x92\xD0\x90\xD0\x9D",
                                       "\xCE\x94\xCE\x97\xCE\x9C\xCE\x97\xCE\xA4\xCE\xA1\xCE\x97\xCE\xA3",
                                       "\xE6\x9D\x8E \xE5\x8D\x8E", "\xF0\x9F\x98\x80 SMILEY", "O'NEIL", "BJ\xC3\x98RN"};
  static const char* const kQths[] = {"M\xC3\x9CNCHEN", "K\xC3\x96LN", "S\xC3\x83O PAULO", "\xE6\x9D\xB1\xE4\xBA\xAC"};
  // Two of the notes contain "<" and ">", one of them a whole "<EOR>", so a reader that scans
  // values for tags breaks on them.
  static const char* const kNotes[] = {"caff\xC3\xA8 \xE2\x82\xAC 5", "see <EOR> in a note", "\xF0\x9F\x93\xBB QRM",
                                       "tnx fer QSO \xE2\x80\x94 73", "a<b>c"};
  static const uint64_t kFreqs[] = {14085000, 7045123, 21085500, 3585000, 28085250, 1838000, 50300000};
  std::vector<logs::Qso> out;
  out.reserve(n);
  // Everything derives from i, so the same n always gives the same log.
  for (size_t i = 0; i < n; ++i) {
    logs::Qso q;
    q.id = "q" + std::to_string(i);
    // Steps of 37 seconds from 2024-03-05 17:08:09 UTC; whole seconds, because TIME_ON carries
    // nothing finer.
    q.ts = 1709658489000 + int64_t(i) * 37000;
    q.call = (i % 5 == 0 ? "DL" : i % 5 == 1 ? "JA" : i % 5 == 2 ? "K" : i % 5 == 3 ? "UA" : "SV") + std::to_string(i % 9 + 1) +
             std::string(1, char('A' + i % 26)) + std::string(1, char('A' + i / 26 % 26)) + (i % 11 == 0 ? "/P" : "");
    q.freqHz = kFreqs[i % 7] + i % 1000;
    q.band = band_of(q.freqHz);
    q.mode = "RTTY";
    q.rstSent = "599";
    q.rstRcvd = i % 3 ? "599" : "579";
    char serial[16];
    // Padded to three digits, so i = 6 sends "007" while serialSent is 7; the importer gets that
    // number back from STX.
    std::snprintf(serial, sizeof serial, "%03zu", i + 1);
    q.exchSent = serial;
    // Cycles through no exchange, a plain number, a Latin accent and Cyrillic, so that SRX appears
    // in only some records.
    q.exchRcvd = i % 4 == 0 ? "" : i % 4 == 1 ? std::to_string(i % 40 + 1) : i % 4 == 2 ? "14 \xC3\x96" : "599 \xD0\x9C\xD0\x9E";
    q.serialSent = uint32_t(i + 1);
    q.name = kNames[i % 9];
    if (i % 2) q.qth = kQths[i % 4];
    if (i % 3 == 0) q.grid = "JN45";
    if (i % 7 != 6) q.note = kNotes[i % 5];
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace zuv::test
