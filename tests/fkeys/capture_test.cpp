// The real capture on a private X server, driven by xdotool while another X window has the focus.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "fkeys/fkeys.h"
#include "fkeys/grab_thread.h"
#include "private_display.h"
#include "runtime/process_settings.h"

using namespace std::chrono_literals;
using namespace zuv::fkeys;
using zuv::testing::PrivateDisplay;
using zuv::testing::xdotool;

namespace {

struct Collected {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::string> events;  // "name payload"
};
Collected g_seen;

std::ostringstream g_log;

// The capture starts once per process; ctest runs every test in a process of its own.
bool g_started = false;
#define NEEDS_OWN_PROCESS()                                                     \
  do {                                                                          \
    if (g_started) GTEST_SKIP() << "needs a process of its own (run by ctest)"; \
    g_started = true;                                                           \
  } while (0)

// Another program's window: it has the keyboard focus and records which keys reach it.
class ForeignWindow {
 public:
  ForeignWindow() {
    c_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    win_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, root_, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c_, win_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, win_, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // round trip
  }
  ~ForeignWindow() { xcb_disconnect(c_); }

  // Key presses that reached this window since the last call (waits a little for stragglers).
  int presses() {
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    int n = 0;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      if ((ev->response_type & 0x7f) == XCB_KEY_PRESS) ++n;
      free(ev);
    }
    return n;
  }

  // Grabs a key on the root window as another program would, so ours is refused.
  void grab_f7(bool on) {
    const xcb_keysym_t f7 = 0xffc4;
    xcb_get_keyboard_mapping_reply_t* km = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, xcb_get_setup(c_)->min_keycode,
                                     xcb_get_setup(c_)->max_keycode - xcb_get_setup(c_)->min_keycode + 1),
        nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km);
    const int count = xcb_get_setup(c_)->max_keycode - xcb_get_setup(c_)->min_keycode + 1;
    xcb_keycode_t kc = 0;
    for (int i = 0; i < count && !kc; ++i)
      if (syms[i * km->keysyms_per_keycode] == f7) kc = xcb_get_setup(c_)->min_keycode + i;
    free(km);
    if (on) xcb_grab_key(c_, 0, root_, 0, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    else xcb_ungrab_key(c_, kc, root_, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_window_t win_;
};

void set_flags(bool global, bool ctrl_row, bool on_air) {
  const uint64_t before = grab_applied_count();
  zuv::FKEYS_GLOBAL = global;
  zuv::FKEYS_CTRL_ROW = ctrl_row;
  zuv::ON_AIR = on_air;
  fkeys_request_reload();
  for (int i = 0; i < 500 && grab_applied_count() == before; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(grab_applied_count(), before) << "the grab thread did not apply the flags";
}

std::optional<std::string> next_event(std::chrono::milliseconds wait = 3000ms) {
  std::unique_lock lk(g_seen.lock);
  if (!g_seen.cv.wait_for(lk, wait, [] { return !g_seen.events.empty(); })) return std::nullopt;
  std::string e = g_seen.events.front();
  g_seen.events.pop_front();
  return e;
}

// F1 is grabbed whenever global is on; its event arriving first proves nothing came before it.
void expect_nothing_before_marker() {
  ASSERT_TRUE(xdotool("key F1"));
  EXPECT_EQ(next_event(), R"(fkey {"key":"F1","ctrl":false})");
}

}  // namespace

TEST(FKeyCapture, KeysFromAnotherProgramsWindow) {
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "Xvfb is not available";
  if (!zuv::testing::program_on_path("xdotool")) GTEST_SKIP() << "xdotool is not available";
  NEEDS_OWN_PROCESS();

  auto logger = std::make_shared<spdlog::logger>(
      "fkeys-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(g_log));
  logger->set_level(spdlog::level::debug);
  spdlog::set_default_logger(logger);

  ForeignWindow other;
  fkeys_start([](const std::string& name, const nlohmann::ordered_json& payload) {
    {
      std::lock_guard lk(g_seen.lock);
      g_seen.events.push_back(name + " " + payload.dump());
    }
    g_seen.cv.notify_all();
  });
  for (int i = 0; i < 500 && grab_applied_count() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(grab_available());
  fkeys_start([](const std::string&, const nlohmann::ordered_json&) { FAIL() << "second start"; });

  // Not global: nothing is grabbed, the focused program gets the key.
  other.presses();
  ASSERT_TRUE(xdotool("key F5"));
  EXPECT_EQ(other.presses(), 1);
  EXPECT_FALSE(next_event(300ms));

  set_flags(true, true, false);
  ASSERT_TRUE(xdotool("key ctrl+F5"));
  EXPECT_EQ(next_event(), R"(fkey {"key":"F5","ctrl":true})");
  EXPECT_EQ(other.presses(), 1) << "only Ctrl itself reaches the other program, not F5";

  // Held F5: repeated presses without a release in between give one event.
  ASSERT_TRUE(xdotool("keydown F5 keydown F5 keydown F5 keyup F5"));
  ASSERT_TRUE(xdotool("keydown F5 sleep 0.8 keyup F5"));
  EXPECT_EQ(next_event(), R"(fkey {"key":"F5","ctrl":false})");
  EXPECT_EQ(next_event(), R"(fkey {"key":"F5","ctrl":false})");
  expect_nothing_before_marker();
  EXPECT_EQ(other.presses(), 0);

  // Shift and Alt with an F key, and Escape off the air, belong to the focused program.
  ASSERT_TRUE(xdotool("key shift+F5 alt+F6 Escape"));
  expect_nothing_before_marker();
  EXPECT_GE(other.presses(), 3);

  // Ctrl row off: Ctrl+F5 is passed on.
  set_flags(true, false, false);
  ASSERT_TRUE(xdotool("key ctrl+F5"));
  expect_nothing_before_marker();
  EXPECT_GE(other.presses(), 2);

  set_flags(true, false, true);
  ASSERT_TRUE(xdotool("key Escape"));
  EXPECT_EQ(next_event(), R"(fkey {"key":"Escape","ctrl":false})");
  ASSERT_TRUE(xdotool("key ctrl+Escape"));
  expect_nothing_before_marker();

  // Global off again: every grab is dropped.
  set_flags(false, true, true);
  other.presses();
  ASSERT_TRUE(xdotool("key F5 Escape"));
  EXPECT_EQ(other.presses(), 2);
  EXPECT_FALSE(next_event(300ms));
}

TEST(FKeyCapture, KeyTakenByAnotherProgramIsReportedAndRetried) {
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "Xvfb is not available";
  if (!zuv::testing::program_on_path("xdotool")) GTEST_SKIP() << "xdotool is not available";
  NEEDS_OWN_PROCESS();
  auto logger = std::make_shared<spdlog::logger>(
      "fkeys-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(g_log));
  logger->set_level(spdlog::level::debug);
  spdlog::set_default_logger(logger);

  ForeignWindow other;
  other.grab_f7(true);
  fkeys_start([](const std::string& name, const nlohmann::ordered_json& payload) {
    {
      std::lock_guard lk(g_seen.lock);
      g_seen.events.push_back(name + " " + payload.dump());
    }
    g_seen.cv.notify_all();
  });
  for (int i = 0; i < 500 && grab_applied_count() == 0; ++i) std::this_thread::sleep_for(10ms);
  set_flags(true, false, false);
  EXPECT_NE(g_log.str().find("F-keys: hotkey already taken by another program id=7"), std::string::npos)
      << g_log.str();
  ASSERT_TRUE(xdotool("key F7"));
  expect_nothing_before_marker();

  other.grab_f7(false);
  set_flags(true, false, false);  // the next reload tries again
  ASSERT_TRUE(xdotool("key F7"));
  EXPECT_EQ(next_event(), R"(fkey {"key":"F7","ctrl":false})");
}

TEST(FKeyCapture, NoDisplayWarnsAndSendsNothing) {
  NEEDS_OWN_PROCESS();
  unsetenv("DISPLAY");
  auto logger = std::make_shared<spdlog::logger>(
      "fkeys-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(g_log));
  spdlog::set_default_logger(logger);
  fkeys_start([](const std::string&, const nlohmann::ordered_json&) {});
  for (int i = 0; i < 300 && g_log.str().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(g_log.str().find("F-keys: keyboard hook not available, using the window's keys"),
            std::string::npos);
  EXPECT_FALSE(grab_available());
  fkeys_request_reload();  // harmless without a grab thread
}
