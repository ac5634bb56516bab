// Loaded into every web process of the program's windows (the host writes it
// out at start-up and names its folder to WebKit).
//
// A window shows the program's own pages only. The host's navigation
// decision cannot tell a script's main-frame navigation from a sub-frame's,
// so it cannot refuse the one and admit the other there; here the page's
// address can: once the main frame of a page starts loading an address
// outside the program's pages, every request of that page is cancelled
// before it is sent, and the address of the main frame's own load goes to
// the host, which hands it to the system opener. Sub-frames of the
// program's pages load what the page's content policy admits.
#include <string.h>
#include <webkit/webkit-web-process-extension.h>

#include "large_answers.h"

static char* app_prefix;  // "pennova-app://localhost/", from the host

static gboolean outside_the_program(const char* page_uri) {
  if (!page_uri || !*page_uri) return FALSE;  // nothing loading yet
  return !g_str_has_prefix(page_uri, app_prefix) && strcmp(page_uri, "about:blank") != 0;
}

static gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirect,
                                gpointer data) {
  (void)redirect;
  (void)data;
  const char* page_uri = webkit_web_page_get_uri(page);
  if (!outside_the_program(page_uri)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && strcmp(uri, page_uri) == 0) {
    WebKitUserMessage* message = webkit_user_message_new("pennova.external-navigation", g_variant_new_string(uri));
    webkit_web_page_send_message_to_view(page, message, NULL, NULL, NULL);
  }
  return TRUE;  // cancelled: nothing goes out
}

static void on_page_created(WebKitWebProcessExtension* extension, WebKitWebPage* page, gpointer data) {
  (void)extension;
  (void)data;
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), NULL);
  pennova_large_answers_attach(page);
}

G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                                            GVariant* user_data) {
  app_prefix = g_variant_dup_string(user_data, NULL);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
