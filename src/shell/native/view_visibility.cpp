/*
 * Keeps a small record per window of whether it is minimised or covered. GTK's signals for window
 * state, visibility and activity all end in apply(), which works out whether the view belongs on
 * screen and maps or unmaps it.
 */
#include "shell/native/view_visibility.h"

namespace zuv::shell::native {

namespace {

struct Seen {
  GtkWidget* view = nullptr;
  bool minimized = false;
  bool covered = false;
};

void apply(GtkWindow* window, Seen* s) {
  const bool active = gtk_window_is_active(window);
  const bool show = view_on_screen(s->minimized, s->covered, active);
  // These signals also arrive when the answer stays the same, so the view is touched only on a
  // change.
  if (show != static_cast<bool>(gtk_widget_get_child_visible(s->view))) gtk_widget_set_child_visible(s->view, show);
  // Taking the view off the screen took the window's focus from it: the keyboard goes back to the
  // view as soon as the window has it again.
  if (show && active && !gtk_window_get_focus(window)) gtk_widget_grab_focus(s->view);
}

gboolean on_state(GtkWidget* window, GdkEventWindowState* ev, gpointer data) {
  auto* s = static_cast<Seen*>(data);
  s->minimized = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  apply(GTK_WINDOW(window), s);
  return FALSE;
}

gboolean on_visibility(GtkWidget* window, GdkEventVisibility* ev, gpointer data) {
  auto* s = static_cast<Seen*>(data);
  s->covered = ev->state == GDK_VISIBILITY_FULLY_OBSCURED;
  apply(GTK_WINDOW(window), s);
  return FALSE;
}

void on_active(GObject* window, GParamSpec*, gpointer data) { apply(GTK_WINDOW(window), static_cast<Seen*>(data)); }

}  // namespace

void follow_visibility(GtkWindow* window, GtkWidget* view) {
  auto* s = new Seen{view};
  // The window owns the record and frees it at its own end, so the handlers can share the raw
  // pointer.
  g_object_set_data_full(G_OBJECT(window), "zuv-view-visibility", s, [](gpointer p) { delete static_cast<Seen*>(p); });
  // GDK delivers visibility events only to windows whose event mask asks for them.
  gtk_widget_add_events(GTK_WIDGET(window), GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), s);
  g_signal_connect(window, "visibility-notify-event", G_CALLBACK(on_visibility), s);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), s);
}

}  // namespace zuv::shell::native
