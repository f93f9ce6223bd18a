#include "fkeys/grab_thread.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>
// The extension header names a member `explicit`, a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "fkeys/grab_plan.h"
#include "runtime/process_settings.h"

namespace zuv::fkeys {
namespace {

std::atomic<uint64_t> g_applied{0};
std::atomic<bool> g_available{false};

constexpr uint32_t kKeysymF1 = 0xffbe;      // F1..F12 follow in order
constexpr uint32_t kKeysymEscape = 0xff1b;
constexpr uint32_t kKeysymNumLock = 0xff7f;
constexpr const char* kNoHook = "F-keys: keyboard hook not available, using the window's keys";

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string(type) == "wayland") return true;
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return wl && *wl;
}

// The keycodes of the 13 keys (index = key number, 0 = Escape; 0 = not on this keyboard) and the
// modifier bit of NumLock, read from the server's keyboard and modifier maps.
struct KeyMap {
  std::array<xcb_keycode_t, 13> code{};
  uint16_t num_lock = 0;

  int key_of(xcb_keycode_t kc) const {
    for (int k = 0; k < 13; ++k)
      if (code[k] != 0 && code[k] == kc) return k;
    return -1;
  }
};

KeyMap load_keymap(xcb_connection_t* c) {
  KeyMap map;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> km(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
  xcb_keycode_t num_lock_code = 0;
  if (km) {
    const int per = km->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.get());
    // Column 0 first (the key's own symbol), then the others, as the core protocol's lookup does.
    for (int col = 0; col < per; ++col) {
      for (int i = 0; i < count; ++i) {
        const xcb_keysym_t s = syms[i * per + col];
        const auto kc = static_cast<xcb_keycode_t>(first + i);
        if (s >= kKeysymF1 && s < kKeysymF1 + 12) {
          auto& slot = map.code[s - kKeysymF1 + 1];
          if (slot == 0) slot = kc;
        } else if (s == kKeysymEscape && map.code[0] == 0) {
          map.code[0] = kc;
        } else if (s == kKeysymNumLock && num_lock_code == 0) {
          num_lock_code = kc;
        }
      }
    }
  }
  Reply<xcb_get_modifier_mapping_reply_t> mm(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  if (mm && num_lock_code != 0) {
    const int per = mm->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mm.get());
    for (int mod = 0; mod < 8; ++mod)
      for (int j = 0; j < per; ++j)
        if (codes[mod * per + j] == num_lock_code) map.num_lock = static_cast<uint16_t>(1u << mod);
  }
  return map;
}

// Repeats of a held key then arrive as presses without releases in between, so one latch per key
// is enough to give one event per press.
void request_detectable_auto_repeat(xcb_connection_t* c) {
  Reply<xcb_xkb_use_extension_reply_t> use(
      xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
  if (!use || !use->supported) return;
  const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  Reply<xcb_xkb_per_client_flags_reply_t> r(xcb_xkb_per_client_flags_reply(
      c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
}

class Grabber {
 public:
  Grabber(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root), map_(load_keymap(c)) {}

  // Brings every slot to the state the flags ask for. A slot taken by another client stays off and
  // is tried again at the next reload.
  void apply(const FKeyFlags& flags) {
    const auto slots = grab_slots();
    const auto wanted = wanted_grabs(flags);
    for (int i = 0; i < kGrabCount; ++i) {
      if (wanted[i] == grabbed_[i]) continue;
      if (wanted[i]) {
        grabbed_[i] = grab(slots[i]);
        if (!grabbed_[i])
          spdlog::debug("F-keys: hotkey already taken by another program id={}", slots[i].id);
      } else {
        ungrab(slots[i]);
        grabbed_[i] = false;
      }
    }
    xcb_flush(c_);
  }

  // The keyboard map changed: drop every grab and take them again with the new keycodes.
  void remap(const FKeyFlags& flags) {
    const auto slots = grab_slots();
    for (int i = 0; i < kGrabCount; ++i)
      if (grabbed_[i]) ungrab(slots[i]);
    grabbed_.fill(false);
    map_ = load_keymap(c_);
    apply(flags);
  }

  const KeyMap& map() const { return map_; }

  // True while some grab of this key (plain or with Ctrl) is held.
  bool holds(uint8_t key) const {
    const auto slots = grab_slots();
    for (int i = 0; i < kGrabCount; ++i)
      if (slots[i].key == key && grabbed_[i]) return true;
    return false;
  }

 private:
  std::vector<uint16_t> variants(bool ctrl) const {
    const uint16_t base = ctrl ? XCB_MOD_MASK_CONTROL : 0;
    std::vector<uint16_t> v{base, static_cast<uint16_t>(base | XCB_MOD_MASK_LOCK)};
    if (map_.num_lock != 0) {
      v.push_back(base | map_.num_lock);
      v.push_back(base | map_.num_lock | XCB_MOD_MASK_LOCK);
    }
    return v;
  }

  bool grab(const GrabSlot& s) {
    const xcb_keycode_t kc = map_.code[s.key];
    if (kc == 0) return false;
    const auto mods = variants(s.ctrl);
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t m : mods)
      cookies.push_back(xcb_grab_key_checked(c_, 0, root_, m, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool all = true;
    std::vector<uint16_t> held;
    for (size_t i = 0; i < cookies.size(); ++i) {
      Reply<xcb_generic_error_t> err(xcb_request_check(c_, cookies[i]));
      if (err) all = false;
      else held.push_back(mods[i]);
    }
    if (!all)
      for (uint16_t m : held) xcb_ungrab_key(c_, kc, root_, m);
    return all;
  }

  void ungrab(const GrabSlot& s) {
    const xcb_keycode_t kc = map_.code[s.key];
    if (kc == 0) return;
    for (uint16_t m : variants(s.ctrl)) xcb_ungrab_key(c_, kc, root_, m);
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  KeyMap map_;
  std::array<bool, kGrabCount> grabbed_{};
};

void drain(int fd) {
  uint64_t n;
  while (read(fd, &n, sizeof n) > 0) {
  }
}

}  // namespace

uint64_t grab_applied_count() { return g_applied.load(); }
bool grab_available() { return g_available.load(); }

void grab_thread_main(int wake_fd) {
  FKEY_THREAD_ID.store(static_cast<uint32_t>(syscall(SYS_gettid)), kRelaxed);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || wayland_session()) {
    spdlog::warn(kNoHook);
    return;
  }
  int screen_no = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    spdlog::warn(kNoHook);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;

  request_detectable_auto_repeat(c);
  Grabber grabber(c, root);
  KeyLatch latch;
  g_available.store(true);
  grabber.apply(read_process_flags());
  g_applied.fetch_add(1);

  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    // Events may already sit in xcb's queue after a reply was read; take them before sleeping.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
      Reply<xcb_generic_event_t> ev(raw);
      const uint8_t type = ev->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev.get());
        const int key = grabber.map().key_of(kp->detail);
        if (key < 0) continue;
        const bool ctrl = (kp->state & XCB_MOD_MASK_CONTROL) != 0;
        if (auto press = latch.press(static_cast<uint8_t>(key), ctrl, read_process_flags()))
          fkey_send(press->key, press->ctrl);
      } else if (type == XCB_KEY_RELEASE) {
        auto* kr = reinterpret_cast<xcb_key_release_event_t*>(ev.get());
        const int key = grabber.map().key_of(kr->detail);
        if (key >= 0) latch.release(static_cast<uint8_t>(key));
      } else if (type == XCB_MAPPING_NOTIFY) {
        grabber.remap(read_process_flags());
      }
    }
    if (xcb_connection_has_error(c)) {
      spdlog::warn(kNoHook);
      g_available.store(false);
      xcb_disconnect(c);
      return;
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      drain(wake_fd);
      grabber.apply(read_process_flags());
      // A key no longer grabbed sends its release elsewhere: forget that it was held.
      for (uint8_t k = 0; k <= 12; ++k)
        if (!grabber.holds(k)) latch.release(k);
      g_applied.fetch_add(1);
    }
  }
}

}  // namespace zuv::fkeys
