// Where a window's pages may go. A window never leaves the application's
// scheme, and a link never costs the remote server a request of the window's
// own: link clicks and form sends to http(s), new windows, mailto: and tel:
// are stopped before anything is sent, and what the system opener handles
// goes there instead.
#pragma once

#include <string_view>

namespace pennova::shell {

struct NavigationVerdict {
  bool allow = true;
  bool open_externally = false;  // a stopped address the system opener takes

  bool operator==(const NavigationVerdict&) const = default;
};

// A navigation about to start. `sent_by_user` is true for link clicks and
// form sends. Script navigations to http(s) are let through here, since
// WebKit does not say whether they are the main frame's: they are decided on
// their answer (below) or by the web processes' module.
NavigationVerdict decide_navigation(std::string_view uri, bool sent_by_user);

// An answer arriving for a load: a main-frame page outside the application
// is never shown. Sub-frames may load what the page's content policy admits.
NavigationVerdict decide_response(std::string_view uri, bool main_frame);

// A page asking for a new window (a target="_blank" link, window.open): no
// window is made.
NavigationVerdict decide_new_window(std::string_view uri);

// A load the web processes' module stopped before it was sent.
NavigationVerdict decide_stopped_load(std::string_view uri);

// Whether a window whose top-level page just became `uri` must go back to
// the start page (about:, data: or blob: top-level pages, which only
// sub-frames may use). An empty `uri` is no page of the application.
bool must_return_to_start(std::string_view uri);

}  // namespace pennova::shell
