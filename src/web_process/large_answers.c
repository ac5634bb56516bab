// Large answers of the bridge, handed to the page by the host as a sealed
// memory file in a message ("pennova.answer": token, answer id; the file in
// the message's descriptor list). The page's bridge script gets the text as
// one string through its delivery function, which checks the token, and the
// host hears back once it is there (or why not). The text never passes
// through the host's main loop, nor through the scheme loader's small pieces.
#include "large_answers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>

static void reply(WebKitUserMessage* message, const char* error) {
  GVariant* params = g_variant_new_string(error ? error : "");
  webkit_user_message_send_reply(message, webkit_user_message_new("pennova.answer", params));
}

// Hands the text to the page's bridge script; NULL when it took it, else why not.
static const char* deliver(WebKitWebPage* page, const char* token, const char* id, GBytes* text) {
  // The main frame is where the bridge script lives; this process holds it
  // (the pages of one window are never split between processes here).
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCContext* context = frame ? webkit_frame_get_js_context(frame) : NULL;
  if (!context) return "the page has no script context";
  const char* error = NULL;
  JSCValue* receive = jsc_context_get_value(context, "__PENNOVA_IPC__");
  if (!jsc_value_is_function(receive)) {
    error = "the page's bridge script is not there";
  } else {
    JSCValue* value = jsc_value_new_string_from_bytes(context, text);
    JSCValue* taken = jsc_value_function_call(receive, G_TYPE_STRING, token, G_TYPE_STRING, "answer", G_TYPE_STRING, id,
                                              JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (jsc_context_get_exception(context)) {
      jsc_context_clear_exception(context);
      error = "the page's bridge script failed to take the answer";
    } else if (!taken || !jsc_value_is_boolean(taken) || !jsc_value_to_boolean(taken)) {
      error = "the page's bridge script refused the answer";
    }
    if (taken) g_object_unref(taken);
    g_object_unref(value);
  }
  g_object_unref(receive);
  g_object_unref(context);
  return error;
}

static gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  (void)data;
  if (g_strcmp0(webkit_user_message_get_name(message), "pennova.answer") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || !fds || g_unix_fd_list_get_length(fds) != 1) {
    reply(message, "the answer's message is malformed");
    return TRUE;
  }
  const char* token = NULL;
  const char* id = NULL;
  g_variant_get(params, "(&s&s)", &token, &id);
  int fd = g_unix_fd_list_get(fds, 0, NULL);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
    if (fd >= 0) close(fd);
    reply(message, "the answer's file cannot be read");
    return TRUE;
  }
  GError* error = NULL;
  GMappedFile* file = g_mapped_file_new_from_fd(fd, FALSE, &error);
  close(fd);
  if (!file) {
    reply(message, error->message);
    g_error_free(error);
    return TRUE;
  }
  GBytes* text = g_mapped_file_get_bytes(file);
  g_mapped_file_unref(file);
  reply(message, deliver(page, token, id, text));
  g_bytes_unref(text);
  return TRUE;
}

void pennova_large_answers_attach(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), NULL);
}
