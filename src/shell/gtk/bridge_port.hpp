// The bridge's message port in the web views: takes each page's calls to
// the bridge and answers them (however late, on the main loop), and carries
// the host's events and channel messages to a page.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/core/bridge.hpp"
#include "shell/core/bridge_replies.hpp"
#include "shell/core/call_inbox.hpp"
#include "shell/gtk/shell_window.hpp"

namespace pennova::shell::gtk {

// A page's message waiting for its answer: answered once, on the main
// thread, however late.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  WebKitWebView* view;  // the asking page's, held until the answer
};

class BridgePort {
 public:
  // How a call reaches the windows again. Both may be called from any thread
  // at any time, also after the port is gone (services answer late).
  struct Links {
    std::function<bool(const std::string& label, std::uint64_t channel_id, json message)> send_to_channel;
    std::function<void(std::string_view event, const json& payload)> emit;
  };

  BridgePort(const GuardedPermissionTable& permissions, const ServiceRegistry& services,
             const AppCommandTable& commands, WorkerPool& workers, Links links);
  BridgePort(const BridgePort&) = delete;
  BridgePort& operator=(const BridgePort&) = delete;

  // This run's token: only pages given the page script hold it.
  const std::string& token() const { return token_; }
  // Large answers waiting for their page to fetch them.
  const std::shared_ptr<OneTimeReplies>& replies() const { return replies_; }
  // The script each application page gets at document start.
  std::string page_script() const;
  // Whether the web processes carry the module that hands large answers to
  // the page (src/web_process); without it the page fetches them.
  void hand_large_answers_to_pages(bool on) { hand_to_page_ = on; }

  // Takes the messages of the window's page. The window's record must point
  // here (`ShellWindow::port`).
  void open(ShellWindow& w);
  // Hands one message to the page's bridge script (main thread).
  void deliver(WebKitWebView* view, const char* kind, const std::string& target, const std::string& data) const;
  // Runs `command` as though window `label`'s start page had called it.
  void call_as_window(const std::string& label, std::string command, json args, Responder done) const;

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer window);
  // The queue that reads window `label`'s messages (main thread).
  CallInbox& inbox_for(const std::string& label) const;
  // Hands a read call to the bridge and its answer to the page.
  void dispatch(const std::string& label, IncomingCall call, PendingReply pending) const;

  std::string token_;
  bool hand_to_page_ = false;
  std::shared_ptr<OneTimeReplies> replies_ = std::make_shared<OneTimeReplies>();
  Links links_;
  Bridge bridge_;
  // Reads large messages; its threads end (finishing their reads) before
  // the inboxes go, which then drop what they would have handed on.
  mutable std::map<std::string, std::unique_ptr<CallInbox>> inboxes_;
  mutable WorkerPool readers_{2};
};

}  // namespace pennova::shell::gtk
