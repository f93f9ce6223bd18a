// Whether this process has a session bus to talk to, and what follows when it has none.
//
// A desktop session gives every program a session bus (DBUS_SESSION_BUS_ADDRESS, or the user bus
// at $XDG_RUNTIME_DIR/bus). Without one, the first D-Bus client that asks for it on an X display
// (GTK's drag-and-drop portal, WebKit's and GTK's accessibility, libsecret, a program the opener
// starts) makes D-Bus start a bus for that display (dbus-launch --autolaunch); that bus, and what it
// starts on demand (the accessibility bus, a keyring daemon), then runs until the X server ends,
// long after this program. So where there is no session, the program asks for no bus.
#pragma once

namespace zuv::session {

// A session bus is there already: the environment names one, the user bus exists, or D-Bus has
// started one for this X display before (another program's). Looked at once, as the process
// started; thread-safe.
bool session_bus_present();

// Call before any other thread exists (it changes the environment), before GTK starts. Without a
// session bus, the session bus is "disabled:" for this process and the programs it starts, so no
// D-Bus client starts one, and the accessibility bridge of GTK and WebKit stays off
// (NO_AT_BRIDGE=1): nobody could listen to it. An assistive technology that runs on the display
// has published its own bus there (AT_SPI_BUS, or AT_SPI_BUS_ADDRESS), which the bridge reaches
// without a session bus: then the bridge stays on. True when there was no session bus.
bool ask_for_no_bus_without_a_session();

}  // namespace zuv::session
