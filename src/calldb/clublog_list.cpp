#include "calldb/clublog_list.h"

#include <array>
#include <unordered_map>

#include "calldb/known_call.h"
#include "json/parse.h"
#include "json/read.h"

namespace zuv {
namespace {

constexpr std::string_view kUserRecord = "struct ClubLogUser";
constexpr std::array<json::FieldDef, 3> kUserFields = {{
    {"lastqso", false},
    {"lastupload", false},
    {"last-lotw", false},
}};

std::string_view date_part(const std::string& s) {
  if (s.size() < 10) return s;
  // The 10th byte must end a character; otherwise the whole text is compared.
  if (s.size() > 10 && (static_cast<unsigned char>(s[10]) & 0xC0) == 0x80) return s;
  return std::string_view(s).substr(0, 10);
}

// True when the record is active; fails for a record that is not a ClubLogUser.
Result<bool> user_is_active(const json::Value& v, std::string_view cutoff) {
  if (v.is_array() && v.as_array().size() < kUserFields.size())
    return Err{json::invalid_length_text(v, v.as_array().size(), "struct ClubLogUser with 3 elements")};
  bool active = false;
  json::RecordRules rules;
  rules.duplicate_keys_fail = true;
  rules.extra = json::ExtraElements::trailing_characters;
  Status st = json::read_record(v, kUserRecord, kUserFields, rules, [&](size_t, const json::Value& field) -> Status {
    if (field.is_string() && date_not_before(date_part(field.as_string()), cutoff)) active = true;
    return {};
  });
  if (!st) return Err{st.error()};
  return active;
}

}  // namespace

Result<std::vector<std::string>> clublog_active_calls(std::string_view json_text, std::string_view cutoff) {
  // Only keys that can become calls are remembered, each with the verdict of its latest record.
  std::unordered_map<std::string, bool> verdicts;
  verdicts.reserve(json_text.size() / 100);
  Status st = json::parse_object_each(json_text, "a map", [&](const std::string& key, const json::Value& v) -> Status {
    auto active = user_is_active(v, cutoff);
    if (!active) return Err{active.error()};
    if (key.find('_') != std::string::npos || !normalize_known_call(key)) return {};
    verdicts.insert_or_assign(key, *active);
    return {};
  });
  if (!st) return Err{st.error()};
  std::vector<std::string> calls;
  for (const auto& [key, active] : verdicts)
    if (active) calls.push_back(*normalize_known_call(key));
  return calls;
}

}  // namespace zuv
