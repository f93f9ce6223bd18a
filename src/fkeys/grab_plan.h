// What the grab thread grabs for a given set of flags, and how it turns X key events into presses.
// Plain logic without X, so it can be checked on its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "fkeys/fkeys.h"

namespace zuv::fkeys {

// The 25 grabs: F1..F12 (ids 1..12), Ctrl+F1..F12 (ids 101..112), Escape (id 200).
struct GrabSlot {
  int id;
  uint8_t key;  // 1..12, 0 = Escape
  bool ctrl;
};
constexpr int kGrabCount = 25;
std::array<GrabSlot, kGrabCount> grab_slots();

struct FKeyFlags {
  bool global = false;
  bool ctrl_row = false;
  bool on_air = false;
};
FKeyFlags read_process_flags();

// Which of the 25 slots (in grab_slots order) are wanted: F keys while global, the Ctrl row while
// global and ctrl_row, Escape while global and on air.
std::array<bool, kGrabCount> wanted_grabs(const FKeyFlags& flags);

// Latches of the 13 keys (index = key number, 0 = Escape): set at the press that is taken, cleared
// at the release. Only the grab thread touches them.
class KeyLatch {
 public:
  // A press of key (with Ctrl held or not). Returns the press to send, or none when it is a repeat
  // of a held key or the flags do not take it.
  std::optional<FKeyPress> press(uint8_t key, bool ctrl, const FKeyFlags& flags);
  // A release: clears the latch; true when the latch was set.
  bool release(uint8_t key);

 private:
  std::array<bool, 13> held_{};
};

}  // namespace zuv::fkeys
