/*
 * Parses argument text while watching the parser's events, because the finished JSON value can no
 * longer show that a key was repeated. A stack of key lists follows the nesting, so {"a":{"a":1}}
 * passes and {"a":1,"a":2} fails.
 */
#include "shell/core/command_args.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/core/typed_args.hpp"

namespace pennova::shell {

Result<json> parse_call_arguments(std::string_view command, std::string_view text) {
  struct Repeated {
    std::string key;
  };
  std::vector<std::vector<std::string>> keys;  // one list per open object
  try {
    json args = json::parse(text, [&keys](int, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::object_start) {
        keys.emplace_back();
      } else if (event == json::parse_event_t::object_end) {
        keys.pop_back();
      } else if (event == json::parse_event_t::key) {
        const std::string key = parsed.get<std::string>();
        // Throwing leaves the parse at once and carries the key to the message; Repeated is no
        // json::exception, so the handlers stay distinct.
        if (std::find(keys.back().begin(), keys.back().end(), key) != keys.back().end()) throw Repeated{key};
        keys.back().push_back(key);
      }
      return true;
    });
    if (args.is_object()) return args;
  } catch (const Repeated& r) {
    return fail(invalid_args_text(command, r.key, "the key is given twice"));
  } catch (const json::exception&) {
  }
  // Malformed text and valid non-objects such as [1] both end here.
  return fail(invalid_args_text(command, "", "the arguments are not a JSON object"));
}

}  // namespace pennova::shell
