// A message a page posts to the bridge, and the call it becomes. Only the
// top-level frame of an application page in a bridge window, holding this
// run's token, may call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/core/bridge.hpp"

namespace pennova::shell {

struct BridgeMessage {
  std::string command;
  std::string token;
  std::string args;                        // JSON text
  std::optional<std::string> body_base64;  // raw bytes sent beside the arguments
  // Large arguments arrive as uploaded parts of their JSON text, in order;
  // `join_args_parts` makes them `args` (off the main thread: they are big).
  std::vector<std::string> args_parts = {};

  // Bytes of arguments and body together.
  std::size_t size() const;
};

// Appends the uploaded parts to `args`, in order, and lets them go.
void join_args_parts(BridgeMessage& message);

// Compares a page's token with this run's in constant time.
bool token_matches(std::string_view given, std::string_view expected);

// The call that `message` from window `label`, showing `page_url`, asks for;
// a failure carries the text the page gets when it may not call or its
// arguments are wrong. The call's channel and event links are left to the
// caller.
Result<IncomingCall> call_from_message(const BridgeMessage& message, std::string_view run_token,
                                       const std::string& label, const std::string& page_url);

}  // namespace pennova::shell
