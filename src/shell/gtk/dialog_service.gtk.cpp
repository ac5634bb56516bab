// The file chooser of the dialog service: GTK's native file chooser (the
// desktop portal's dialog where one runs, GTK's own otherwise).
#include <gtk/gtk.h>

#include "shell/core/dialog_service.hpp"

// GTK marks the GtkFileChooser interfaces used below as deprecated; this silences the warnings up
// to the matching end macro.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace pennova::shell {

namespace {

// The parent for a new dialog: the active window, else the first visible one, else null, which
// leaves the dialog without a parent.
GtkWindow* active_window() {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWindow* fallback = nullptr;
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list keeps its own reference
    if (gtk_window_is_active(window)) return window;
    if (!fallback && gtk_widget_get_visible(GTK_WIDGET(window))) fallback = window;
  }
  return fallback;
}

// One per open dialog: made in choose(), it owns the dialog's reference and is freed by finish().
struct Pending {
  GtkFileChooserNative* dialog = nullptr;
  FileChooser::Done done;
  std::optional<json> scripted;  // the test hook's answer, when one waits
};

// Files without a local path are left out, so an accepted choice can still give an empty list;
// that differs from the nullopt of a cancelled one.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GListModel* files = gtk_file_chooser_get_files(chooser);
  for (guint i = 0, n = g_list_model_get_n_items(files); i < n; ++i) {
    auto* file = G_FILE(g_list_model_get_item(files, i));
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    }
    g_object_unref(file);
  }
  g_object_unref(files);
  return paths;
}

// Ends a dialog once, with nullopt for no choice. The callback is moved out before `pending` is
// deleted and runs last, when the dialog is already gone, so it may open another chooser.
// `pending` must not be used after this call.
void finish(Pending* pending, std::optional<std::vector<std::string>> result) {
  auto done = std::move(pending->done);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog));
  g_object_unref(pending->dialog);
  delete pending;
  done(std::move(result));
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Cancelling and closing the dialog both arrive here as a response other than accept.
  if (response != GTK_RESPONSE_ACCEPT) return finish(pending, std::nullopt);
  finish(pending, chosen_paths(GTK_FILE_CHOOSER(dialog)));
}

// The test hook answers in place of the user: the chooser was shown like a
// real one and is closed with the scripted pick.
gboolean answer_scripted(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const json answer = *pending->scripted;
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pending->dialog));
  if (answer.is_null()) {
    finish(pending, std::nullopt);
  } else {
    std::vector<std::string> paths;
    // A single string counts as a list of one, and entries that are not strings are skipped:
    // ["/a", 3] gives just "/a". A null answer was handled above as a cancel.
    for (const auto& p : answer.is_array() ? answer : json::array({answer}))
      if (p.is_string()) paths.push_back(p.get<std::string>());
    finish(pending, std::move(paths));
  }
  return G_SOURCE_REMOVE;
}

// Holds no state of its own: what a dialog needs travels in its Pending, so several can be open at
// once and each can outlast this object.
class NativeFileChooser final : public FileChooser {
 public:
  // Returns as soon as the dialog is shown; `done` runs later from the main loop.
  void choose(const DialogRequest& request, Done done) override {
    const bool save = request.kind == DialogRequest::Kind::Save;
    const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = request.title;
    if (title.empty()) title = save ? "Save" : request.directory ? "Choose a folder" : "Open";
    auto* dialog =
        gtk_file_chooser_native_new(title.c_str(), active_window(), action, save ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Saving names one target, so a request for multiple files is ignored there.
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && !save);

    if (request.default_path && !request.default_path->empty()) {
      GFile* given = g_file_new_for_path(request.default_path->c_str());
      // An existing folder is opened as the starting place for each kind of dialog. Any other path
      // is split into folder and name when saving, or preselected as a file when opening.
      const bool is_folder = g_file_query_file_type(given, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
      if (is_folder) {
        gtk_file_chooser_set_current_folder(chooser, given, nullptr);
      } else if (save) {
        // "/docs/notes.txt" starts in /docs with the name notes.txt filled in. A bare "notes.txt"
        // would resolve against the process's working directory, so without a slash only the name
        // is used and the folder is left to GTK.
        if (GFile* parent = g_file_get_parent(given); parent && request.default_path->find('/') != std::string::npos) {
          gtk_file_chooser_set_current_folder(chooser, parent, nullptr);
          g_object_unref(parent);
        } else if (parent) {
          g_object_unref(parent);
        }
        char* base = g_file_get_basename(given);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
      } else {
        gtk_file_chooser_set_file(chooser, given, nullptr);
      }
      g_object_unref(given);
    }

    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // "*" means any file and has to be a pattern, since a suffix is matched literally after
        // the dot.
        if (ext == "*") gtk_file_filter_add_pattern(filter, "*");
        else gtk_file_filter_add_suffix(filter, ext.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
      // The chooser keeps its own reference to the filter.
      g_object_unref(filter);
    }

    // The scripted answer is taken before the dialog is shown, because it decides which of the two
    // paths below will finish it.
    auto* pending = new Pending{dialog, std::move(done), take_scripted_dialog_answer()};
    if (pending->scripted) {
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      // The response signal is not connected on this path, so the timer alone calls finish() and
      // `pending` is freed once.
      g_timeout_add(200, answer_scripted, pending);
      return;
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
};

}  // namespace

std::shared_ptr<FileChooser> make_gtk_file_chooser() { return std::make_shared<NativeFileChooser>(); }

}  // namespace pennova::shell

G_GNUC_END_IGNORE_DEPRECATIONS
