// A window nobody can see takes its web view off the screen: WebKit then counts the page hidden
// (document.hidden, no animation frames) and paints nothing for it. WebKitGTK does not do this by
// itself for a minimised window, nor for one that other windows cover whole.
#pragma once

#include <gtk/gtk.h>

namespace zuv::shell::native {

// Whether the view belongs on screen. A covered window that has the keyboard keeps its view, so
// that typing into it is never lost.
constexpr bool view_on_screen(bool minimized, bool covered, bool active) {
  return !minimized && !(covered && !active);
}

// Follows `window`'s state (minimised, covered, active) for as long as it lives and keeps `view`
// on screen only while view_on_screen says so.
void follow_visibility(GtkWindow* window, GtkWidget* view);

}  // namespace zuv::shell::native
