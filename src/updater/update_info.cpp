/*
 * Converts the updater's records to and from JSON: the outgoing ones are built key by key, the
 * incoming one goes through json::read_record, which calls back for each field with its index.
 */
#include "updater/update_info.h"

#include <array>

#include "json/read.h"

namespace zuv::updater {

// An ordered_json keeps the order of insertion, so the order of these assignments is the order of
// the keys in the output.
nlohmann::ordered_json update_info_json(const UpdateInfo& info) {
  nlohmann::ordered_json j;
  j["version"] = info.version;
  j["current"] = info.current;
  j["notesEn"] = info.notes_en;
  j["notesIt"] = info.notes_it;
  j["url"] = info.url;
  j["size"] = info.size;
  j["sha256"] = info.sha256;
  return j;
}

Result<UpdateInfoIn> read_update_info_in(const json::Value& v) {
  // The order here is also the order of the array form: with two elements, `size` stays 0 and
  // `sha256` empty.
  static constexpr std::array<json::FieldDef, 4> kFields{
      {{"version", true}, {"url", true}, {"size", false}, {"sha256", false}}};
  static constexpr json::RecordRules kRules{true, json::ExtraElements::fewer_elements_in_array};
  UpdateInfoIn in;
  // Stores a reader's value in its field or passes its error on; generic because strings and
  // numbers share it.
  auto take = [](auto r, auto& field) -> Status {
    if (!r) return Err{r.error()};
    field = std::move(r).value();
    return {};
  };
  Status s = json::read_record(v, "struct UpdateInfoIn", kFields, kRules,
                               [&](size_t f, const json::Value& x) -> Status {
                                 // `f` is the index into kFields, so the cases must change
                                 // together with that table; the default is index 3.
                                 switch (f) {
                                   case 0: return take(json::read_string(x), in.version);
                                   case 1: return take(json::read_string(x), in.url);
                                   case 2: return take(json::read_u64(x), in.size);
                                   default: return take(json::read_string(x), in.sha256);
                                 }
                               });
  if (!s) return Err{s.error()};
  return in;
}

nlohmann::ordered_json update_progress_json(const UpdateProgress& p) {
  nlohmann::ordered_json j;
  j["done"] = p.done;
  j["total"] = p.total;
  return j;
}

}  // namespace zuv::updater
