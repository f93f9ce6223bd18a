// The native window host: GTK 3 windows, each holding a WebKitGTK view of the bridge's page, all in
// one web context whose website data (local storage) persist under the folder the shell gives.
// Every GTK call happens on the main thread, inside run(); other threads reach it through post().
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "shell/native/dialog_script.h"
#include "shell/native/dialogs.h"
#include "shell/native/gl_probe.h"
#include "shell/native/view_visibility.h"
#include "shell/opener.h"
#include "shell/window_host.h"

namespace zuv::shell {
namespace {

class NativeHost;

// A record lives on the heap, owned by windows_, and its address is the user data of the signal
// handlers connected in create_window. It must therefore stay where it is until on_destroy takes
// it out of the map.
struct NativeWindow {
  NativeHost* host = nullptr;
  std::string label;
  std::string origin;  // "http://127.0.0.1:port": the only place the view may navigate to
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The last position and size known, which on_configure compares with the new ones. INT_MIN
  // stands for no position yet, so a window created without one reports its first placement as a
  // move.
  int x = INT_MIN, y = INT_MIN, width = -1, height = -1;
  // Set once by request_close and not taken back: further close requests do nothing and
  // on_configure reports no more moves or sizes.
  bool closing = false;
  bool maximized = false;
  // Kept up to date by on_state for geometry(), because GTK still counts a minimised window as
  // visible.
  bool minimized = false;
};

std::string origin_of(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const auto path = url.find('/', scheme_end + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

bool same_origin(const std::string& uri, const std::string& origin) {
  return uri == origin || (uri.size() > origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
                           (uri[origin.size()] == '/' || uri[origin.size()] == '?' || uri[origin.size()] == '#'));
}

// Two kinds of state live here. The windows and the event handler belong to the main thread and
// have no lock; the work queue, its flags and the exit code are shared with other threads and are
// guarded by m_. Calls that touch a window must therefore come from the main thread, or be wrapped
// in post().
class NativeHost final : public WindowHost {
 public:
  explicit NativeHost(const NativeHostOptions& opt) {
    // The error_code overloads keep a folder that cannot be created from throwing out of the
    // constructor. An empty path becomes null below, which leaves the place to WebKit.
    std::error_code ec;
    if (!opt.data_dir.empty()) std::filesystem::create_directories(opt.data_dir, ec);
    if (!opt.cache_dir.empty()) std::filesystem::create_directories(opt.cache_dir, ec);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", opt.data_dir.empty() ? nullptr : opt.data_dir.c_str(),
        "base-cache-directory", opt.cache_dir.empty() ? nullptr : opt.cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so ours can go.
    g_object_unref(data);
    // Done before any window exists, since create_window reads policy_ for each view.
    choose_compositing();
  }

  ~NativeHost() override {
    if (context_) g_object_unref(context_);
  }

  bool native() const override { return true; }
  void set_event_handler(std::function<void(const WindowEvent&)> h) override { handler_ = std::move(h); }

  int run() override {
    // Blocks until the function queued by quit() runs gtk_main_quit. In the teardown after it,
    // each destroyed window passes through on_destroy, which erases its map entry; that is what
    // lets the loop over windows_ end.
    gtk_main();
    // The program ends: take the remaining windows down quietly (nobody listens any more).
    handler_ = nullptr;
    while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.begin()->second->window));
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // quit() may have written the code from another thread.
    std::lock_guard lk(m_);
    return code_;
  }

  // The function is run later by drain_one, even when the caller is already on the main thread.
  // After quit() it is dropped without being run.
  void post(std::function<void()> fn) override {
    std::lock_guard lk(m_);
    if (quitting_) return;
    enqueue(std::move(fn));
  }

  // The first call decides the exit code: after quit(1), a quit(2) changes nothing and run()
  // returns 1.
  void quit(int code) override {
    std::lock_guard lk(m_);
    if (quitting_) return;
    code_ = code;
    // Queued behind the work already posted, so that work still runs before the loop ends. It uses
    // enqueue() because post() would lock m_ a second time.
    enqueue([] { gtk_main_quit(); });
    quitting_ = true;
  }

  Status create_window(const WindowSpec& spec) override {
    // A label stays taken until on_destroy erases it, so a window that was asked to close still
    // blocks its label during the grace period. A refusal is told twice, as an event and as the
    // returned status.
    if (spec.label.empty() || windows_.count(spec.label)) {
      std::string why = spec.label.empty() ? "a window needs a label" : "window `" + spec.label + "` already exists";
      report({spec.label, WindowEventKind::create_failed, 0, 0, 0, 0, why});
      return fail(why);
    }
    auto w = std::make_unique<NativeWindow>();
    w->host = this;
    w->label = spec.label;
    w->origin = origin_of(spec.url);
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // A group of its own: a grab inside one window's view must not block closing the others.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, w->window);
    // The window keeps the group alive from here on.
    g_object_unref(group);
    w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The variable only has to exist; its value, even an empty one, is not looked at.
    webkit_settings_set_enable_developer_extras(settings, std::getenv("ZUV_WEB_INSPECTOR") != nullptr);
    // Without a policy the setting is not touched and WebKit's default applies.
    if (policy_) webkit_settings_set_hardware_acceleration_policy(settings, *policy_);
    keep_timers_when_hidden(settings);

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_window_set_title(w->window, spec.title.c_str());
    // GTK reads -1 as no default size and refuses anything lower, so the smallest value passed on
    // is 1.
    gtk_window_set_default_size(w->window, std::max(1, spec.width), std::max(1, spec.height));
    // The minimum is requested by the view, and the window cannot shrink below what its child
    // requests. A minimum of 0 becomes -1, which means no request in that direction.
    gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.min_width > 0 ? spec.min_width : -1,
                                spec.min_height > 0 ? spec.min_height : -1);
    gtk_window_set_resizable(w->window, spec.resizable);
    gtk_window_set_keep_above(w->window, spec.always_on_top);
    // Remembered so that a first configure-event with the size asked for is not reported as a
    // resize.
    w->width = spec.width;
    w->height = spec.height;
    // One coordinate alone is ignored, and the window manager then places the window.
    if (spec.x && spec.y) {
      gtk_window_move(w->window, *spec.x, *spec.y);
      w->x = *spec.x;
      w->y = *spec.y;
    }

    // Moving the unique_ptr into the map leaves the record at the same address, so this pointer
    // stays good for the handlers.
    NativeWindow* raw = w.get();
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&NativeHost::on_delete), raw);
    g_signal_connect(w->window, "destroy", G_CALLBACK(&NativeHost::on_destroy), raw);
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&NativeHost::on_configure), raw);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(&NativeHost::on_state), raw);
    native::follow_visibility(w->window, GTK_WIDGET(w->view));
    // Connected before the page is loaded, so that the first navigation is checked as well.
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&NativeHost::on_decide_policy), raw);
    g_signal_connect(w->view, "close", G_CALLBACK(&NativeHost::on_view_close), raw);
    windows_[spec.label] = std::move(w);

    webkit_web_view_load_uri(raw->view, spec.url.c_str());
    if (spec.visible) {
      // GTK reads this flag when the window is mapped, so it has to be set before the window is
      // shown.
      gtk_window_set_focus_on_map(raw->window, spec.focus);
      // A window opened without the focus also stays behind the window that has it.
      if (!spec.focus) g_signal_connect(raw->window, "map-event", G_CALLBACK(&NativeHost::on_map_behind), raw);
      gtk_widget_show_all(GTK_WIDGET(raw->window));
      if (spec.focus) gtk_window_present(raw->window);
    } else {
      // The window stays hidden but its child is marked visible. A later gtk_window_present, as in
      // focus(), shows the window alone and would otherwise bring it up empty.
      gtk_widget_show(GTK_WIDGET(raw->view));
    }
    report({spec.label, WindowEventKind::created, 0, 0, 0, 0, {}});
    return {};
  }

  bool exists(const std::string& label) const override { return windows_.count(label) > 0; }

  // In alphabetical order, as the map keeps them, and including windows that are still in their
  // close grace period.
  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
  }

  // Success means that closing was asked for, not that the window is gone; the destroyed event
  // tells that.
  Status close(const std::string& label) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    request_close(w);
    return {};
  }

  // Skips the close request and the grace period. on_destroy runs inside the GTK call, so the
  // record is already freed when that call returns.
  Status destroy(const std::string& label) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_widget_destroy(GTK_WIDGET(w->window));
    return {};
  }

  Status focus(const std::string& label) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_window_deiconify(w->window);
    gtk_window_present(w->window);
    return {};
  }

  Status set_visible(const std::string& label, bool visible) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    if (visible) gtk_widget_show_all(GTK_WIDGET(w->window));
    else gtk_widget_hide(GTK_WIDGET(w->window));
    return {};
  }

  Status set_title(const std::string& label, const std::string& title) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_window_set_title(w->window, title.c_str());
    return {};
  }

  Status set_size(const std::string& label, int width, int height) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    // GTK accepts only positive sizes here. The size the window really gets is reported later
    // through on_configure.
    if (width <= 0 || height <= 0) return fail("window size must be positive");
    gtk_window_resize(w->window, width, height);
    return {};
  }

  // Each direction stands alone: 400 by 0 sets a minimum width and lifts the minimum height.
  Status set_min_size(const std::string& label, int width, int height) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_widget_set_size_request(GTK_WIDGET(w->view), width > 0 ? width : -1, height > 0 ? height : -1);
    return {};
  }

  Status set_position(const std::string& label, int x, int y) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_window_move(w->window, x, y);
    return {};
  }

  Status set_always_on_top(const std::string& label, bool on_top) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_window_set_keep_above(w->window, on_top);
    return {};
  }

  Status set_maximized(const std::string& label, bool maximized) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    if (maximized) gtk_window_maximize(w->window);
    else gtk_window_unmaximize(w->window);
    return {};
  }

  Status minimize(const std::string& label) override {
    NativeWindow* w = find(label);
    if (!w) return missing(label);
    gtk_window_iconify(w->window);
    return {};
  }

  Result<WindowGeometry> geometry(const std::string& label) const override {
    NativeWindow* w = find(label);
    if (!w) return Err{"no window `" + label + "`"};
    WindowGeometry g;
    gtk_window_get_position(w->window, &g.x, &g.y);
    gtk_window_get_size(w->window, &g.width, &g.height);
    g.outer_width = g.width;
    g.outer_height = g.height;
    // A window that was not realized yet has no GdkWindow, and the outer size then equals the
    // inner one.
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gw, &frame);
      // The outer size is kept from being smaller than the inner one: a frame of 790 around a
      // width of 800 gives 800.
      g.outer_width = std::max(frame.width, g.width);
      g.outer_height = std::max(frame.height, g.height);
    }
    g.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    g.maximized = gtk_window_is_maximized(w->window);
    g.visible = gtk_widget_get_visible(GTK_WIDGET(w->window)) && !w->minimized;
    g.focused = gtk_window_is_active(w->window);
    return g;
  }

  std::vector<MonitorInfo> monitors() const override {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (!m) continue;
      GdkRectangle geo, work;
      gdk_monitor_get_geometry(m, &geo);
      gdk_monitor_get_workarea(m, &work);
      MonitorInfo info;
      const char* model = gdk_monitor_get_model(m);
      // A monitor without a model name is numbered from 1, so index 0 becomes "monitor 1".
      info.name = model ? model : "monitor " + std::to_string(i + 1);
      info.x = geo.x;
      info.y = geo.y;
      info.width = geo.width;
      info.height = geo.height;
      info.work_x = work.x;
      info.work_y = work.y;
      info.work_width = work.width;
      info.work_height = work.height;
      info.scale_factor = gdk_monitor_get_scale_factor(m);
      info.primary = gdk_monitor_is_primary(m);
      out.push_back(std::move(info));
    }
    return out;
  }

  void open_dialog(const std::string& parent, const OpenDialogOptions& opt, DialogDone done) override {
    // A scripted answer reaches `done` before this method returns, and no dialog is shown.
    if (auto scripted = scripted_dialog_answer()) return done(std::move(*scripted));
    native::show_open_dialog(parent_window(parent), opt, std::move(done));
  }
  void save_dialog(const std::string& parent, const SaveDialogOptions& opt, DialogDone done) override {
    if (auto scripted = scripted_dialog_answer()) return done(std::move(*scripted));
    native::show_save_dialog(parent_window(parent), opt, std::move(done));
  }
  void message_dialog(const std::string& parent, const MessageDialogOptions& opt, DialogDone done) override {
    // While the variable exists, message dialogs get an empty answer at once, without asking
    // scripted_dialog_answer() for one.
    if (std::getenv("ZUV_DIALOG_SCRIPT")) return done(std::vector<std::string>{});
    native::show_message_dialog(parent_window(parent), opt, std::move(done));
  }

 private:
  // Null when no window has the label. The pointer is good only until that window is destroyed, so
  // it should not be kept across main loop passes.
  NativeWindow* find(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  // An unknown or empty label gives null, and the dialog is then asked for without a parent.
  GtkWindow* parent_window(const std::string& label) const {
    NativeWindow* w = find(label);
    return w ? w->window : nullptr;
  }
  static Status missing(const std::string& label) { return fail("no window `" + label + "`"); }

  void report(const WindowEvent& ev) {
    if (!handler_) return;
    // Many reports come from GTK signal handlers, and an exception must not unwind through GTK's C
    // frames.
    try {
      handler_(ev);
    } catch (const std::exception& e) {
      spdlog::error("shell: window event handler failed: {}", e.what());
    }
  }

  // Closing is asked for first ("close requested"), so that the page can still note that it
  // closes; the window disappears at once and is destroyed a moment later.
  void request_close(NativeWindow* w) {
    if (w->closing) return;
    // Set before the report, so that a handler which calls close() again returns at the check
    // above instead of recursing.
    w->closing = true;
    report({w->label, WindowEventKind::close_requested, 0, 0, 0, 0, {}});
    NativeWindow* still = find(w->label);
    if (still != w) return;  // the handler destroyed it already
    gtk_widget_hide(GTK_WIDGET(w->window));
    struct Later {
      NativeHost* host;
      std::string label;
      NativeWindow* window;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kCloseGraceMs,
        +[](gpointer data) -> gboolean {
          auto* l = static_cast<Later*>(data);
          // The window may have been destroyed during the wait, and its label given to a new one.
          // The stored pointer is only compared, not followed: a missing or different window under
          // the label means there is nothing left to do.
          if (NativeWindow* w = l->host->find(l->label); w == l->window) gtk_widget_destroy(GTK_WIDGET(w->window));
          return G_SOURCE_REMOVE;
        },
        new Later{this, w->label, w}, +[](gpointer data) { delete static_cast<Later*>(data); });
  }

  // Called with m_ held.
  void enqueue(std::function<void()> fn) {
    queue_.push_back(std::move(fn));
    // At most one idle source is attached at a time. g_idle_add_full may be called from any thread
    // and wakes the main loop; the default priority keeps posted work from waiting behind GTK's
    // redraws.
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &NativeHost::drain_one, this, nullptr);
    }
  }

  // Runs one function per call, so that GTK's own events get their turn between them. With two
  // functions queued it is called three times: twice to run one, and once to find the queue empty
  // and remove itself.
  static gboolean drain_one(gpointer data) {
    auto* self = static_cast<NativeHost*>(data);
    std::function<void()> fn;
    {
      std::lock_guard lk(self->m_);
      if (self->queue_.empty()) {
        // Cleared under the same lock as the emptiness check, so a post() that comes right after
        // sees it and attaches a new source; otherwise its work could stay in the queue.
        self->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    try {
      // Runs with m_ released, because the function may itself call post() or quit(), which lock
      // it.
      fn();
    } catch (const std::exception& e) {
      spdlog::error("shell: work on the main thread failed: {}", e.what());
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    w->host->request_close(w);
    // TRUE stops GTK's default answer, which would destroy the window at once and leave the page
    // no grace period.
    return TRUE;
  }

  // The page closed itself, for example with window.close(); it takes the same path as the
  // window's close button.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    w->host->request_close(w);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    NativeHost* host = w->host;
    const std::string label = w->label;
    auto it = host->windows_.find(label);
    if (it == host->windows_.end() || it->second.get() != w) return;
    // Taken out of the map before the report, so that the handler finds the label free and may
    // create a new window under it. The record itself lives until this function returns.
    std::unique_ptr<NativeWindow> gone = std::move(it->second);
    host->windows_.erase(it);
    host->report({label, WindowEventKind::destroyed, 0, 0, 0, 0, {}});
  }

  // Once, when a window opened without the focus is on screen: below our window that is active.
  static gboolean on_map_behind(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    // Matches both function and data, so the window's other handlers stay connected.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&NativeHost::on_map_behind), data);
    for (const auto& [label, other] : w->host->windows_) {
      // When none of our other windows is active, for example because another program has the
      // focus, nothing is restacked.
      if (other.get() == w || !gtk_window_is_active(other->window)) continue;
      GdkWindow* front = gtk_widget_get_window(GTK_WIDGET(other->window));
      GdkWindow* self = gtk_widget_get_window(widget);
      if (front && self) gdk_window_restack(self, front, FALSE);
      break;
    }
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    if (w->closing) return FALSE;
    int x, y, width, height;
    gtk_window_get_position(w->window, &x, &y);
    gtk_window_get_size(w->window, &width, &height);
    // Configure events also come without a change, so only differences are reported. Going from
    // 800x600 at 100,100 to 900x600 at 120,100 gives a move and then a resize.
    if (x != w->x || y != w->y) {
      w->x = x;
      w->y = y;
      w->host->report({w->label, WindowEventKind::moved, x, y, 0, 0, {}});
    }
    if (width != w->width || height != w->height) {
      w->width = width;
      w->height = height;
      w->host->report({w->label, WindowEventKind::resized, 0, 0, width, height, {}});
    }
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    w->maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->minimized = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // FALSE lets the handler that follow_visibility connected to the same signal run too.
    return FALSE;
  }

  // The view shows our page only. Links elsewhere (a blank target, or one the operator followed)
  // go to the system's browser when they are web or mail addresses; anything else is dropped.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Other decisions, such as those about responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* w = static_cast<NativeWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = uri_c ? uri_c : "";
    // Applies to navigation inside the view only. A request for a new window goes on to open_url
    // even for an address of our own page, since no second view is made here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (same_origin(uri, w->origin) || uri == "about:blank"))
      return FALSE;
    // A navigation elsewhere that no user action caused, such as a scripted redirect, is not
    // opened in the browser either.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action)) {
      if (auto s = open_url(uri); !s) spdlog::warn("shell: link not opened: {}", s.error());
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A hidden page (a minimised or covered window) draws nothing, but its timers keep their pace:
  // WebKit would otherwise hold them to one a second (AFC, AUTO CQ, the radio's spots).
  static void keep_timers_when_hidden(WebKitSettings* settings) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    // The feature list exists from WebKitGTK 2.42 on, hence the compile-time check. The entries
    // belong to the list, so it is released after the loop; if the identifier is not found,
    // nothing changes.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      if (std::string_view(webkit_feature_get_identifier(f)) == "HiddenPageDOMTimerThrottling")
        webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
#else
    (void)settings;
#endif
  }

  // Where GL is hardware the views keep WebKit's own choice; on a software renderer (or none)
  // they draw without accelerated compositing. ZUV_WEBVIEW_COMPOSITING=on|off overrides.
  void choose_compositing() {
    const char* force = std::getenv("ZUV_WEBVIEW_COMPOSITING");
    // Probed even when the variable decides, because the log lines name the renderer.
    const native::GlRenderer gl = native::probe_gl_renderer();
    const bool accelerated = native::use_accelerated_compositing(gl, force);
    const std::string renderer = gl.available ? "GL renderer " + gl.name : "no GL";
    if (!accelerated) {
      policy_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
      spdlog::info("shell: web views draw without accelerated compositing ({})", renderer);
    } else if (force && std::string_view(force) == "on") {
      policy_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
      spdlog::info("shell: web views composite through GL, as asked ({})", renderer);
    } else {
      spdlog::info("shell: web views composite through GL ({})", renderer);
    }
  }

  static constexpr guint kCloseGraceMs = 250;

  WebKitWebContext* context_ = nullptr;
  // Empty leaves the choice to WebKit; NEVER and ALWAYS are the two values choose_compositing
  // sets.
  std::optional<WebKitHardwareAccelerationPolicy> policy_;
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
  std::function<void(const WindowEvent&)> handler_;

  // Guards the four members below.
  std::mutex m_;
  std::deque<std::function<void()>> queue_;
  // True while a drain_one source is attached to the main loop.
  bool scheduled_ = false;
  bool quitting_ = false;
  int code_ = 0;
};

}  // namespace

std::unique_ptr<WindowHost> make_native_host(const NativeHostOptions& opt) {
  // Without a display GTK cannot start; the caller then says so and runs headless.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // The constructor already creates WebKit objects, so it must come after GTK has started.
  return std::make_unique<NativeHost>(opt);
}

}  // namespace zuv::shell
