/*
 * Picks out the addresses whose scheme is configured, stores them as the current batch under the
 * mutex and then emits them. The stored batch also answers the page's query, so a page that starts
 * listening after the event can still fetch it.
 */
#include "shell/core/deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace pennova::shell {

std::string uri_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(uri.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (char& c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '+' || c == '-' || c == '.')) return {};
    c = static_cast<char>(std::tolower(u));
  }
  return scheme;
}

std::vector<std::string> DeepLinkService::receive(const std::vector<std::string>& uris) {
  std::vector<std::string> accepted;
  for (const auto& uri : uris) {
    const std::string scheme = uri_scheme(uri);
    // The scheme comes back lower-cased, so schemes_ must hold lower-case names to match.
    if (std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end()) accepted.push_back(uri);
  }
  if (accepted.empty()) return accepted;
  {
    std::lock_guard lock(mutex_);
    current_ = accepted;
  }
  // The lock is already released here, so an emit_ that calls current() does not deadlock.
  if (emit_) emit_(kDeepLinkEvent, json(accepted));
  return accepted;
}

std::vector<std::string> DeepLinkService::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLinkService::call(ServiceCall, Responder respond) {
  const auto urls = current();
  respond(Response::success(urls.empty() ? json(nullptr) : json(urls)));
}

}  // namespace pennova::shell
