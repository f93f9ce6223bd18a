/*
 * Builds the JSON for the link status and the rig state, separately or joined in one array. Keys
 * come out in the order they are assigned, because ordered_json keeps insertion order.
 */
#include "tci/state.h"

namespace zuv {

using nlohmann::ordered_json;

namespace {
// Keeps the key present with null when the radio has not reported a value, so readers can tell
// unknown from 0 or false.
template <class T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
}  // namespace

ordered_json tci_status_to_json(const TciStatus& status) {
  ordered_json j = ordered_json::object();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // The branches are chosen at compile time for each alternative. The last one takes
        // whatever is left, so a new status type without a message member fails to compile until
        // it gets its own branch.
        if constexpr (std::is_same_v<S, TciDisconnected>) {
          j["kind"] = "disconnected";
        } else if constexpr (std::is_same_v<S, TciConnecting>) {
          j["kind"] = "connecting";
        } else if constexpr (std::is_same_v<S, TciConnected>) {
          j["kind"] = "connected";
          j["url"] = s.url;
          j["ready"] = s.ready;
        } else {
          j["kind"] = "error";
          j["message"] = s.message;
        }
      },
      status);
  return j;
}

ordered_json tci_rig_to_json(const TciRigState& r) {
  ordered_json j = ordered_json::object();
  j["freq"] = r.freq;
  j["mode"] = r.mode;
  j["ptt"] = r.ptt;
  j["filter_lo"] = or_null(r.filter_lo);
  j["filter_hi"] = or_null(r.filter_hi);
  j["agc_mode"] = or_null(r.agc_mode);
  j["agc_gain"] = or_null(r.agc_gain);
  j["digl_offset"] = or_null(r.digl_offset);
  j["digu_offset"] = or_null(r.digu_offset);
  j["dds"] = or_null(r.dds);
  j["tx_enable"] = or_null(r.tx_enable);
  // The pair becomes a two-element array, lowest frequency first.
  j["vfo_limits"] = or_null(r.vfo_limits);
  return j;
}

std::string tci_status_json(const TciStatus& status, const TciRigState& rig) {
  ordered_json a = ordered_json::array();
  a.push_back(tci_status_to_json(status));
  a.push_back(tci_rig_to_json(rig));
  // Texts the radio sent may hold bytes that are not UTF-8; replace them rather than fail.
  return a.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace zuv
