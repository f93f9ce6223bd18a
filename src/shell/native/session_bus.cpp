#include "shell/native/session_bus.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace zuv::session {
namespace {

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool user_bus_exists() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) return false;
  struct stat st{};
  return ::stat((std::string(dir) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// D-Bus's own name for this machine, as dbus-launch reads it.
std::string machine_id() {
  for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in >> id && !id.empty()) return id;
  }
  return {};
}

std::string user_name() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

// What the X display tells: a session bus that dbus-launch started for it (it owns the selection
// _DBUS_SESSION_BUS_SELECTION_<user>_<machine id> while it runs), and an accessibility bus
// (at-spi-bus-launcher puts its address on the root window as AT_SPI_BUS).
struct DisplayBuses {
  bool session = false;
  bool accessibility = false;
};

DisplayBuses display_buses() {
  DisplayBuses out;
  if (!set("DISPLAY")) return out;
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, &screen_number), xcb_disconnect);
  if (!c || xcb_connection_has_error(c.get())) return out;
  // Only an existing atom: nobody can own a selection or set a property whose name was never made.
  auto atom = [&](const std::string& name) -> xcb_atom_t {
    auto cookie = xcb_intern_atom(c.get(), 1, static_cast<uint16_t>(name.size()), name.data());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(xcb_intern_atom_reply(c.get(), cookie, nullptr), free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  };
  const std::string id = machine_id();
  const std::string user = user_name();
  if (!id.empty() && !user.empty()) {
    if (xcb_atom_t selection = atom("_DBUS_SESSION_BUS_SELECTION_" + user + "_" + id); selection != XCB_ATOM_NONE) {
      std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> r(
          xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), selection), nullptr), free);
      out.session = r && r->owner != XCB_WINDOW_NONE;
    }
  }
  if (xcb_atom_t property = atom("AT_SPI_BUS"); property != XCB_ATOM_NONE) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) {
      auto cookie = xcb_get_property(c.get(), 0, it.data->root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
      std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(xcb_get_property_reply(c.get(), cookie, nullptr), free);
      out.accessibility = r && r->type != XCB_ATOM_NONE;
    }
  }
  return out;
}

struct Facts {
  bool session_bus = false;
  bool accessibility_bus = false;
};

const Facts& facts() {
  static const Facts f = [] {
    Facts out;
    out.session_bus = set("DBUS_SESSION_BUS_ADDRESS") || user_bus_exists();
    out.accessibility_bus = set("AT_SPI_BUS_ADDRESS");
    if (!out.session_bus || !out.accessibility_bus) {
      const DisplayBuses d = display_buses();
      out.session_bus = out.session_bus || d.session;
      out.accessibility_bus = out.accessibility_bus || d.accessibility;
    }
    return out;
  }();
  return f;
}

}  // namespace

bool session_bus_present() { return facts().session_bus; }

bool ask_for_no_bus_without_a_session() {
  const Facts& f = facts();
  if (f.session_bus) return false;
  // An address of no transport: every D-Bus client fails at once instead of starting a bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  if (!f.accessibility_bus) ::setenv("NO_AT_BRIDGE", "1", 0);
  // Nothing is logged here: standard error may be a pipe nobody reads, and SIGPIPE is not yet
  // ignored this early.
  return true;
}

}  // namespace zuv::session
