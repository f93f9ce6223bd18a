#include "json/value.h"

namespace zuv::json {

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  // Searched from the back so that the last of repeated keys wins: {"a":1,"a":2} gives 2 for "a".
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value make_null() { return Value{Null{}, {}, {}}; }
Value make_bool(bool b) { return Value{b, {}, {}}; }
Value make_string(std::string s) { return Value{std::move(s), {}, {}}; }

Value make_unsigned(uint64_t u) {
  Number n;
  n.kind = NumberKind::unsigned_int;
  n.u = u;
  return Value{std::move(n), {}, {}};
}

Value make_signed(int64_t i) {
  // Zero goes this way too, which keeps signed_int strictly negative.
  if (i >= 0) return make_unsigned(static_cast<uint64_t>(i));
  Number n;
  n.kind = NumberKind::signed_int;
  n.i = i;
  return Value{std::move(n), {}, {}};
}

Value make_float(double f) {
  Number n;
  n.kind = NumberKind::floating;
  n.f = f;
  return Value{std::move(n), {}, {}};
}

Value make_array(Array items) { return Value{std::move(items), {}, {}}; }
Value make_object(Object members) { return Value{std::move(members), {}, {}}; }

}  // namespace zuv::json
