/*
 * Shows a popover with three actions on the text and gives each opened popover its own
 * heap-allocated Picker. Each button handler uses the Picker, then closes the popover; the
 * "closed" signal queues an idle callback that removes the popover and deletes the Picker.
 * Dismissing the popover without choosing takes the same path, so that callback is the one place
 * where a Picker is freed. The save dialog outlives the popover and therefore carries its own copy
 * of the text.
 */
#include "share_picker/share_picker.gtk.hpp"

#include <string>

#include "share_picker/share_picker.hpp"
#include "shell/core/opener_service.hpp"
#include "shell/core/private_folder.hpp"
#include "shell/gtk/shell.hpp"

namespace pennova::share_picker {

namespace {

using shell::gtk::Shell;

// One open picker; freed when its popover closes.
struct Picker {
  std::string text;
  GtkWidget* popover = nullptr;
  GtkWidget* view = nullptr;
};

// Only starts the closing. The Picker stays valid until the idle callback runs, so a handler may
// still use it while it returns.
void close_picker(Picker* p) { gtk_popover_popdown(GTK_POPOVER(p->popover)); }

void on_copy(GtkButton*, gpointer data) {
  auto* p = static_cast<Picker*>(data);
  gdk_clipboard_set_text(gtk_widget_get_clipboard(p->view), p->text.c_str());
  close_picker(p);
}

void on_email(GtkButton*, gpointer data) {
  auto* p = static_cast<Picker*>(data);
  // Escapes reserved characters and non-ASCII bytes, so "a & b" becomes "a%20%26%20b" and the
  // ampersand cannot start another mailto field. The result belongs to the caller and is freed
  // once copied into the address.
  char* body = g_uri_escape_string(p->text.c_str(), nullptr, FALSE);
  const std::string uri = std::string("mailto:?body=") + body;
  g_free(body);
  if (auto opened = shell::default_desktop_launcher()(uri, shell::OpenerService::Target::Url); !opened)
    g_warning("share: cannot open the mail program: %s", opened.error().c_str());
  close_picker(p);
}

// Runs once for the dialog's answer and owns both the text copy and the dialog reference, so both
// are released on every path, cancelling included.
void on_save_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* text = static_cast<std::string*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      GError* error = nullptr;
      // Asked before the write, because afterwards the file exists either way. An overwritten file
      // keeps its permissions out of the step below; a new one gets 0666 without the user's mask
      // bits, for example 0644 for a mask of 022.
      const bool existed = g_file_query_exists(file, nullptr);
      if (!g_file_replace_contents(file, text->data(), text->size(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr,
                                   nullptr, &error)) {
        g_warning("share: cannot save the text: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
      } else if (!existed && !g_file_set_attribute_uint32(file, G_FILE_ATTRIBUTE_UNIX_MODE, 0666 & ~shell::user_umask(),
                                                          G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error)) {
        // A new file gets the user's own mask, not the program's private one.
        g_warning("share: cannot set the saved file's permissions: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
      }
      g_object_unref(file);
    }
  }
  delete text;
  g_object_unref(dialog);
}

void on_save(GtkButton*, gpointer data) {
  auto* p = static_cast<Picker*>(data);
  GtkRoot* root = gtk_widget_get_root(p->view);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save Note Text", GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "Shared Notes.txt");
  // The response arrives after this handler has closed the popover and its Picker is gone, hence a
  // separate string that on_save_response deletes.
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), new std::string(p->text));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  close_picker(p);
}

// Unparenting drops the popover that gtk_widget_set_parent attached to the view. It must precede
// the delete, since the popover pointer is read from the Picker.
gboolean unparent_later(gpointer data) {
  auto* p = static_cast<Picker*>(data);
  gtk_widget_unparent(p->popover);
  delete p;
  return G_SOURCE_REMOVE;
}

// Deferred to the main loop because the popover is still emitting "closed" here, and a button's
// click handler may be further up the stack.
void on_closed(GtkPopover*, gpointer data) { g_idle_add(unparent_later, data); }

GtkWidget* action_button(const char* label, GCallback handler, Picker* p) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  gtk_widget_set_halign(gtk_button_get_child(GTK_BUTTON(button)), GTK_ALIGN_START);
  g_signal_connect(button, "clicked", handler, p);
  return button;
}

}  // namespace

void install_share_picker(Shell& shell) {
  // The lambda keeps a reference to the shell, so the shell must outlive the stored presenter. The
  // window is looked up again on each call, because it may have closed since the last one.
  set_presenter(
      [&shell](const std::string& label, const std::string& text, const std::optional<Rect>& anchor) -> Result<void> {
        Shell::Window* w = shell.window(label);
        if (!w || !w->view) return fail("The window " + label + " is not available.");
        auto* p = new Picker{text, gtk_popover_new(), GTK_WIDGET(w->view)};
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), action_button("Copy", G_CALLBACK(on_copy), p));
        gtk_box_append(GTK_BOX(box), action_button("E-mail", G_CALLBACK(on_email), p));
        gtk_box_append(GTK_BOX(box), action_button("Save...", G_CALLBACK(on_save), p));
        gtk_popover_set_child(GTK_POPOVER(p->popover), box);
        // The popover needs its parent before it can be placed or shown; the pointing rectangle is
        // in that parent's coordinates.
        gtk_widget_set_parent(p->popover, p->view);
        const Rect r = picker_rect(anchor, gtk_widget_get_width(p->view), gtk_widget_get_height(p->view));
        const GdkRectangle at{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                              static_cast<int>(r.height)};
        gtk_popover_set_pointing_to(GTK_POPOVER(p->popover), &at);
        gtk_popover_set_position(GTK_POPOVER(p->popover), GTK_POS_TOP);
        g_signal_connect(p->popover, "closed", G_CALLBACK(on_closed), p);
        gtk_popover_popup(GTK_POPOVER(p->popover));
        return {};
      });
}

}  // namespace pennova::share_picker
