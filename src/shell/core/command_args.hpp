// The text of a call's arguments, as a page sends it over the bridge.
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

// Parses a call's argument text: a JSON object in which no object repeats a
// key. Fails in the one argument message style (see typed_args.hpp).
Result<json> parse_call_arguments(std::string_view command, std::string_view text);

}  // namespace pennova::shell
