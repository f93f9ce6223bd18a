// The window host: the one seam between the shell and whatever shows the page.
//
// Two hosts implement it: the headless host (no window; any browser opened on the printed address is
// the window) and the native host (GTK 3 windows, each holding a WebKitGTK view; src/shell/native/).
// The shell owns exactly one host. Everything here is called on the main thread unless it says
// otherwise; the host reports window events on the main thread through the handler it was given.
//
// Page-side wire operations that reach the host (see src/shell/README.md for the full list):
//   {"op":"window","id":N,"action":"create","label":"log","url":"/#log","title":"ZUV-RTTY Log",
//    "width":1100,"height":360,"x":10,"y":20,"minWidth":560,"minHeight":200,
//    "resizable":true,"alwaysOnTop":false,"focus":true}
//      -> {"op":"reply","id":N,"ok":{"native":true}}  (headless: {"native":false}; the page then
//         falls back to window.open and treats geometry operations as no-ops)
//   {"op":"window","id":N,"action":"<action>","label":"<label, default: the sender's own>",...}
//      actions: close, destroy, focus, show, hide, maximize, unmaximize, minimize,
//               setTitle {title}, setSize {width,height}, setMinSize {width,height},
//               setPosition {x,y}, setAlwaysOnTop {onTop}, geometry, exists, list, monitors
// Window events reach every page that listens to them, as ordinary events:
//   "shell:window-created", "shell:window-destroyed", "shell:window-moved", "shell:window-resized",
//   "shell:window-close-requested", "shell:window-create-failed"
//   payload {"label":..., "x":..,"y":..,"width":..,"height":..} (geometry members where they apply).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuv::shell {

// Sizes are logical pixels; width/height are inner (page area) sizes, x/y the outer top-left corner.
struct WindowSpec {
  std::string label;        // one of "main", "log", "settings", "cluster", "bandmap"
  std::string url;          // full address to load, token and label included
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> x;     // both or neither; none lets the system place the window
  std::optional<int> y;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool always_on_top = false;
  bool focus = true;
  bool visible = true;
};

struct WindowGeometry {
  int x = 0, y = 0;                     // outer position
  int width = 0, height = 0;            // inner size
  int outer_width = 0, outer_height = 0;
  double scale_factor = 1.0;
  bool maximized = false;
  bool visible = true;
  bool focused = false;
};

struct MonitorInfo {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;                 // whole screen area
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // without panels
  double scale_factor = 1.0;
  bool primary = false;
};

enum class WindowEventKind { created, destroyed, moved, resized, close_requested, create_failed };

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  int x = 0, y = 0, width = 0, height = 0;  // moved: x, y; resized: width, height
  std::string error;                         // create_failed: why
};

const char* window_event_name(WindowEventKind kind);  // "shell:window-destroyed", ...

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

struct MessageDialogOptions {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning", "error"
};

// A dialog answers once: chosen paths (empty = cancelled) or an error text.
using DialogDone = std::function<void(Result<std::vector<std::string>>)>;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // True when windows are real (native host); false for the headless host.
  virtual bool native() const = 0;

  // Window events go here, on the main thread. Set once before run().
  virtual void set_event_handler(std::function<void(const WindowEvent&)> handler) = 0;

  // Runs the main loop on the calling (main) thread until quit(); returns the exit code given.
  virtual int run() = 0;
  // Thread-safe: runs fn on the main thread, in order, one at a time.
  virtual void post(std::function<void()> fn) = 0;
  // Thread-safe: ends run() with this code after the work already posted.
  virtual void quit(int code) = 0;

  // Creating a window reports "created" or "create_failed" through the event handler as well.
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool exists(const std::string& label) const = 0;
  virtual std::vector<std::string> labels() const = 0;
  virtual Status close(const std::string& label) = 0;    // asks; "close_requested" then "destroyed"
  virtual Status destroy(const std::string& label) = 0;  // at once; "destroyed"
  virtual Status focus(const std::string& label) = 0;
  virtual Status set_visible(const std::string& label, bool visible) = 0;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual Status set_size(const std::string& label, int width, int height) = 0;
  virtual Status set_min_size(const std::string& label, int width, int height) = 0;
  virtual Status set_position(const std::string& label, int x, int y) = 0;
  virtual Status set_always_on_top(const std::string& label, bool on_top) = 0;
  virtual Status set_maximized(const std::string& label, bool maximized) = 0;
  virtual Status minimize(const std::string& label) = 0;
  virtual Result<WindowGeometry> geometry(const std::string& label) const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;

  // File dialogs (modal to the window with this label when it exists). Answer through done,
  // on the main thread.
  virtual void open_dialog(const std::string& parent, const OpenDialogOptions& opt, DialogDone done) = 0;
  virtual void save_dialog(const std::string& parent, const SaveDialogOptions& opt, DialogDone done) = 0;
  virtual void message_dialog(const std::string& parent, const MessageDialogOptions& opt, DialogDone done) = 0;
};

// The headless host: a plain main-thread loop; window operations are no-ops that succeed,
// dialogs answer an error. Always available.
std::unique_ptr<WindowHost> make_headless_host();

struct NativeHostOptions {
  std::string data_dir;   // persistent website data (local storage) lives under here
  std::string cache_dir;
};

// The native host (src/shell/native/, library zuv_shell_native). Returns null when no display can
// be opened; the caller then says so and runs headless. Called only when the native host is part
// of the build (the start-up sees ZUV_HAVE_NATIVE_HOST).
std::unique_ptr<WindowHost> make_native_host(const NativeHostOptions& opt);

}  // namespace zuv::shell
