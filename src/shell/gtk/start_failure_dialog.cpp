/*
 * Builds one error dialog for a failed start and shows it in two ways. One presents it and returns
 * at once, and any answer merely closes it. The other runs a nested main loop until an answer
 * arrives and turns that into a StartChoice. Both make GTK calls, so they belong on the GTK
 * thread, after GTK is initialised.
 */
#include "shell/gtk/start_failure_dialog.hpp"

namespace pennova::shell::gtk {

namespace {

GtkWidget* make_dialog(GtkApplication* app, const StartFailure& failure) {
  // GTK 4.8 has no alert dialog of its own: a message dialog, modal to nothing.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             failure.heading.c_str());
  // Both texts go in through "%s": a percent sign in a path or an error message would otherwise be
  // read as a format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", failure.details.c_str());
  if (!failure.alternative.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), failure.alternative.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), failure.title.c_str());
  gtk_window_set_application(GTK_WINDOW(dialog), app);
  // The path must be readable in full and can be copied.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  for (GtkWidget* child = gtk_widget_get_first_child(area); child; child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child)) {
      gtk_label_set_selectable(GTK_LABEL(child), TRUE);
      // A long path may hold no spaces, so a line may also break inside a word.
      gtk_label_set_wrap_mode(GTK_LABEL(child), PANGO_WRAP_WORD_CHAR);
      gtk_label_set_max_width_chars(GTK_LABEL(child), 60);
    }
  }
  return dialog;
}

}  // namespace

void show_start_failure_dialog(GtkApplication* app, const StartFailure& failure) {
  GtkWidget* dialog = make_dialog(app, failure);
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkDialog* d, int, gpointer) { gtk_window_destroy(GTK_WINDOW(d)); }), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

StartChoice ask_start_failure(GtkApplication* app, const StartFailure& failure) {
  struct Wait {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int response = GTK_RESPONSE_CLOSE;
  } wait;
  GtkWidget* dialog = make_dialog(app, failure);
  // The application stays while the dialog goes and the start carries on.
  g_application_hold(G_APPLICATION(app));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                     auto* w = static_cast<Wait*>(data);
                     w->response = response;
                     g_main_loop_quit(w->loop);
                   }),
                   &wait);
  gtk_window_present(GTK_WINDOW(dialog));
  // Events are still handled while this call blocks; the response handler ends the loop.
  g_main_loop_run(wait.loop);
  g_signal_handlers_disconnect_by_data(dialog, &wait);
  gtk_window_destroy(GTK_WINDOW(dialog));
  g_main_loop_unref(wait.loop);
  g_application_release(G_APPLICATION(app));
  // Closing the window answers GTK_RESPONSE_DELETE_EVENT, not GTK_RESPONSE_CLOSE, so whatever is
  // not the accept button counts as quit.
  return wait.response == GTK_RESPONSE_ACCEPT ? StartChoice::alternative : StartChoice::quit;
}

}  // namespace pennova::shell::gtk
