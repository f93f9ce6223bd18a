// GTK file and message dialogs for the native host. Each answers once, on the main thread.
#pragma once

#include <gtk/gtk.h>

#include "shell/window_host.h"

namespace zuv::shell::native {

// parent may be null. Answers the chosen paths (empty = cancelled).
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& opt, DialogDone done);
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& opt, DialogDone done);
// Answers an empty list when the operator has closed it.
void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& opt, DialogDone done);

// "*.adi" matching any letter case: "*.[aA][dD][iI]" (GTK 3's patterns are case-sensitive).
std::string any_case_pattern(const std::string& extension);

}  // namespace zuv::shell::native
