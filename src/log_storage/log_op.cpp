/*
 * Reads one change to a log out of a command's argument and applies it to a list of QSOs.
 * read_log_op_arg takes the object or the array form, read_tag turns the operation's name into a
 * number, and build makes the matching LogOp from that number and the content. apply_log_op then
 * edits the list in memory; storing it is the caller's part. Whole lists come in through
 * read_qsos_text, which checks their length as it goes.
 */
#include "log_storage/log_op.h"

#include <algorithm>
#include <string_view>

#include "json/read.h"

namespace zuv::logs {
namespace {

using json::Value;

// The position is the tag number used below: 0 add, 1 remove, 2 update, 3 clear. A change of order
// must be followed in build, read_log_op_arg and kNames.
constexpr std::string_view kTags[] = {"add", "remove", "update", "clear"};

// Inside a tagged value the surplus elements of an array-form QSO are counted against 17.
const json::RecordRules kInOp{false, json::ExtraElements::elements_in_sequence};
const json::RecordRules kInList{false, json::ExtraElements::fewer_elements_in_array};

Result<size_t> read_tag(const Value& v) {
  if (!v.is_string()) return Err{json::invalid_type_text(v, "variant identifier")};
  for (size_t i = 0; i < std::size(kTags); ++i)
    if (v.as_string() == kTags[i]) return i;
  return Err{json::unknown_variant_text(v, v.as_string(), kTags)};
}

// content_field is null when the member is missing, which is an error for all but clear.
Result<LogOp> build(size_t tag, const Value* content_field) {
  switch (tag) {
    case 0:
    case 2: {
      if (!content_field) return Err{"missing field `qso`"};
      auto q = read_qso_value(*content_field);
      if (!q) return Err{q.error()};
      if (tag == 0) return LogOp{LogOpAdd{std::move(q).value()}};
      return LogOp{LogOpUpdate{std::move(q).value()}};
    }
    case 1: {
      if (!content_field) return Err{"missing field `id`"};
      auto id = json::read_string(*content_field);
      if (!id) return Err{id.error()};
      return LogOp{LogOpRemove{std::move(id).value()}};
    }
  }
  // Only tag 3 gets here, and its content is not looked at.
  return LogOp{LogOpClear{}};
}

}  // namespace

Result<Qso> read_qso_value(const Value& v) { return read_qso(v, kInOp); }

Result<std::vector<Qso>> read_qsos_text(std::string_view text, const json::ParseOptions& options) {
  std::vector<Qso> out;
  // Room for all at once: growing a list of a quarter million QSOs step by step costs more than
  // reading them.
  out.reserve(std::min(json::array_length(text), kMaxQsosInALog));
  Status s = json::parse_array_each(
      text, "a sequence",
      [&](const Value& e) -> Status {
        // Tested before the element is read, so the first element beyond the limit ends the
        // reading, whatever it holds.
        if (out.size() == kMaxQsosInALog)
          return Err{"more QSOs than a log can hold (at most " + std::to_string(kMaxQsosInALog) + ")"};
        auto q = read_qso(e, kInList);
        if (!q) return Err{q.error()};
        out.push_back(std::move(q).value());
        return {};
      },
      options);
  if (!s) return Err{s.error()};
  return out;
}

Result<LogOp> read_log_op_arg(const Value& v) {
  if (v.is_object()) {
    std::optional<size_t> tag;
    for (const json::Member& m : v.as_object()) {
      // The loop does not stop at the first match: with "op" given twice the last one counts, yet
      // an unknown name in the earlier one is still an error.
      if (m.key != "op") continue;
      auto t = read_tag(m.value);
      if (!t) return Err{t.error()};
      tag = *t;
    }
    if (!tag) return Err{"missing field `op`"};
    const char* field = *tag == 1 ? "id" : "qso";
    // find gives null for an absent member, which build reports as a missing field.
    return build(*tag, *tag == 3 ? nullptr : v.find(field));
  }
  if (v.is_array()) {
    const json::Array& a = v.as_array();
    if (a.empty()) return Err{"missing field `op`"};
    auto tag = read_tag(a[0]);
    if (!tag) return Err{tag.error()};
    size_t rest = a.size() - 1;
    if (*tag == 3) {
      if (rest != 0) return Err{json::invalid_length_text(v, rest, "0 elements in sequence")};
      return LogOp{LogOpClear{}};
    }
    if (rest == 0) {
      // No name for clear is needed, as tag 3 has returned above.
      static constexpr std::string_view kNames[] = {"Add", "Remove", "Update"};
      return Err{json::invalid_length_text(
          v, 0, "struct variant LogOp::" + std::string(kNames[*tag]) + " with 1 element")};
    }
    // The content is read before surplus elements are counted, so ["add", bad QSO, 1] reports the
    // QSO and not the length.
    auto op = build(*tag, &a[1]);
    if (!op) return op;
    if (rest > 1) return Err{json::invalid_length_text(v, rest, "1 element in sequence")};
    return op;
  }
  return Err{json::invalid_type_text(v, "internally tagged enum LogOp")};
}

void apply_log_op(std::vector<Qso>& qsos, const LogOp& op) {
  // Searches from the back, so among QSOs sharing an id the last one is found; rend() means none
  // has it.
  auto last_with_id = [&](const std::string& id) {
    return std::find_if(qsos.rbegin(), qsos.rend(), [&](const Qso& q) { return q.id == id; });
  };
  if (const auto* add = std::get_if<LogOpAdd>(&op)) {
    // The same add sent twice leaves one QSO, the first.
    if (last_with_id(add->qso.id) == qsos.rend()) qsos.push_back(add->qso);
  } else if (const auto* rem = std::get_if<LogOpRemove>(&op)) {
    std::erase_if(qsos, [&](const Qso& q) { return q.id == rem->id; });
  } else if (const auto* upd = std::get_if<LogOpUpdate>(&op)) {
    auto it = last_with_id(upd->qso.id);
    // Overwrites in place, so the QSO keeps its position. An unknown id changes nothing and is not
    // an error.
    if (it != qsos.rend()) *it = upd->qso;
  } else {
    qsos.clear();
  }
}

}  // namespace zuv::logs
