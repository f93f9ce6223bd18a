// One JSON object kept as its text, whose members become values only when they are asked for,
// each at most once: a command's arguments are read key by key, and a list too large to be held
// as values (a whole log) can be read element by element from its text instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/parse.h"
#include "json/value.h"

namespace zuv::json {

class LazyObject {
 public:
  LazyObject() = default;  // {}

  // Reads the members of `text`, which must be one JSON object (else the reader's error, or
  // "expected an object"); `owner` keeps the text alive. Every member takes one value of `budget`
  // now, and whatever is built from it later takes its values then (no limit when null). The
  // options' depth counts from this object: its members are read one level deeper.
  static Result<LazyObject> read(std::shared_ptr<const std::string> owner, std::string_view text,
                                 const ParseOptions& options, std::shared_ptr<ValueBudget> budget = nullptr);
  // The same for a text of its own.
  static Result<LazyObject> read(std::string text, const ParseOptions& options,
                                 std::shared_ptr<ValueBudget> budget = nullptr);

  // The value of member `key` (the last one of a repeated key), built when first asked for;
  // nullptr when there is none. Fails with the budget's error when building it would pass the
  // budget.
  Result<const Value*> find(std::string_view key) const;
  // The member's value as written; nothing when there is no such member.
  std::optional<std::string_view> text(std::string_view key) const;
  // The options a member's text is read with: those of the object, one level deeper, with its budget.
  ParseOptions member_options() const;

  size_t size() const { return members_.size(); }

 private:
  struct Member {
    std::string key;
    std::string_view text;
    mutable std::optional<Value> value;
  };
  const Member* member(std::string_view key) const;

  std::shared_ptr<const std::string> owner_;
  std::vector<Member> members_;
  ParseOptions options_;
  std::shared_ptr<ValueBudget> budget_;
};

}  // namespace zuv::json
