// Deep links: addresses of the application's own schemes that the system
// hands to the program (first launch or a later one), kept for the run and
// announced to every window as "deep-link://new-url".
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/service.hpp"

namespace pennova::shell {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The scheme of an address, lower-cased; empty when it has none.
std::string uri_scheme(std::string_view uri);

class DeepLinkService final : public Service {
 public:
  using Emit = std::function<void(std::string_view event, const json& payload)>;
  DeepLinkService(std::vector<std::string> schemes, Emit emit) : schemes_(std::move(schemes)), emit_(std::move(emit)) {}

  std::string_view name() const override { return "deep-link"; }
  bool has_command(std::string_view command) const override { return command == "get_current"; }
  // get_current: the addresses received during this run, null before the first.
  void call(ServiceCall call, Responder respond) override;

  // Takes the addresses of a configured scheme, ignores the others; emits
  // the accepted ones (a list of texts) when there are any. Answers them.
  std::vector<std::string> receive(const std::vector<std::string>& uris);
  std::vector<std::string> current() const;

 private:
  std::vector<std::string> schemes_;
  Emit emit_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace pennova::shell
