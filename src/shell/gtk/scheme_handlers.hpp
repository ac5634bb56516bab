// The application's URI schemes: "pennova-app" serves the interface's pages
// from the built-in asset table (and large bridge answers, once each), and
// "asset" serves the files the asset scope allows, with byte ranges.
#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "lib/app_context.hpp"
#include "shell/core/bridge_replies.hpp"
#include "shell/core/path_scope.hpp"

namespace pennova::shell::gtk {

class SchemeHandlers {
 public:
  SchemeHandlers(const AppContext& ctx, const PathScope& asset_scope, std::shared_ptr<OneTimeReplies> replies)
      : ctx_(ctx), asset_scope_(asset_scope), replies_(std::move(replies)) {}
  SchemeHandlers(const SchemeHandlers&) = delete;
  SchemeHandlers& operator=(const SchemeHandlers&) = delete;

  // Serves both schemes in `context`, as secure and CORS-enabled schemes.
  void register_in(WebKitWebContext* context);

 private:
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);

  const AppContext& ctx_;
  const PathScope& asset_scope_;
  std::shared_ptr<OneTimeReplies> replies_;
};

}  // namespace pennova::shell::gtk
