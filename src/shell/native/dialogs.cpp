/*
 * Shows the GTK file choosers and the message box without blocking: each show function returns at
 * once and the answer arrives later through the caller's callback. The callback travels as a
 * heap-allocated Pending in the user data of the "response" signal. Both file dialogs meet in
 * show_chooser and are answered by on_file_response; the message box has its own small handler.
 * Each handler takes the Pending back, gives up the dialog and calls the callback last.
 */
#include "shell/native/dialogs.h"

#include <cctype>
#include <filesystem>
#include <memory>

namespace zuv::shell::native {
namespace {

struct Pending {
  DialogDone done;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // A lone "*" must skip any_case_pattern, which would turn it into "*.[*]" and so match only
      // names that end in ".*".
      if (ext == "*") gtk_file_filter_add_pattern(filter, "*");
      else gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  // Both the list and the strings in it belong to the caller: each name is copied and freed in the
  // loop, the list nodes after it.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = files; l; l = l->next) {
    out.emplace_back(static_cast<char*>(l->data));
    g_free(l->data);
  }
  g_slist_free(files);
  return out;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the Pending made in show_chooser and frees it on return, so one chooser may
  // answer only once.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::vector<std::string> paths;
  // Any other response, such as cancel or a closed window, leaves the list empty.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  // Drops the reference that came from creating the chooser, which has kept it alive since it was
  // shown. The paths must have been read before this.
  g_object_unref(dialog);
  pending->done(std::move(paths));
}

void show_chooser(GtkFileChooserNative* native, DialogDone done) {
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_file_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// Letters become a two-letter set, wildcard characters are bracketed, and the rest passes
// unchanged: "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]", "s3p" gives "*.[sS]3[pP]". The extension
// comes without its leading dot.
std::string any_case_pattern(const std::string& extension) {
  std::string p = "*.";
  for (char ch : extension) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (ch == '[' || ch == ']' || ch == '*' || ch == '?' || ch == '\\') {
      p += '[';
      p += ch;
      p += ']';
    } else {
      p += ch;
    }
  }
  return p;
}

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& opt, DialogDone done) {
  const GtkFileChooserAction action =
      opt.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(opt.title.empty() ? nullptr : opt.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, opt.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!opt.directory) add_filters(chooser, opt.filters);
  if (!opt.default_path.empty()) {
    std::error_code ec;
    const std::filesystem::path p(opt.default_path);
    // A folder is opened, an existing file is preselected, and a path that does not exist is
    // ignored. The error_code overloads keep an unreadable path from throwing.
    if (std::filesystem::is_directory(p, ec)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (std::filesystem::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
  }
  show_chooser(native, std::move(done));
}

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& opt, DialogDone done) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      opt.title.empty() ? nullptr : opt.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, opt.filters);
  if (!opt.default_path.empty()) {
    std::error_code ec;
    const std::filesystem::path p(opt.default_path);
    // Folder and name are set apart because the file need not exist yet: "/tmp/log.adi" opens /tmp
    // with "log.adi" typed in, while a bare "log.adi" sets the name alone.
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  show_chooser(native, std::move(done));
}

void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& opt, DialogDone done) {
  // An unknown or empty kind is shown as information.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (opt.kind == "warning") type = GTK_MESSAGE_WARNING;
  else if (opt.kind == "error") type = GTK_MESSAGE_ERROR;
  // The message is shown as plain text, never as markup.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", opt.message.c_str());
  if (!opt.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), opt.title.c_str());
  auto* pending = new Pending{std::move(done)};
  // The response id is ignored, since OK and closing the window mean the same here. GTK itself
  // holds a toplevel window, so it is destroyed, not just unreferenced as the file chooser is.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     p->done(std::vector<std::string>{});
                   }),
                   pending);
  gtk_widget_show(dialog);
}

}  // namespace zuv::shell::native
