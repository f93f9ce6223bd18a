// The radio link's two reported values: the connection status ("tci:state") and the rig state
// mirrored from the radio ("tci:rig"), with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace zuv {

struct TciDisconnected {};
struct TciConnecting {};
struct TciConnected {
  std::string url;
  bool ready = false;
};
struct TciError {
  std::string message;
};
using TciStatus = std::variant<TciDisconnected, TciConnecting, TciConnected, TciError>;

struct TciRigState {
  uint64_t freq = 0;
  std::string mode;
  bool ptt = false;
  std::optional<int32_t> filter_lo;
  std::optional<int32_t> filter_hi;
  std::optional<std::string> agc_mode;
  std::optional<int32_t> agc_gain;
  std::optional<int32_t> digl_offset;
  std::optional<int32_t> digu_offset;
  std::optional<uint64_t> dds;
  std::optional<bool> tx_enable;
  // The lowest and highest VFO frequency the radio tunes to, as it reported them (hertz).
  std::optional<std::pair<uint64_t, uint64_t>> vfo_limits;
  bool operator==(const TciRigState&) const = default;
};

nlohmann::ordered_json tci_status_to_json(const TciStatus& status);
nlohmann::ordered_json tci_rig_to_json(const TciRigState& rig);
// The reply of `tci_status`: the compact array [status, rig].
std::string tci_status_json(const TciStatus& status, const TciRigState& rig);

inline bool tci_status_is_active(const TciStatus& s) {
  return std::holds_alternative<TciConnecting>(s) || std::holds_alternative<TciConnected>(s);
}

}  // namespace zuv
