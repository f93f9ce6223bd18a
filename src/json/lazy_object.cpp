/*
 * Splits an object's text once into keys and raw member texts, and parses a member only when it is
 * first asked for. read() checks the syntax of the whole object; find() then builds and caches one
 * value, while text() hands out the raw slice. The slices point into the owner's string, and
 * building a value draws on the budget given to read().
 */
#include "json/lazy_object.h"

namespace zuv::json {

Result<LazyObject> LazyObject::read(std::shared_ptr<const std::string> owner, std::string_view text,
                                    const ParseOptions& options, std::shared_ptr<ValueBudget> budget) {
  ParseOptions checked = options;
  checked.budget = budget.get();
  auto shallow = parse_shallow(text, checked, [](std::string_view) { return true; });
  if (!shallow) return Err{shallow.error()};
  LazyObject out;
  out.owner_ = std::move(owner);
  out.options_ = options;
  // Only budget_ keeps the budget; member_options() puts the pointer back for each read.
  out.options_.budget = nullptr;
  out.budget_ = std::move(budget);
  out.members_.reserve(shallow->raw.size());
  for (RawMember& m : shallow->raw) out.members_.push_back(Member{std::move(m.key), m.text, std::nullopt});
  return out;
}

Result<LazyObject> LazyObject::read(std::string text, const ParseOptions& options,
                                    std::shared_ptr<ValueBudget> budget) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  // The view survives the move below, which hands over the pointer and leaves the string in place.
  std::string_view view = *owner;
  return read(std::move(owner), view, options, std::move(budget));
}

const LazyObject::Member* LazyObject::member(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->key == key) return &*it;
  return nullptr;
}

ParseOptions LazyObject::member_options() const {
  ParseOptions o = options_;
  o.max_depth = options_.max_depth - 1;
  o.budget = budget_.get();
  return o;
}

Result<const Value*> LazyObject::find(std::string_view key) const {
  const Member* m = member(key);
  if (!m) return static_cast<const Value*>(nullptr);
  if (!m->value) {
    auto v = parse(m->text, member_options());
    // A failure is not cached, so the next call parses the text again.
    if (!v) return Err{v.error()};
    m->value = std::move(v).value();
  }
  return &*m->value;
}

std::optional<std::string_view> LazyObject::text(std::string_view key) const {
  const Member* m = member(key);
  if (!m) return std::nullopt;
  return m->text;
}

}  // namespace zuv::json
