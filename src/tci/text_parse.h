// One TCI text command as the radio sends it ("name:arg,arg,...;"), and the readers of its
// arguments with their number rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

// The arguments of one command, read in place from the command's own text: a radio text of
// millions of commas costs one copy of that text, not one string per field. Each argument is
// trimmed of white space when read, its case kept; reading argument n walks the n fields before
// it, which for the few leading arguments the handler reads is nothing.
class TciArgs {
 public:
  TciArgs() = default;
  explicit TciArgs(std::string_view fields);  // the text after the colon

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t n) const;  // n < size()
  std::string_view back() const;                     // !empty()

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(std::string_view rest, bool at_end) : rest_(rest), end_(at_end) {}
    std::string_view operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const {
      return end_ == o.end_ && (end_ || rest_.data() == o.rest_.data());
    }

   private:
    std::string_view rest_;
    bool end_ = true;
  };
  iterator begin() const { return count_ ? iterator(text_, false) : end(); }
  iterator end() const { return iterator({}, true); }
  std::vector<std::string> to_vector() const;

 private:
  std::string text_;
  std::size_t count_ = 0;
};

struct TciCommand {
  std::string name;  // trimmed, ASCII lower case
  TciArgs args;
};

std::optional<TciCommand> tci_split_fields(std::string_view text);

std::optional<uint8_t> tci_arg_int(const TciCommand& cmd, std::size_t n);
std::optional<uint64_t> tci_arg_u64(const TciCommand& cmd, std::size_t n);
std::optional<bool> tci_arg_bool(const TciCommand& cmd, std::size_t n);
std::optional<int32_t> tci_arg_i32(const TciCommand& cmd, std::size_t n);
std::optional<float> tci_arg_float(const TciCommand& cmd, std::size_t n);

// Rounded half away from zero and brought into signed 32-bit range; not-a-number gives 0.
int32_t tci_round_to_i32(float v);

std::string_view tci_trim(std::string_view s);

}  // namespace zuv
