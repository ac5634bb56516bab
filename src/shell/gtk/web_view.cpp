// Web views of the shell: the application's schemes, the bridge port, the
// navigation rules and WebDriver automation.
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>

#include "shell/core/app_scheme.hpp"
#include "shell/core/bridge_replies.hpp"
#include "shell/core/command_args.hpp"
#include "shell/core/embedded_text.hpp"
#include "shell/core/file_access.hpp"
#include "shell/gtk/shell.hpp"

namespace pennova::shell::gtk {

namespace {

// Answers a request with `length` bytes read from `stream`.
void finish_with_stream(WebKitURISchemeRequest* request, guint status, const std::string& mime, GInputStream* stream,
                        gint64 length, SoupMessageHeaders* headers) {
  auto* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!mime.empty()) {
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_with(WebKitURISchemeRequest* request, guint status, const std::string& mime, std::string body,
                 SoupMessageHeaders* headers) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_with_stream(request, status, mime, stream, static_cast<gint64>(body.size()), headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The most a range answer holds; a larger range is answered in part (the
// Content-Range says which), as media players expect.
constexpr std::uint64_t kMaxRangeBytes = 16u * 1024u * 1024u;

std::string host_of(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  return host;
}

std::string script_with(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out(text);
  for (auto pos = out.find(placeholder); pos != std::string::npos; pos = out.find(placeholder, pos + value.size())) {
    out.replace(pos, placeholder.size(), value);
  }
  return out;
}

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s ? s : "";
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

bool null_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  const bool is_null = !v || jsc_value_is_null(v) || jsc_value_is_undefined(v);
  if (v) g_object_unref(v);
  return is_null;
}

// Answers one bridge message once, on the main thread, however late.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// `reply` is the envelope text made on the answering thread, or nothing
// with `error` set.
void answer(PendingReply pending, const std::optional<std::string>& reply, const std::string& error) {
  if (!reply) {
    webkit_script_message_reply_return_error_message(pending.reply, error.c_str());
  } else {
    JSCValue* value = jsc_value_new_string(pending.context, reply->c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

// Serves a text without copying it.
void finish_with_text(WebKitURISchemeRequest* request, const std::string& mime, std::string text,
                      SoupMessageHeaders* headers) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_with_stream(request, 200, mime, stream, static_cast<gint64>(g_bytes_get_size(bytes)), headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void Shell::set_up_web_context() {
  web_context_ = webkit_web_context_get_default();
  // The web processes' side of the navigation rules (src/web_process).
  std::string module_error;
  web_process_module_ = WebProcessModuleFolder::write(module_error);
  if (web_process_module_) {
    webkit_web_context_set_web_process_extensions_directory(web_context_, web_process_module_->path().c_str());
    webkit_web_context_set_web_process_extensions_initialization_user_data(web_context_,
                                                                           g_variant_new_string(app_url("").c_str()));
  } else {
    g_warning("%s; pages leaving the program are stopped on their answer only", module_error.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), on_asset_scheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    network_session_ = webkit_web_context_get_network_session_for_automation(web_context_);
  }
  if (!network_session_) {
    // One persistent store for every window: local storage is shared between
    // windows and kept from run to run.
    const auto data = folders_.app_data / ".webkit";
    const char* cache_base = g_get_user_cache_dir();
    const auto cache = std::filesystem::path(cache_base) / ctx_.config.identifier / "webkit";
    network_session_ = webkit_network_session_new(data.c_str(), cache.c_str());
  }
}

WebKitWebView* Shell::make_web_view(bool automation_view) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (g_getenv("PENNOVA_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pennova", nullptr);
  std::string source = script_with(embedded_text::host_script(), "@BRIDGE_TOKEN@", token_);
  source = script_with(source, "@ASSET_BASE@", std::string(kAssetOrigin) + "/");
  const std::string app_pages = std::string(kAppScheme) + "://*/*";
  const gchar* allow[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "network-session",
                                            network_session_, "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation_view, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  return view;
}

gboolean Shell::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer window_ptr) {
  auto* w = static_cast<Window*>(window_ptr);
  Shell* self = w->shell;
  const std::string command = jsc_value_is_object(message) ? string_property(message, "command") : "";
  const std::string token = jsc_value_is_object(message) ? string_property(message, "token") : "";
  const char* page = webkit_web_view_get_uri(w->view);
  const bool token_ok =
      token.size() == self->token_.size() && sodium_memcmp(token.data(), self->token_.data(), token.size()) == 0;
  if (auto refusal = bridge_refusal(command, page ? page : "", w->label, token_ok)) {
    webkit_script_message_reply_return_error_message(reply, refusal->c_str());
    return TRUE;
  }
  IncomingCall call;
  call.name = command;
  std::string args_error;
  auto args = parse_call_arguments(command, string_property(message, "args"), args_error);
  if (!args) {
    webkit_script_message_reply_return_error_message(reply, args_error.c_str());
    return TRUE;
  }
  call.args = std::move(*args);
  if (!null_property(message, "body")) {
    gsize size = 0;
    guchar* raw = g_base64_decode(string_property(message, "body").c_str(), &size);
    call.body = std::string(reinterpret_cast<const char*>(raw), size);
    g_free(raw);
  }
  call.origin = CallOrigin{w->label, w->label, true, page ? page : ""};
  const std::string label = w->label;
  // Services may answer from their threads after the window or the shell
  // is gone: they reach the shell through its lifeline, the window by label.
  call.send_to_channel = [shell = self->lifeline(), label](std::uint64_t id, json m) {
    bool sent = false;
    shell.with([&](Shell& s) { sent = s.send_to_channel(label, id, std::move(m)); });
    return sent;
  };
  call.emit = [shell = self->lifeline()](std::string_view event, const json& payload) {
    shell.with([&](Shell& s) { s.emit_all(std::string(event), payload); });
  };

  PendingReply pending{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto replies = self->replies_;
  self->bridge_->handle(std::move(call), [pending, done, replies](Response response) {
    if (done->exchange(true)) return;  // a responder answers once
    // The envelope is written here, on the thread that answered (a service's
    // worker for large results), not on the main loop.
    struct Ready {
      PendingReply pending;
      std::optional<std::string> reply;
      std::string error;
    };
    auto* ready = new Ready{pending, std::nullopt, {}};
    if (response.ok) {
      std::string text = reply_envelope(response, *replies, ready->error);
      if (ready->error.empty()) ready->reply = std::move(text);
    } else {
      ready->error = std::move(response.error);
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Ready*>(data);
          answer(r->pending, r->reply, r->error);
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<Ready*>(data); });
  });
  return TRUE;
}

void Shell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (host_of(uri) != "localhost") {
    finish_with(request, 404, "text/plain; charset=utf-8", "", headers);
    return;
  }
  const std::string path = request_path_of(webkit_uri_scheme_request_get_path(request));
  if (path.rfind(kReplyPath, 0) == 0) {
    // A large bridge answer, fetched once by the page that asked.
    auto text = self->replies_->take(std::string_view(path).substr(kReplyPath.size()));
    if (!text) return finish_with(request, 404, "text/plain; charset=utf-8", "", headers);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    return finish_with_text(request, "application/json", std::move(*text), headers);
  }
  const auto found = self->ctx_.assets.resolve(path);
  std::optional<std::string> body = found ? self->ctx_.assets.content(*found->entry) : std::nullopt;
  if (!body) {
    finish_with(request, 404, "text/plain; charset=utf-8", "", headers);
    return;
  }
  const std::string mime = mime_type_for(found->path);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  if (mime.rfind("text/html", 0) == 0) {
    soup_message_headers_replace(headers, "Content-Security-Policy", self->ctx_.content_security_policy.c_str());
  }
  finish_with(request, 200, mime, std::move(*body), headers);
}

void Shell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Content-Range, Content-Length");
  auto forbidden = [&] { finish_with(request, 403, "", "", headers); };

  const auto path = asset_path_of(webkit_uri_scheme_request_get_uri(request));
  if (!path) return forbidden();
  const auto resolved = resolve_for_scope(*path);
  if (!self->asset_scope_.allows(resolved)) return forbidden();
  // The file is answered from the descriptor of the path just decided:
  // reached without links, regular, never re-opened by its name.
  int err = 0;
  UniqueFd fd = open_regular_for_reading(resolved, err);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return forbidden();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  const std::string mime = mime_type_for(resolved.string());
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
  ByteRange range;
  const RangeResult rr = range_header ? parse_byte_range(range_header, size, range) : RangeResult::None;
  if (rr == RangeResult::Unsatisfiable) {
    soup_message_headers_replace(headers, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    finish_with(request, 416, mime, "", headers);
    return;
  }
  if (rr == RangeResult::None) {
    // The whole file, streamed.
    GInputStream* stream = g_unix_input_stream_new(fd.release(), TRUE);
    finish_with_stream(request, 200, mime, stream, static_cast<gint64>(size), headers);
    g_object_unref(stream);
    return;
  }
  range.end = std::min(range.end, range.start + kMaxRangeBytes - 1);
  const std::uint64_t length = range.end - range.start + 1;
  std::string body(length, '\0');
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd.get(), body.data() + done, length - done, static_cast<off_t>(range.start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return forbidden();  // the file shrank or cannot be read
    done += static_cast<std::uint64_t>(got);
  }
  const std::string content_range =
      "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" + std::to_string(size);
  soup_message_headers_replace(headers, "Content-Range", content_range.c_str());
  finish_with(request, 206, mime, std::move(body), headers);
}

// A window never leaves the application's scheme, and a link never costs the
// remote server a request of the window's own: link clicks and form sends to
// http(s) (in any frame; the page script already hands the top frame's link
// clicks over before they navigate), new windows, mailto: and tel: are
// stopped here before anything is sent and go to the system opener. WebKit
// does not say at this point whether a script's navigation is the main
// frame's or a sub-frame's, so those are let through: the web processes'
// module (src/web_process) cancels a main-frame load outside the program
// before its request goes out and names it to the host (below). Should that
// module be missing, a main-frame load is still stopped on its answer and
// handed over. Sub-frames may load what the page's content policy admits.
gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer window_ptr) {
  auto* w = static_cast<Window*>(window_ptr);
  std::string uri;
  bool main_frame = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
    main_frame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    if (!main_frame || is_app_url(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (is_external_link(uri)) w->shell->open_externally(uri, w->label);
    return TRUE;
  }
  auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
  uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string scheme = uri_scheme(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (is_external_link(uri)) w->shell->open_externally(uri, w->label);
    return TRUE;
  }
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const bool sent_by_user = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  if (is_app_url(uri) || scheme == "about" || scheme == "data" || scheme == "blob" ||
      ((scheme == "http" || scheme == "https") && !sent_by_user)) {
    return FALSE;  // other http(s) loads are decided on their response, above
  }
  webkit_policy_decision_ignore(decision);
  if (is_external_link(uri)) w->shell->open_externally(uri, w->label);
  return TRUE;
}

// A page's window.open makes no window and sends nothing: an external
// address goes to the system opener.
GtkWidget* Shell::on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer window_ptr) {
  auto* w = static_cast<Window*>(window_ptr);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && is_external_link(uri)) w->shell->open_externally(uri, w->label);
  return nullptr;
}

// The web processes' module names a main-frame load it cancelled.
gboolean Shell::on_web_process_message(WebKitWebView*, WebKitUserMessage* message, gpointer window_ptr) {
  if (std::string_view(webkit_user_message_get_name(message)) != "pennova.external-navigation") return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
  const std::string uri = g_variant_get_string(params, nullptr);
  auto* w = static_cast<Window*>(window_ptr);
  if (is_external_link(uri)) w->shell->open_externally(uri, w->label);
  return TRUE;
}

// Through the opener service and its scope check, like a page's own
// "plugin:opener|open_url" call from that window.
void Shell::open_externally(const std::string& url, const std::string& from_label) {
  IncomingCall call;
  call.name = "plugin:opener|open_url";
  call.args = json::object({{"url", url}});
  call.origin = CallOrigin{from_label, from_label, true, app_url("index.html")};
  bridge_->handle(std::move(call), [url](Response r) {
    if (!r.ok) g_warning("cannot open %s: %s", url.c_str(), r.error.c_str());
  });
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->ctx_.config.product_name.c_str());
  const auto& version = self->ctx_.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
  g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                     auto* shell = static_cast<Shell*>(data);
                     shell->save_all_window_states();
                     g_application_quit(G_APPLICATION(shell->app_));
                   }),
                   self);
}

// The driver's first browsing context is window "main" with its whole
// set-up; each further one (a new window asked for by a test) is a focused
// window "focused-automation-<n>" of the application's start page.
WebKitWebView* Shell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (!self->main_handed_to_driver_) {
    self->main_handed_to_driver_ = true;
    Window* w = self->window("main");
    return w ? w->view : nullptr;
  }
  WindowOptions o;
  o.label = "focused-automation-" + std::to_string(++self->automation_windows_);
  o.visible = true;
  Window* w = self->create_window(o);
  return w ? w->view : nullptr;
}

}  // namespace pennova::shell::gtk
