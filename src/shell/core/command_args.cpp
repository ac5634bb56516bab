#include "shell/core/command_args.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pennova::shell {

namespace {

std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return "a string";
    case ArgKind::Boolean:
      return "a boolean";
    case ArgKind::Number:
      return "a number";
    case ArgKind::Integer:
      return "an integer";
    case ArgKind::Object:
      return "an object";
    case ArgKind::Array:
      return "an array";
    case ArgKind::Any:
      return "a value";
  }
  return "a value";
}

bool has_kind(const json& v, ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return v.is_string();
    case ArgKind::Boolean:
      return v.is_boolean();
    case ArgKind::Number:
      return v.is_number();
    case ArgKind::Integer:
      return v.is_number_integer() || (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>() &&
                                       std::abs(v.get<double>()) < 9.0e15);
    case ArgKind::Object:
      return v.is_object();
    case ArgKind::Array:
      return v.is_array();
    case ArgKind::Any:
      return true;
  }
  return false;
}

std::string type_of(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_string()) return "a string";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_array()) return "an array";
  return "an object";
}

}  // namespace

std::optional<json> parse_call_arguments(std::string_view command, std::string_view text, std::string& error) {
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
        if (std::find(keys.back().begin(), keys.back().end(), key) != keys.back().end()) throw Repeated{key};
        keys.back().push_back(key);
      }
      return true;
    });
    if (!args.is_object()) {
      error = "Command " + std::string(command) + " received arguments that are not a JSON object";
      return std::nullopt;
    }
    return args;
  } catch (const Repeated& r) {
    error = "Command " + std::string(command) + " received the argument key \"" + r.key + "\" twice";
  } catch (const json::exception&) {
    error = "Command " + std::string(command) + " received arguments that are not a JSON object";
  }
  return std::nullopt;
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "Command " + std::string(command) + " is missing the argument \"" + std::string(key) + "\"";
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "Argument \"" + std::string(key) + "\" of command " + std::string(command) +
         " is invalid: " + std::string(reason);
}

json read_argument(const json& args, std::string_view command, std::string_view key, ArgKind kind) {
  if (!args.is_object()) throw ArgumentError(missing_argument_text(command, key));
  const auto it = args.find(std::string(key));
  if (it == args.end()) throw ArgumentError(missing_argument_text(command, key));
  if (!has_kind(*it, kind)) {
    throw ArgumentError(
        invalid_argument_text(command, key, "expected " + std::string(kind_name(kind)) + ", got " + type_of(*it)));
  }
  return *it;
}

std::string read_text(const json& args, std::string_view command, std::string_view key) {
  return read_argument(args, command, key, ArgKind::Text).get<std::string>();
}

json read_record(const json& args, std::string_view command, std::string_view key,
                 std::span<const RecordField> fields) {
  const json value = read_argument(args, command, key, ArgKind::Any);
  json record = json::object();
  auto check = [&](const RecordField& f, const json* v) {
    const std::string where = std::string(key) + "." + std::string(f.name);
    if (!v || v->is_null()) {
      if (f.optional) {
        record[std::string(f.name)] = nullptr;
        return;
      }
      if (!v) throw ArgumentError(invalid_argument_text(command, key, "missing field `" + std::string(f.name) + "`"));
    }
    if (!has_kind(*v, f.kind)) {
      throw ArgumentError(invalid_argument_text(
          command, key,
          "field `" + std::string(f.name) + "` should be " + std::string(kind_name(f.kind)) + ", got " + type_of(*v)));
    }
    record[std::string(f.name)] = *v;
  };
  if (value.is_object()) {
    for (const auto& f : fields) {
      const auto it = value.find(std::string(f.name));
      check(f, it == value.end() ? nullptr : &*it);
    }
    return record;
  }
  if (value.is_array()) {
    if (value.size() != fields.size()) {
      throw ArgumentError(invalid_argument_text(
          command, key,
          "expected an array of " + std::to_string(fields.size()) + " fields, got " + std::to_string(value.size())));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) check(fields[i], &value[i]);
    return record;
  }
  throw ArgumentError(invalid_argument_text(command, key, "expected an object or an array, got " + type_of(value)));
}

}  // namespace pennova::shell
