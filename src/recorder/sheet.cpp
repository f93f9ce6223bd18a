/*
 * Reads a recording's parameters from JSON and lays them out as the sheet text. read_sheet gives
 * the JSON record reader a table of keys and a callback; the callback gets a field's index,
 * converts the value and stores it in the struct. recorder_sheet_text works from that struct
 * alone, without JSON, and gets the times, rate and scale from its caller.
 */
#include "recorder/sheet.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "json/read.h"
#include "version/version.h"

namespace zuv {

namespace {

// The position in this table is the index that the switch in read_sheet works on, so a key added,
// removed or moved here needs the same change there.
constexpr json::FieldDef kSheetFields[] = {
    {"dial", false},      {"dds", false},      {"mode", false},  {"diglOffset", false},
    {"diguOffset", false}, {"filterLo", false}, {"filterHi", false}, {"mark", false},
    {"space", false},     {"baud", false},     {"reverse", false}, {"split", false},
};

// The argument is one value of a command, so surplus array elements read as an argument would.
const json::RecordRules kSheetRules{true, json::ExtraElements::fewer_elements_in_array};

template <class T>
Status assign(T& field, Result<T> r) {
  if (!r) return Err{r.error()};
  field = std::move(r).value();
  return {};
}

template <class T>
Status assign_opt(std::optional<T>& field, const json::Value& v, Result<T> (*read)(const json::Value&)) {
  auto r = json::read_optional<T>(&v, read);
  if (!r) return Err{r.error()};
  field = std::move(r).value();
  return {};
}

std::string opt_text(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "?"; }

// The sheet's label column: 14 characters, then ": ".
std::string line(std::string_view label, std::string_view value) { return fmt::format("{:<14}: {}", label, value); }

}  // namespace

Result<Sheet> read_sheet(const json::Value& v) {
  Sheet s;
  Status st = json::read_record(v, "struct Sheet", kSheetFields, kSheetRules, [&](size_t f, const json::Value& x) -> Status {
    switch (f) {
      case 0: return assign(s.dial, json::read_u64(x));
      case 1: return assign_opt(s.dds, x, json::read_u64);
      case 2: return assign(s.mode, json::read_string(x));
      case 3: return assign_opt(s.digl_offset, x, json::read_i32);
      case 4: return assign_opt(s.digu_offset, x, json::read_i32);
      case 5: return assign_opt(s.filter_lo, x, json::read_i32);
      case 6: return assign_opt(s.filter_hi, x, json::read_i32);
      case 7: return assign(s.mark, json::read_f64(x));
      case 8: return assign(s.space, json::read_f64(x));
      case 9: return assign(s.baud, json::read_f64(x));
      case 10: return assign(s.reverse, json::read_bool(x));
      // Index 11, the table's last entry, lands here, so every path returns a status.
      default: return assign(s.split, json::read_bool(x));
    }
  });
  // Some fields may already be set when a later one fails; the half-filled sheet is dropped and
  // the error alone goes back.
  if (!st) return Err{st.error()};
  return s;
}

std::string sheet_float(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  // -0.0 compares equal to 0, so the assignment replaces it with positive zero.
  if (v == 0) v = 0;  // no "-0"
  std::array<char, 400> buf;  // the widest fixed form of a double is 309 digits and a sign
  // Without a precision argument to_chars picks the shortest digits that read back exactly.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

std::string recorder_sheet_text(const Sheet& s, std::string_view kind, std::string_view start, double duration_s,
                                std::string_view rate_text, std::string_view scale_text) {
  std::string mode;
  for (char c : s.mode) mode.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  const std::string filter =
      s.filter_lo && s.filter_hi ? fmt::format("{}..{} Hz", *s.filter_lo, *s.filter_hi) : std::string("?");
  // The shift is a distance, so mark 2125 with space 2295 gives 170, and so do the two swapped.
  const std::string rtty = fmt::format("mark {} Hz, space {} Hz, shift {} Hz, {} baud{}", sheet_float(s.mark),
                                       sheet_float(s.space), sheet_float(std::fabs(s.space - s.mark)),
                                       sheet_float(s.baud), s.reverse ? ", REV" : "");
  // Pitch is the midpoint of the tones in whole Hz, halves rounded away from zero: 2125 and 2295
  // give 2210, 2125 and 2210 give 2168.
  const std::string lines[] = {
      fmt::format("ZUV-RTTY {} recording {}", kind, program_version()),
      line("Start UTC", start),
      line("Duration", fmt::format("{:.1f} s", duration_s)),
      line("Sample rate", rate_text),
      line("Center (DDS)", (s.dds ? std::to_string(*s.dds) : std::string("?")) + " Hz"),
      line("VFO A", std::to_string(s.dial) + " Hz"),
      line("Split TX", "-"),
      line("Mode", mode),
      line("Pitch", sheet_float(std::round((s.mark + s.space) * 0.5)) + " Hz"),
      line("Swap IQ", "False"),
      line("Scale", scale_text),
      line("Clipped", "0"),
      line("DIGL offset", opt_text(s.digl_offset) + " Hz"),
      line("DIGU offset", opt_text(s.digu_offset) + " Hz"),
      line("RX filter", filter),
      line("RTTY", rtty),
      line("Layout", s.split ? "SPLIT UP" : "SIMPLEX"),
  };
  std::string out;
  for (const std::string& l : lines) {
    // The first line is never empty, so an empty `out` can only mean that no separator is due yet.
    if (!out.empty()) out += "\r\n";
    out += l;
  }
  return out;
}

}  // namespace zuv
