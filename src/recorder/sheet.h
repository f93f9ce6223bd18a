// `Sheet`: the parameters of a recording that go into its sheet files, read from the `sheet`
// argument of `rec_start`, and the seventeen-line sheet text itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/value.h"

namespace zuv {

struct Sheet {
  uint64_t dial = 0;
  std::optional<uint64_t> dds;
  std::string mode;
  std::optional<int32_t> digl_offset;
  std::optional<int32_t> digu_offset;
  std::optional<int32_t> filter_lo;
  std::optional<int32_t> filter_hi;
  double mark = 0;
  double space = 0;
  double baud = 0;
  bool reverse = false;
  bool split = false;
  bool operator==(const Sheet&) const = default;
};

// The object form (keys `dial`, `dds`, `mode`, `diglOffset`, `diguOffset`, `filterLo`, `filterHi`,
// `mark`, `space`, `baud`, `reverse`, `split`, every one optional, others ignored, a repeated key
// refused) or the array form (up to twelve values in that order). Errors are the reader's texts.
Result<Sheet> read_sheet(const json::Value& v);

// A 64-bit float as the sheet writes it: the shortest decimal that reads back to the same value,
// never with an exponent, without a fraction when whole (2125, 45.45).
std::string sheet_float(double v);

// The sheet file's text: seventeen lines joined by CR LF, none after the last.
// kind: "audio" or "IQ"; start: the start instant without " UTC".
std::string recorder_sheet_text(const Sheet& sheet, std::string_view kind, std::string_view start,
                                double duration_s, std::string_view rate_text, std::string_view scale_text);

}  // namespace zuv
