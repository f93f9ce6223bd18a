/*
 * Converts JSON trees recursively in both directions. On the way in, one template serves both
 * nlohmann types, fills the caller's Value in place and returns false when nesting is too deep,
 * which the from_nlohmann overloads turn into an error. On the way back, to_nlohmann visits the
 * variant and rebuilds the tree, leaving out positions and raw number text.
 */
#include "json/nlohmann_bridge.h"

namespace zuv::json {
namespace {

// The root has depth 0 and a container is refused once depth + 1 reaches 128, so 127 nested arrays
// pass and the 128th fails.
constexpr int kMaxDepth = 128;

template <class J>
bool convert(const J& j, Value& out, int depth) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out = make_null();
      return true;
    case nlohmann::json::value_t::boolean:
      out = make_bool(j.template get<bool>());
      return true;
    case nlohmann::json::value_t::number_unsigned:
      out = make_unsigned(j.template get<uint64_t>());
      return true;
    case nlohmann::json::value_t::number_integer:
      out = make_signed(j.template get<int64_t>());
      return true;
    case nlohmann::json::value_t::number_float:
      out = make_float(j.template get<double>());
      return true;
    case nlohmann::json::value_t::string:
      out = make_string(j.template get_ref<const std::string&>());
      return true;
    // JSON has no binary type, so the bytes become an array of numbers: 0x01 0xFF gives [1, 255].
    case nlohmann::json::value_t::binary: {
      Array items;
      for (uint8_t b : j.get_binary()) items.push_back(make_unsigned(b));
      out = make_array(std::move(items));
      return true;
    }
    case nlohmann::json::value_t::array: {
      if (depth + 1 >= kMaxDepth) return false;
      Array items;
      items.reserve(j.size());
      for (const auto& e : j) {
        // The slot is added first and filled in place; deeper calls grow their own vectors, so the
        // reference stays valid.
        items.emplace_back();
        if (!convert(e, items.back(), depth + 1)) return false;
      }
      out = make_array(std::move(items));
      return true;
    }
    case nlohmann::json::value_t::object: {
      if (depth + 1 >= kMaxDepth) return false;
      Object members;
      members.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        members.push_back(Member{it.key(), {}, {}});
        if (!convert(it.value(), members.back().value, depth + 1)) return false;
      }
      out = make_object(std::move(members));
      return true;
    }
  }
  out = make_null();
  return true;
}

}  // namespace

Result<Value> from_nlohmann(const nlohmann::json& j) {
  Value v;
  if (!convert(j, v, 0)) return Err{"recursion limit exceeded"};
  return v;
}

// Members arrive in insertion order here, but sorted by key from a plain nlohmann::json.
Result<Value> from_nlohmann(const nlohmann::ordered_json& j) {
  Value v;
  if (!convert(j, v, 0)) return Err{"recursion limit exceeded"};
  return v;
}

nlohmann::ordered_json to_nlohmann(const Value& v) {
  return std::visit(
      [](const auto& d) -> nlohmann::ordered_json {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Null>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, bool>) {
          return d;
        } else if constexpr (std::is_same_v<T, Number>) {
          switch (d.kind) {
            case NumberKind::unsigned_int: return d.u;
            case NumberKind::signed_int: return d.i;
            case NumberKind::floating: return d.f;
          }
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return d;
        } else if constexpr (std::is_same_v<T, Array>) {
          // Created as an array explicitly, so that an empty Array gives [] and not null.
          nlohmann::ordered_json a = nlohmann::ordered_json::array();
          for (const Value& e : d) a.push_back(to_nlohmann(e));
          return a;
        } else {
          nlohmann::ordered_json o = nlohmann::ordered_json::object();
          // A repeated key keeps its first place and takes the last value.
          for (const Member& m : d) o[m.key] = to_nlohmann(m.value);
          return o;
        }
      },
      v.data);
}

}  // namespace zuv::json
