// Walking the structure of a JSON text that has been checked already (parse() accepts it), without
// reading its values: what stands outside its strings.
#pragma once

#include <cstddef>
#include <string_view>

namespace zuv::json {

// Calls on_byte(i, c) for every byte of `checked` outside its strings, and for the opening quote of
// each string.
template <class F>
void for_each_structural_byte(std::string_view checked, F&& on_byte) {
  bool in_string = false;
  for (size_t i = 0; i < checked.size(); ++i) {
    char c = checked[i];
    if (!in_string) {
      in_string = c == '"';
      on_byte(i, c);
    } else if (c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = false;
    }
  }
}

inline bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace zuv::json
