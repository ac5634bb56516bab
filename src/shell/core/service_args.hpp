// Reading a service call's JSON arguments with clear errors for bad input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/service.hpp"

namespace pennova::shell {

// Collects the first problem; later reads after a problem return defaults.
class ArgReader {
 public:
  // Keeps a view of the command name and a reference to the arguments, not copies, so both must
  // outlive the reader.
  ArgReader(std::string_view command, const json& args) : command_(command), args_(args) {}

  // Ask this after the last read: a default returned by a failed read looks the same as a real
  // value.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // A missing key, an explicit null and arguments that are not a record all count as absent here,
  // and none of them records an error.
  std::optional<json> optional_value(std::string_view key) const {
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    return *it;
  }

  std::optional<std::string> optional_string(std::string_view key) {
    auto v = optional_value(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      fail(key, "expected a text");
      return std::nullopt;
    }
    return v->get<std::string>();
  }

  // Both {} and {"db": null} fail as missing, while "" is accepted as a value.
  std::string string(std::string_view key) {
    auto v = optional_value(key);
    if (!v) {
      fail(key, "missing required key " + std::string(key));
      return {};
    }
    if (!v->is_string()) {
      fail(key, "expected a text");
      return {};
    }
    return v->get<std::string>();
  }

  // No conversion is made: 1 or "true" records an error and yields the fallback.
  bool boolean(std::string_view key, bool fallback) {
    auto v = optional_value(key);
    if (!v) return fallback;
    if (!v->is_boolean()) {
      fail(key, "expected true or false");
      return fallback;
    }
    return v->get<bool>();
  }

  // Integers pass too, so 3 reads as 3.0; whole numbers beyond 2^53 may lose precision.
  std::optional<double> optional_number(std::string_view key) {
    auto v = optional_value(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) {
      fail(key, "expected a number");
      return std::nullopt;
    }
    return v->get<double>();
  }

  // A nested record such as `options`; an empty one when absent.
  json object(std::string_view key) {
    auto v = optional_value(key);
    if (!v) return json::object();
    if (!v->is_object()) {
      fail(key, "expected a record");
      return json::object();
    }
    return *v;
  }

  void fail(std::string_view key, const std::string& why) {
    // Keeps the earliest message, so a caller sees the first bad key in reading order.
    if (error_.empty())
      error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + why;
  }

 private:
  std::string_view command_;
  const json& args_;
  std::string error_;
};

}  // namespace pennova::shell
