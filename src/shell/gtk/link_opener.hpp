// A minimal "opener" service for addresses only: open_url with the system's
// default handler, admitted by the opener's address scope. The wiring uses
// it only when no full opener service is registered.
#pragma once

#include "shell/core/service.hpp"

namespace pennova::shell::gtk {

class LinkOpenerService final : public Service {
 public:
  explicit LinkOpenerService(const ScopeLookup& scopes) : scopes_(scopes) {}
  std::string_view name() const override { return "opener"; }
  bool has_command(std::string_view command) const override { return command == "open_url"; }
  void call(ServiceCall call, Responder respond) override;

 private:
  const ScopeLookup& scopes_;
};

}  // namespace pennova::shell::gtk
