/*
 * Turns a page's message into a call for the bridge, or into the text of its refusal. Uploaded
 * arguments must go through join_args_parts first, because call_from_message reads `args` alone
 * and ignores `args_parts`. The token and page are checked before any JSON is parsed or body
 * decoded, and the first failure ends the work.
 */
#include "shell/core/bridge_message.hpp"

#include <sodium.h>

#include "common/text.hpp"
#include "shell/core/app_scheme.hpp"
#include "shell/core/command_args.hpp"

namespace pennova::shell {

// An empty `expected` matches nothing; without that test two empty tokens would compare equal over
// zero bytes. The sizes must agree because sodium_memcmp reads the same count from both.
bool token_matches(std::string_view given, std::string_view expected) {
  return !expected.empty() && given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::size_t BridgeMessage::size() const {
  std::size_t total = args.size() + (body_base64 ? body_base64->size() : 0);
  for (const auto& part : args_parts) total += part.size();
  return total;
}

void join_args_parts(BridgeMessage& message) {
  if (message.args_parts.empty()) return;
  std::size_t total = message.args.size();
  for (const auto& part : message.args_parts) total += part.size();
  message.args.reserve(total);
  for (auto& part : message.args_parts) {
    message.args += part;
    // Frees this part before the next is appended, rather than holding them all until clear().
    std::string().swap(part);
  }
  message.args_parts.clear();
}

Result<IncomingCall> call_from_message(const BridgeMessage& message, std::string_view run_token,
                                       const std::string& label, const std::string& page_url) {
  if (auto admitted = bridge_admits(message.command, page_url, label, token_matches(message.token, run_token));
      !admitted)
    return std::move(admitted).take_error();
  auto args = parse_call_arguments(message.command, message.args);
  if (!args) return std::move(args).take_error();
  IncomingCall call;
  call.name = message.command;
  call.args = std::move(*args);
  if (message.body_base64) {
    auto body = base64_decode(*message.body_base64);
    if (!body) return fail("The request body is not valid base64.");
    call.body = std::move(*body);
  }
  call.origin = CallOrigin{label, label, true, page_url};
  return call;
}

}  // namespace pennova::shell
