// Reading the JSON arguments of an application command. Every reader
// throws ArgumentError whose text names the command and the key; the
// dispatch turns it into the call's rejection.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/core/service.hpp"

namespace pennova::shell {

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class ArgKind { Text, Boolean, Number, Integer, Object, Array, Any };

// One field of a record-valued argument, in its declared order.
struct RecordField {
  std::string_view name;
  ArgKind kind;
  bool optional = false;  // may be absent or null
};

// Parses a call's argument text: a JSON object in which no object repeats a
// key. Answers nothing and sets `error` otherwise.
std::optional<json> parse_call_arguments(std::string_view command, std::string_view text, std::string& error);

std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);

// A required value of the given kind under `key`.
json read_argument(const json& args, std::string_view command, std::string_view key, ArgKind kind);
std::string read_text(const json& args, std::string_view command, std::string_view key);

// A record under `key`: either an object whose fields are taken by name
// (other keys ignored) or an array holding exactly the fields in order.
// Answers the record as an object keyed by field name.
json read_record(const json& args, std::string_view command, std::string_view key, std::span<const RecordField> fields);

}  // namespace pennova::shell
