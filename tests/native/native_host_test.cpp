// The native host on a private X server: windows with their titles, sizes and positions, the
// window events, shared local storage with its storage event, and local storage across a restart.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <cstring>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "../fkeys/private_display.h"
#include "page_server.h"
#include "shell/window_host.h"

using namespace std::chrono_literals;
using namespace zuv::shell;
using zuv::testing::PageServer;
using zuv::testing::PrivateDisplay;

namespace {

// Removes a web views' data folder. WebKit's helper processes may still be closing their storage
// files in it for a moment after the host ended (a file vanishes while the folder is walked):
// tried again until the folder is gone.
void remove_data_folder(const std::string& dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec && !std::filesystem::exists(dir)) return;
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "could not remove " << dir;
}

std::string temp_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Collects window events and lets the test thread drive the host running on the main thread.
class Driver {
 public:
  explicit Driver(WindowHost& host) : host_(host) {
    host_.set_event_handler([this](const WindowEvent& ev) {
      {
        std::lock_guard lk(m_);
        events_.push_back(ev);
      }
      cv_.notify_all();
      if (ev.label == "main" && ev.kind == WindowEventKind::destroyed) host_.quit(0);
    });
  }

  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::promise<R> done;
    auto fut = done.get_future();
    host_.post([&] {
      if constexpr (std::is_void_v<R>) {
        fn();
        done.set_value();
      } else {
        done.set_value(fn());
      }
    });
    return fut.get();
  }

  bool wait_event(const std::string& label, WindowEventKind kind, WindowEvent* out = nullptr,
                  std::chrono::seconds limit = 20s) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it)
        if (it->label == label && it->kind == kind) {
          if (out) *out = *it;
          events_.erase(it);
          return true;
        }
      return false;
    });
  }

  void forget_events() {
    std::lock_guard lk(m_);
    events_.clear();
  }

 private:
  WindowHost& host_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<WindowEvent> events_;
};

WindowSpec spec_for(const PageServer& server, const std::string& label, const std::string& title, int w, int h,
                    const std::string& extra = "") {
  WindowSpec s;
  s.label = label;
  s.url = server.origin() + "/?label=" + label + extra;
  s.title = title;
  s.width = w;
  s.height = h;
  return s;
}

// What a window manager sends when the operator clicks a window's close button.
void send_close_button(const std::string& window_id) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  };
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = static_cast<xcb_window_t>(std::stoul(window_id));
  ev.type = atom("WM_PROTOCOLS");
  ev.data.data32[0] = atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // A round trip before hanging up: requests still unread when the connection closes may be dropped.
  free(xcb_request_check(
      c, xcb_send_event_checked(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev))));
  xcb_disconnect(c);
}

std::string run_text(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

TEST(NativeHost, WindowsEventsAndSharedLocalStorage) {
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "Xvfb is not available";
  PageServer server;
  const std::string data = temp_dir("zuv-native-data");
  auto host = make_native_host({data + "/web", data + "/cache"});
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->native());
  Driver driver(*host);

  std::thread script([&] {
    WindowSpec main = spec_for(server, "main", "ZUV-RTTY", 1360, 920);
    main.min_width = 880;
    main.min_height = 560;
    ASSERT_TRUE(driver.on_main([&] { return host->create_window(main).ok(); }));
    EXPECT_TRUE(driver.wait_event("main", WindowEventKind::created));
    ASSERT_TRUE(server.wait_report("label=main&kind=loaded&value=none"));

    // A second window with its own title, size and position.
    WindowSpec log = spec_for(server, "log", "ZUV-RTTY Log", 500, 300, "&mode=write");
    log.x = 100;
    log.y = 120;
    log.min_width = 200;
    log.min_height = 100;
    ASSERT_TRUE(driver.on_main([&] { return host->create_window(log).ok(); }));
    EXPECT_TRUE(driver.wait_event("log", WindowEventKind::created));
    EXPECT_FALSE(driver.on_main([&] { return host->create_window(log).ok(); })) << "one window per label";
    EXPECT_TRUE(driver.wait_event("log", WindowEventKind::create_failed));

    // Local storage written in "log" reaches "main" as a storage event and a third window reads it.
    ASSERT_TRUE(server.wait_report("label=log&kind=loaded&value=from-log"));
    EXPECT_TRUE(server.wait_report("label=main&kind=storage&value=zuv-test=from-log"));
    ASSERT_TRUE(driver.on_main([&] { return host->create_window(spec_for(server, "settings", "S", 400, 300)).ok(); }));
    EXPECT_TRUE(server.wait_report("label=settings&kind=loaded&value=from-log"));

    // What the X server sees: the title, inner size and position that were asked for.
    const std::string id = run_text("xdotool search --name '^ZUV-RTTY Log$' | head -1");
    ASSERT_FALSE(id.empty());
    const std::string geo = run_text("xdotool getwindowgeometry " + id);
    EXPECT_NE(geo.find("Position: 100,120"), std::string::npos) << geo;
    EXPECT_NE(geo.find("Geometry: 500x300"), std::string::npos) << geo;
    auto g = driver.on_main([&] { return host->geometry("log"); });
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g->x, 100);
    EXPECT_EQ(g->y, 120);
    EXPECT_EQ(g->width, 500);
    EXPECT_EQ(g->height, 300);
    EXPECT_EQ(g->scale_factor, 1.0);

    driver.forget_events();
    ASSERT_TRUE(driver.on_main([&] { return host->set_position("log", 300, 200).ok(); }));
    WindowEvent moved;
    ASSERT_TRUE(driver.wait_event("log", WindowEventKind::moved, &moved));
    EXPECT_EQ(moved.x, 300);
    EXPECT_EQ(moved.y, 200);
    ASSERT_TRUE(driver.on_main([&] { return host->set_size("log", 640, 480).ok(); }));
    WindowEvent resized;
    ASSERT_TRUE(driver.wait_event("log", WindowEventKind::resized, &resized));
    EXPECT_EQ(resized.width, 640);
    EXPECT_EQ(resized.height, 480);
    // Moved by somebody else (the window manager or the operator).
    ASSERT_TRUE(zuv::testing::xdotool("windowmove " + id + " 40 50"));
    ASSERT_TRUE(driver.wait_event("log", WindowEventKind::moved, &moved));
    EXPECT_EQ(moved.x, 40);
    EXPECT_EQ(moved.y, 50);
    EXPECT_FALSE(driver.on_main([&] { return host->set_size("log", 0, 10).ok(); }));

    auto mons = driver.on_main([&] { return host->monitors(); });
    ASSERT_EQ(mons.size(), 1u);
    EXPECT_EQ(mons[0].width, 1920);
    EXPECT_EQ(mons[0].height, 1200);
    EXPECT_GT(mons[0].work_width, 0);

    // The close button of "log" asks first, then the window goes; the program goes on.
    send_close_button(id);
    EXPECT_TRUE(driver.wait_event("log", WindowEventKind::close_requested));
    EXPECT_TRUE(driver.wait_event("log", WindowEventKind::destroyed));
    EXPECT_FALSE(driver.on_main([&] { return host->exists("log"); }));
    EXPECT_TRUE(driver.on_main([&] { return host->exists("main"); }));
    EXPECT_FALSE(driver.on_main([&] { return host->focus("log").ok(); }));
    EXPECT_EQ(driver.on_main([&] { return host->labels(); }), (std::vector<std::string>{"main", "settings"}));
    ASSERT_TRUE(driver.on_main([&] { return host->close("settings").ok(); }));
    EXPECT_TRUE(driver.wait_event("settings", WindowEventKind::close_requested));
    EXPECT_TRUE(driver.wait_event("settings", WindowEventKind::destroyed));

    // The main window's close ends the run (the handler above quits, as the program's stop path does).
    ASSERT_TRUE(driver.on_main([&] { return host->close("main").ok(); }));
  });
  const int code = host->run();
  script.join();
  EXPECT_EQ(code, 0);
  remove_data_folder(data);
}

// Local storage survives a restart: one process writes, the next one reads.
TEST(NativeHost, LocalStoragePersistsAcrossRuns) {
  if (const char* step = std::getenv("ZUV_NATIVE_CHILD")) {
    // On the parent's display, which outlives this run as a user's X server outlives the
    // program: the window's web processes may still be saving local storage after it ends.
    auto host = make_native_host({std::getenv("ZUV_NATIVE_DATA"), std::string(std::getenv("ZUV_NATIVE_DATA")) + "-cache"});
    ASSERT_TRUE(host);
    Driver driver(*host);
    WindowSpec spec;
    spec.label = "main";
    spec.url = std::string(std::getenv("ZUV_NATIVE_ORIGIN")) + "/?label=" + step +
               (std::string(step) == "first" ? "&mode=write" : "") + "&close=1";
    spec.title = "ZUV-RTTY";
    host->post([&] { (void)host->create_window(spec); });
    std::thread script([&] {
      // The page closes its window once it has reported; this only ends a run that hangs.
      if (!driver.wait_event("main", WindowEventKind::close_requested, nullptr, 30s))
        host->post([&] { (void)host->close("main"); });
    });
    const int code = host->run();
    script.join();
    std::_Exit(code);
  }
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "Xvfb is not available";
  PageServer server;
  const std::string data = temp_dir("zuv-native-persist");
  auto run_child = [&](const char* step) {
    const std::string cmd = "ZUV_NATIVE_CHILD=" + std::string(step) + " ZUV_NATIVE_DATA=" + data +
                            "/web ZUV_NATIVE_ORIGIN=" + server.origin() +
                            " /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_filter=NativeHost.LocalStoragePersistsAcrossRuns >/dev/null 2>&1";
    return std::system(cmd.c_str());
  };
  EXPECT_EQ(run_child("first"), 0);
  EXPECT_TRUE(server.wait_report("label=first&kind=loaded&value=from-first", 1s));
  EXPECT_EQ(run_child("second"), 0);
  EXPECT_TRUE(server.wait_report("label=second&kind=loaded&value=from-first", 1s)) << ::testing::PrintToString(server.reports());
  remove_data_folder(data);
  remove_data_folder(data + "-cache");
}

TEST(NativeHost, NoDisplayGivesNoHost) {
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process (ctest runs each test alone)";
  const char* had = std::getenv("DISPLAY");
  const std::string saved = had ? had : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(make_native_host({}), nullptr);
  if (had) setenv("DISPLAY", saved.c_str(), 1);
}
