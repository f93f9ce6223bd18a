/*
 * Turns three flags into the set of keys to grab, and key events into presses to send.
 * wanted_grabs answers in the order of grab_slots, so an index means the same key in both.
 * KeyLatch tests the flags again at each press and holds one bit per key until the release.
 */
#include "fkeys/grab_plan.h"

#include "runtime/process_settings.h"

namespace zuv::fkeys {

std::array<GrabSlot, kGrabCount> grab_slots() {
  std::array<GrabSlot, kGrabCount> slots{};
  int i = 0;
  for (uint8_t n = 1; n <= 12; ++n) {
    // F5 lands at index 8 and Ctrl+F5 at 9, which leaves index 24 for Escape.
    slots[i++] = GrabSlot{n, n, false};
    slots[i++] = GrabSlot{100 + n, n, true};
  }
  slots[i] = GrabSlot{200, 0, false};
  return slots;
}

FKeyFlags read_process_flags() {
  return FKeyFlags{FKEYS_GLOBAL.load(kRelaxed), FKEYS_CTRL_ROW.load(kRelaxed), ON_AIR.load(kRelaxed)};
}

std::array<bool, kGrabCount> wanted_grabs(const FKeyFlags& flags) {
  std::array<bool, kGrabCount> wanted{};
  const auto slots = grab_slots();
  for (int i = 0; i < kGrabCount; ++i) {
    const GrabSlot& s = slots[i];
    if (s.key == 0) {
      wanted[i] = flags.global && flags.on_air;
    } else {
      wanted[i] = flags.global && (!s.ctrl || flags.ctrl_row);
    }
  }
  return wanted;
}

std::optional<FKeyPress> KeyLatch::press(uint8_t key, bool ctrl, const FKeyFlags& flags) {
  if (key > 12) return std::nullopt;
  if (held_[key]) return std::nullopt;  // the key is held and repeats
  // A grab can still be active for a moment after the flags changed; the flags decide.
  if (!flags.global) return std::nullopt;
  if (key == 0) {
    if (ctrl || !flags.on_air) return std::nullopt;
  } else if (ctrl && !flags.ctrl_row) {
    return std::nullopt;
  }
  // Set only for a press that is taken: a refused one leaves the latch clear, so a repeat can
  // still pass once the flags allow it.
  held_[key] = true;
  return FKeyPress{key, key == 0 ? false : ctrl};
}

bool KeyLatch::release(uint8_t key) {
  if (key > 12) return false;
  const bool was = held_[key];
  held_[key] = false;
  return was;
}

}  // namespace zuv::fkeys
