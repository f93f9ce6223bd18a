// One TCI text command as the radio sends it ("name:arg,arg,...;"), and the readers of its
// arguments with their number rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

struct TciCommand {
  std::string name;               // trimmed, ASCII lower case
  std::vector<std::string> args;  // each trimmed, case kept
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
