/*
 * Loads pages in a WebKitGTK web view and saves a PNG snapshot of each.
 *
 *   webkit-snapshot WIDTH HEIGHT SETTLE_MS URL PNG [URL PNG ...]
 *
 * Page console messages are written to standard error by the engine. Exit
 * status: 0 when every snapshot was saved, 2 when a load failed, 3 when a
 * snapshot could not be taken or saved, 4 on time-out.
 */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

/* Points into argv as URL and PNG pairs: job 0 is jobs[0] and jobs[1], job 1 is jobs[2] and
   jobs[3]. */
static char **jobs;
static int job_count;
static int job_index;
static int settle_ms;
/* Negative while work remains; the loop in main runs until finish() replaces it. */
static int exit_status = -1;
static WebKitWebView *view;

static void load_next(void);

/* The first status wins, so a later event cannot overwrite the cause of the end. */
static void finish(int status) {
  if (exit_status < 0) exit_status = status;
}

static void on_snapshot(GObject *source, GAsyncResult *result, gpointer user_data) {
  (void)user_data;
  GError *error = NULL;
  GdkTexture *texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const char *path = jobs[job_index * 2 + 1];
  if (!texture || !gdk_texture_save_to_png(texture, path)) {
    /* The error is null when the snapshot worked but the PNG could not be written, hence the
       fallback text; the clearing calls below accept null. */
    g_printerr("snapshot failed for %s: %s\n", path, error ? error->message : "could not save");
    g_clear_error(&error);
    g_clear_object(&texture);
    finish(3);
    return;
  }
  g_object_unref(texture);
  g_print("saved %s\n", path);
  /* Advanced only after a successful save, since the path above is derived from the index. */
  job_index++;
  load_next();
}

/* Captures the full document, so the image can be taller than the window. */
static gboolean take_snapshot(gpointer user_data) {
  (void)user_data;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL,
                               on_snapshot, NULL);
  return G_SOURCE_REMOVE;
}

static void on_load_changed(WebKitWebView *web_view, WebKitLoadEvent event, gpointer user_data) {
  (void)web_view;
  (void)user_data;
  /* Earlier load events are ignored; the settle delay starts once the load has finished, giving
     scripts and late layout time to run. */
  if (event == WEBKIT_LOAD_FINISHED) g_timeout_add(settle_ms, take_snapshot, NULL);
}

static gboolean on_load_failed(WebKitWebView *web_view, WebKitLoadEvent event, char *uri, GError *error,
                               gpointer user_data) {
  (void)web_view;
  (void)event;
  (void)user_data;
  g_printerr("load failed for %s: %s\n", uri, error->message);
  finish(2);
  /* TRUE marks the failure as handled, which keeps WebKit from showing its own error page. */
  return TRUE;
}

static gboolean on_timeout(gpointer user_data) {
  (void)user_data;
  g_printerr("timed out\n");
  finish(4);
  return G_SOURCE_REMOVE;
}

/* One step of a chain: the load's end starts the settle timer, the timer takes the snapshot, and
   on_snapshot calls back here. Pages are thus handled strictly one after another in the same view. */
static void load_next(void) {
  if (job_index >= job_count) {
    finish(0);
    return;
  }
  webkit_web_view_load_uri(view, jobs[job_index * 2]);
}

int main(int argc, char **argv) {
  /* The program name, three numbers and at least one pair make 6; what follows the numbers must be
     even. With argc 8, (8 - 4) / 2 gives two jobs. */
  if (argc < 6 || (argc - 4) % 2 != 0) {
    g_printerr("usage: %s WIDTH HEIGHT SETTLE_MS URL PNG [URL PNG ...]\n", argv[0]);
    return 1;
  }
  int width = atoi(argv[1]);
  int height = atoi(argv[2]);
  settle_ms = atoi(argv[3]);
  jobs = argv + 4;
  job_count = (argc - 4) / 2;

  gtk_init();
  GtkWidget *window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings *settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  /* One limit for the whole run, settle delays included: three jobs get 15 + 3 * 5 = 30 seconds. */
  g_timeout_add_seconds(15 + job_count * 5, on_timeout, NULL);

  load_next();
  while (exit_status < 0) g_main_context_iteration(NULL, TRUE);
  return exit_status;
}
