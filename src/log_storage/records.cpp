/*
 * Converts QSOs, log descriptions and the index between structs and JSON. QSO lists are written
 * straight to text by append_qso, while the smaller records go through to_json and a dump. Reading
 * goes the other way: json::read_record matches a value against a field table and calls back with
 * the field's number, which a switch maps to a struct member. Tables, switches and writers
 * therefore have to be changed together.
 */
#include "log_storage/records.h"

#include <algorithm>
#include <unordered_set>

#include "common/transfer_limits.h"
#include "json/parse.h"
#include "json/write.h"

namespace zuv::logs {
namespace {

using json::FieldDef;
using json::Value;

// Writes the name without escaping, so it is only for fixed names that need none.
void key(std::string& out, std::string_view k) {
  out += '"';
  out += k;
  out += "\":";
}

void str_member(std::string& out, std::string_view k, const std::string& v) {
  key(out, k);
  json::append_string(out, v);
}

template <class T>
Status store(Result<T> r, T& into) {
  // On failure the target keeps its former value and the error is passed on as it is.
  if (!r) return Err{r.error()};
  into = std::move(r).value();
  return {};
}

template <class T>
Status store_opt(const Value& v, Result<T> (*read)(const Value&), std::optional<T>& into) {
  auto r = json::read_optional<T>(&v, read);
  if (!r) return Err{r.error()};
  into = std::move(r).value();
  return {};
}

// An entry's position is its case number in read_qso: id is 0, grid is 16. Moving an entry without
// its case would store values in the wrong member.
constexpr FieldDef kQsoFields[] = {
    {"id", true},        {"ts", true},       {"call", true},     {"freqHz", true},
    {"band", true},      {"mode", true},     {"rstSent", true},  {"rstRcvd", true},
    {"exchSent", true},  {"exchRcvd", true}, {"serialSent", true}, {"note", false},
    {"name", false},     {"qth", false},     {"operator", false}, {"freqRxHz", false},
    {"grid", false},
};

constexpr FieldDef kLogMetaFields[] = {
    {"id", true}, {"name", true}, {"contestId", false}, {"setupId", false}, {"created", true},
};

constexpr FieldDef kIndexFields[] = {{"active", true}, {"logs", true}};

}  // namespace

// The limit is the log file's byte limit divided by the size of the smallest QSO: if that took 149
// bytes, a 1500-byte limit would give 1500 / 150 = 10. It is computed at program start, so static
// initialisers in other source files cannot count on it.
const size_t kMaxQsosInALog = [] {
  std::string shortest;
  append_qso(shortest, Qso{});
  return limits::kMaxLogFileBytes / (shortest.size() + 1);  // with its comma
}();

// Writes the same names in the same order as to_json for a QSO, without building a document. The
// first member is always there, so the later ones can simply put a comma in front.
void append_qso(std::string& out, const Qso& q) {
  out += '{';
  str_member(out, "id", q.id);
  out += ',';
  key(out, "ts");
  json::append_int(out, q.ts);
  out += ',';
  str_member(out, "call", q.call);
  out += ',';
  key(out, "freqHz");
  json::append_uint(out, q.freqHz);
  out += ',';
  str_member(out, "band", q.band);
  out += ',';
  str_member(out, "mode", q.mode);
  out += ',';
  str_member(out, "rstSent", q.rstSent);
  out += ',';
  str_member(out, "rstRcvd", q.rstRcvd);
  out += ',';
  str_member(out, "exchSent", q.exchSent);
  out += ',';
  str_member(out, "exchRcvd", q.exchRcvd);
  out += ',';
  key(out, "serialSent");
  json::append_uint(out, q.serialSent);
  auto opt = [&](std::string_view k, const std::optional<std::string>& v) {
    // A member that is none is left out, not written as null; one that holds empty text is written
    // as "".
    if (!v) return;
    out += ',';
    str_member(out, k, *v);
  };
  opt("note", q.note);
  opt("name", q.name);
  opt("qth", q.qth);
  opt("operator", q.operator_);
  if (q.freqRxHz) {
    out += ',';
    key(out, "freqRxHz");
    json::append_uint(out, *q.freqRxHz);
  }
  opt("grid", q.grid);
  out += '}';
}

namespace {

// The length of the compact array of the QSOs.
size_t qsos_text_size(const std::vector<Qso>& qsos) {
  // Two brackets and a comma between neighbours: three QSOs of 100 bytes make 2 + 2 + 300 = 304.
  // The empty list is handled apart because size() - 1 would wrap around.
  size_t n = 2 + (qsos.empty() ? 0 : qsos.size() - 1);
  // One buffer serves the whole loop. The QSOs are formatted here only to be measured, then again
  // for output; in return the output needs one allocation.
  std::string one;
  for (const Qso& q : qsos) {
    one.clear();
    append_qso(one, q);
    n += one.size();
  }
  return n;
}

// Reserves nothing itself; its callers have already made room for the exact size.
void append_array(std::string& out, const std::vector<Qso>& qsos) {
  out += '[';
  for (size_t i = 0; i < qsos.size(); ++i) {
    if (i) out += ',';
    append_qso(out, qsos[i]);
  }
  out += ']';
}

}  // namespace

void append_qsos(std::string& out, const std::vector<Qso>& qsos) {
  out.reserve(out.size() + qsos_text_size(qsos));
  append_array(out, qsos);
}

std::string qsos_to_text(const std::vector<Qso>& qsos) {
  std::string out;
  append_qsos(out, qsos);
  return out;
}

// Builds {"meta":…,"qsos":[…]} in one allocation. spare only adds capacity, so a caller can put a
// frame around the text without a new copy; it does not change the content. qsos_at receives the
// offset of the opening bracket, which lets the list be taken out of the text again.
std::string log_file_text(const LogMeta& meta, const std::vector<Qso>& qsos, size_t spare, size_t* qsos_at) {
  std::string head = R"({"meta":)" + json::dump_compact(to_json(meta)) + R"(,"qsos":)";
  std::string out;
  out.reserve(head.size() + qsos_text_size(qsos) + 1 + spare);
  out += head;
  if (qsos_at) *qsos_at = out.size();
  append_array(out, qsos);
  out += '}';
  return out;
}

std::string index_to_text(const Index& index) { return json::dump_pretty(to_json(index)); }

// The document form of append_qso; a new field has to go into both, at the same place.
nlohmann::ordered_json to_json(const Qso& q) {
  nlohmann::ordered_json j;
  j["id"] = q.id;
  j["ts"] = q.ts;
  j["call"] = q.call;
  j["freqHz"] = q.freqHz;
  j["band"] = q.band;
  j["mode"] = q.mode;
  j["rstSent"] = q.rstSent;
  j["rstRcvd"] = q.rstRcvd;
  j["exchSent"] = q.exchSent;
  j["exchRcvd"] = q.exchRcvd;
  j["serialSent"] = q.serialSent;
  if (q.note) j["note"] = *q.note;
  if (q.name) j["name"] = *q.name;
  if (q.qth) j["qth"] = *q.qth;
  if (q.operator_) j["operator"] = *q.operator_;
  if (q.freqRxHz) j["freqRxHz"] = *q.freqRxHz;
  if (q.grid) j["grid"] = *q.grid;
  return j;
}

nlohmann::ordered_json to_json(const LogMeta& m) {
  nlohmann::ordered_json j;
  j["id"] = m.id;
  j["name"] = m.name;
  j["contestId"] = m.contestId;
  j["setupId"] = m.setupId;
  j["created"] = m.created;
  return j;
}

nlohmann::ordered_json to_json(const Index& index) {
  nlohmann::ordered_json j;
  j["active"] = index.active;
  // Set before the loop so that an index without logs has [] and not a missing member.
  j["logs"] = nlohmann::ordered_json::array();
  for (const LogMeta& m : index.logs) j["logs"].push_back(to_json(m));
  return j;
}

nlohmann::ordered_json to_json(const LogListEntry& e) {
  nlohmann::ordered_json j = to_json(e.meta);
  j["count"] = e.count;
  // Both arms are wrapped because the two sides of ?: need a common type. A log without QSOs gets
  // null here.
  j["firstTs"] = e.firstTs ? nlohmann::ordered_json(*e.firstTs) : nlohmann::ordered_json(nullptr);
  j["lastTs"] = e.lastTs ? nlohmann::ordered_json(*e.lastTs) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json to_json(const LogFile& f) {
  nlohmann::ordered_json j;
  j["meta"] = to_json(f.meta);
  nlohmann::ordered_json qsos = nlohmann::ordered_json::array();
  // The JSON type has no reserve of its own, so the vector inside it is reached to avoid
  // regrowing.
  qsos.get_ref<nlohmann::ordered_json::array_t&>().reserve(f.qsos.size());
  for (const Qso& q : f.qsos) qsos.push_back(to_json(q));
  j["qsos"] = std::move(qsos);
  return j;
}

// rules decides how departures from the expected form are treated, so callers can differ on that
// while sharing the table and the switch. Members for which no callback comes keep the defaults of
// Qso.
Result<Qso> read_qso(const Value& v, const json::RecordRules& rules) {
  Qso q;
  Status s = json::read_record(v, "struct Qso", kQsoFields, rules, [&](size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: return store(json::read_string(x), q.id);
      case 1: return store(json::read_i64(x), q.ts);
      case 2: return store(json::read_string(x), q.call);
      case 3: return store(json::read_u64(x), q.freqHz);
      case 4: return store(json::read_string(x), q.band);
      case 5: return store(json::read_string(x), q.mode);
      case 6: return store(json::read_string(x), q.rstSent);
      case 7: return store(json::read_string(x), q.rstRcvd);
      case 8: return store(json::read_string(x), q.exchSent);
      case 9: return store(json::read_string(x), q.exchRcvd);
      // Read as 32 bits, unlike the frequencies, which are read as 64.
      case 10: return store(json::read_u32(x), q.serialSent);
      case 11: return store_opt(x, json::read_string, q.note);
      case 12: return store_opt(x, json::read_string, q.name);
      case 13: return store_opt(x, json::read_string, q.qth);
      case 14: return store_opt(x, json::read_string, q.operator_);
      case 15: return store_opt(x, json::read_u64, q.freqRxHz);
      case 16: return store_opt(x, json::read_string, q.grid);
    }
    return {};
  });
  if (!s) return Err{s.error()};
  return q;
}

Result<LogMeta> read_log_meta(const Value& v) {
  LogMeta m;
  Status s = json::read_record(v, "struct LogMeta", kLogMetaFields, {}, [&](size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: return store(json::read_string(x), m.id);
      case 1: return store(json::read_string(x), m.name);
      case 2: return store(json::read_string(x), m.contestId);
      case 3: return store(json::read_string(x), m.setupId);
      case 4: return store(json::read_i64(x), m.created);
    }
    return {};
  });
  if (!s) return Err{s.error()};
  return m;
}

Result<Index> read_index(const Value& v) {
  Index index;
  Status s = json::read_record(v, "struct Index", kIndexFields, {}, [&](size_t f, const Value& x) -> Status {
    if (f == 0) return store(json::read_string(x), index.active);
    // The table has two fields, so a number other than 0 is the list of logs.
    return store(json::read_list<LogMeta>(x, read_log_meta), index.logs);
  });
  if (!s) return Err{s.error()};
  // An id names one log file; an index that lists one twice (edited by hand) keeps the first entry.
  std::unordered_set<std::string> ids;
  // insert reports false for an id already seen, and that entry goes: ids a, b, a leave a, b.
  std::erase_if(index.logs, [&](const LogMeta& m) { return !ids.insert(m.id).second; });
  return index;
}

Result<std::vector<Qso>> parse_qsos(std::string_view text) {
  std::vector<Qso> out;
  // The cap applies to the reservation only; a longer list is still read here, whereas
  // read_qsos_text refuses it.
  out.reserve(std::min(json::array_length(text), kMaxQsosInALog));  // an estimate: the file is not checked yet
  Status s = json::parse_array_each(text, "a sequence", [&](const Value& v) -> Status {
    auto q = read_qso(v);
    if (!q) return Err{q.error()};
    out.push_back(std::move(q).value());
    return {};
  });
  if (!s) return Err{s.error()};
  return out;
}

// A text that is not JSON fails in the parser, one with the wrong structure in read_index; either
// error is returned unchanged.
Result<Index> parse_index(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return Err{doc.error()};
  return read_index(*doc);
}

}  // namespace zuv::logs
