#include "shell/gtk/bridge_port.hpp"

#include <gio/gunixfdlist.h>
#include <sodium.h>

#include <atomic>
#include <memory>
#include <optional>

#include "shell/core/app_scheme.hpp"
#include "shell/core/bridge_message.hpp"
#include "shell/core/call_inbox.hpp"
#include "shell/core/embedded_text.hpp"

namespace pennova::shell::gtk {

namespace {

std::string random_token() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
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

// `reply` is the envelope text made on the answering thread, or the text of
// the failure.
void answer(PendingReply pending, const Result<std::string>& reply) {
  if (!reply) {
    webkit_script_message_reply_return_error_message(pending.reply, reply.error().c_str());
  } else {
    JSCValue* value = jsc_value_new_string(pending.context, reply->c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
  g_object_unref(pending.view);
}

// A large answer in its sealed file, handed to the asking page's process
// (src/web_process/large_answers.c), which gives the page the text; the call
// is answered once the page has it, with the id it was handed under.
struct LargeAnswer {
  PendingReply pending;
  std::string id;
};

void hand_to_page(PendingReply pending, const std::string& token, UniqueFd text) {
  auto* large = new LargeAnswer{pending, random_token()};
  int fd = text.release();
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      "pennova.answer", g_variant_new("(ss)", token.c_str(), large->id.c_str()), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      pending.view, message, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<LargeAnswer> large(static_cast<LargeAnswer*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::string refused;
        if (!reply) {
          refused = error ? error->message : "no reply";
          if (error) g_error_free(error);
        } else {
          GVariant* params = webkit_user_message_get_parameters(reply);
          if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
            refused = "an unexpected reply";
          } else {
            refused = g_variant_get_string(params, nullptr);
          }
          g_object_unref(reply);
        }
        if (!refused.empty())
          return answer(large->pending, fail("the answer could not be handed to the page: " + refused));
        answer(large->pending, json::object({{"handed", large->id}}).dump());
      },
      large);
}

}  // namespace

BridgePort::BridgePort(const GuardedPermissionTable& permissions, const ServiceRegistry& services,
                       const AppCommandTable& commands, WorkerPool& workers, Links links)
    : token_(random_token()), links_(std::move(links)), bridge_(permissions, services, commands, workers) {}

std::string BridgePort::page_script() const {
  std::string source = script_with(embedded_text::host_script(), "@BRIDGE_TOKEN@", token_);
  source = script_with(source, "@UPLOAD_URL@", std::string(kAppOrigin) + std::string(kUploadPath));
  return script_with(source, "@ASSET_BASE@", std::string(kAssetOrigin) + "/");
}

void BridgePort::open(ShellWindow& w) {
  g_signal_connect(w.content, "script-message-with-reply-received::pennova", G_CALLBACK(on_script_message), &w);
}

gboolean BridgePort::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                       gpointer window_ptr) {
  auto* w = static_cast<ShellWindow*>(window_ptr);
  const BridgePort* self = w->port;
  BridgeMessage m;
  if (jsc_value_is_object(message)) {
    m.command = string_property(message, "command");
    m.token = string_property(message, "token");
    m.args = string_property(message, "args");
    if (!null_property(message, "body")) m.body_base64 = string_property(message, "body");
    // Large arguments were posted to the upload address before the call, in
    // parts; the message names them in order (taking a part moves its text,
    // the parts are joined off the main thread).
    if (!null_property(message, "argsUpload")) {
      auto parts = take_uploaded_parts(*self->replies_, string_property(message, "argsUpload"), m.command);
      if (!parts) {
        webkit_script_message_reply_return_error_message(reply, parts.error().c_str());
        return TRUE;
      }
      m.args_parts = std::move(parts).value();
    }
  }
  const char* page = webkit_web_view_get_uri(w->view);
  // Answered once, on the main thread, however late.
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                       WEBKIT_WEB_VIEW(g_object_ref(w->view))};
  // A large message is read off the main loop; the window's calls still
  // reach the bridge in the order its page sent them.
  self->inbox_for(w->label).push(std::move(m), self->token_, w->label, page ? page : "",
                                 [self, label = w->label, pending](Result<IncomingCall> call) {
                                   if (!call) return answer(pending, fail(call.error()));
                                   self->dispatch(label, std::move(call).value(), pending);
                                 });
  return TRUE;
}

CallInbox& BridgePort::inbox_for(const std::string& label) const {
  auto& inbox = inboxes_[label];
  if (!inbox) {
    inbox = std::make_unique<CallInbox>([this](std::function<void()> task) { readers_.post(std::move(task)); },
                                        [](std::function<void()> task) {
                                          auto* held = new std::function<void()>(std::move(task));
                                          g_main_context_invoke_full(
                                              nullptr, G_PRIORITY_DEFAULT,
                                              [](gpointer data) -> gboolean {
                                                (*static_cast<std::function<void()>*>(data))();
                                                return G_SOURCE_REMOVE;
                                              },
                                              held,
                                              [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
                                        });
  }
  return *inbox;
}

void BridgePort::dispatch(const std::string& label, IncomingCall call, PendingReply pending) const {
  auto* self = this;
  // Services may answer from their threads after the window or the shell
  // is gone: the links reach the windows only while they live, this one by
  // its label.
  call.send_to_channel = [send = self->links_.send_to_channel, label](std::uint64_t id, json sent) {
    return send(label, id, std::move(sent));
  };
  call.emit = self->links_.emit;

  auto done = std::make_shared<std::atomic<bool>>(false);
  auto replies = self->replies_;
  self->bridge_.handle(std::move(call), [pending, done, replies, to_page = self->hand_to_page_,
                                         token = self->token_](Response response) {
    if (done->exchange(true)) return;  // a responder answers once
    // The envelope is written here, on the thread that answered (a service's
    // worker for large results), not on the main loop; a large one goes to
    // the page's process in a sealed file, or waits for the page to fetch it.
    struct Ready {
      PendingReply pending;
      Result<std::string> reply;
      std::optional<UniqueFd> large;
      std::string token;
    };
    auto* ready = new Ready{pending, std::string(), std::nullopt, token};
    auto envelope = response.ok ? make_envelope(response) : fail(std::move(response.error));
    if (!envelope) {
      ready->reply = std::move(envelope).take_error();
    } else if (to_page && envelope->size() > kInlineReplyBytes) {
      if (auto sealed = seal_envelope(*envelope)) {
        ready->large = std::move(sealed).value();
      } else {
        ready->reply = reply_envelope(std::move(envelope).value(), *replies);
      }
    } else {
      ready->reply = reply_envelope(std::move(envelope).value(), *replies);
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Ready*>(data);
          if (r->large) {
            hand_to_page(r->pending, r->token, std::move(*r->large));
          } else {
            answer(r->pending, r->reply);
          }
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<Ready*>(data); });
  });
}

void BridgePort::deliver(WebKitWebView* view, const char* kind, const std::string& target,
                         const std::string& data) const {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(token_.c_str()));
  g_variant_builder_add(&args, "{sv}", "k", g_variant_new_string(kind));
  g_variant_builder_add(&args, "{sv}", "i", g_variant_new_string(target.c_str()));
  g_variant_builder_add(&args, "{sv}", "d", g_variant_new_string(data.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, "return window.__PENNOVA_IPC__ ? window.__PENNOVA_IPC__(t, k, i, d) : false;", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void BridgePort::call_as_window(const std::string& label, std::string command, json args, Responder done) const {
  IncomingCall call;
  call.name = std::move(command);
  call.args = std::move(args);
  call.origin = CallOrigin{label, label, true, app_url("index.html")};
  bridge_.handle(std::move(call), std::move(done));
}

}  // namespace pennova::shell::gtk
