// Reading a call's JSON arguments into a typed record.
//
// A record type names its fields in a `from_json` through `ArgFields`:
//
//   void from_json(const json& j, DialogOptions& o) {
//     ArgFields f(j);
//     f.optional("title", o.title);
//     f.optional("multiple", o.multiple);
//   }
//
// and a service reads it with `read_args<DialogOptions>(command, args)`. The
// first field of the wrong kind (or a required one that is missing) fails the
// read with the services' one message style:
//
//   invalid args `<key>` for command `<command>`: <reason>
//
// The reasons are those of ArgReader ("expected a text", "missing required
// key label", ...). Nothing is thrown out of `read_args`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

// The first bad field; thrown by ArgFields and caught by read_args only.
struct InvalidArgument {
  std::string key;
  std::string reason;
};

namespace typed_args_detail {

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

// Whether `v` has the JSON kind that T is read from, and the reason given
// when it has not.
template <typename T>
bool has_kind(const json& v) {
  if constexpr (std::is_same_v<T, std::string>) return v.is_string();
  else if constexpr (std::is_same_v<T, bool>) return v.is_boolean();
  else if constexpr (std::is_arithmetic_v<T>) return v.is_number();
  else if constexpr (std::is_same_v<T, json>) return true;
  else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return false;
    for (const auto& item : v)
      if (!has_kind<typename T::value_type>(item)) return false;
    return true;
  } else return v.is_object();  // a record with a from_json of its own
}

template <typename T>
std::string expected() {
  if constexpr (std::is_same_v<T, std::string>) return "expected a text";
  else if constexpr (std::is_same_v<T, bool>) return "expected true or false";
  else if constexpr (std::is_arithmetic_v<T>) return "expected a number";
  else if constexpr (std::is_same_v<T, json>) return "expected a value";
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "expected a list of texts";
  else if constexpr (is_vector<T>::value) return "expected a list";
  else return "expected a record";
}

}  // namespace typed_args_detail

class ArgFields {
 public:
  // Arguments that are not a record read as an empty one.
  explicit ArgFields(const json& args) : args_(args) {}

  // A field that must be present (not null) and of T's kind.
  template <typename T>
  void required(std::string_view key, T& out) {
    const json* v = find(key);
    if (!v) fail(key, "missing required key " + std::string(key));
    read(key, *v, out, {});
  }

  // A field that may be absent or null, leaving `out` as it was.
  template <typename T>
  void optional(std::string_view key, T& out) {
    if (const json* v = find(key)) read(key, *v, out, {});
  }
  template <typename T>
  void optional(std::string_view key, std::optional<T>& out) {
    const json* v = find(key);
    if (!v) return;
    T value{};
    read(key, *v, value, {});
    out = std::move(value);
  }

  // As above, for a field whose shape the record describes itself: any
  // fault inside it fails with `reason` under `key`.
  template <typename T>
  void optional(std::string_view key, T& out, std::string_view reason) {
    if (const json* v = find(key)) read(key, *v, out, reason);
  }

  // Fails the read at `key` (a rule of the record beyond the field's kind).
  [[noreturn]] static void fail(std::string_view key, std::string reason) {
    throw InvalidArgument{std::string(key), std::move(reason)};
  }

 private:
  const json* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
  }

  template <typename T>
  static void read(std::string_view key, const json& v, T& out, std::string_view reason) {
    const std::string why = reason.empty() ? typed_args_detail::expected<T>() : std::string(reason);
    if (!typed_args_detail::has_kind<T>(v)) fail(key, why);
    try {
      out = v.get<T>();
    } catch (const InvalidArgument& inner) {
      // A nested record's own fault is told under the outer key.
      fail(key, reason.empty() ? inner.reason : why);
    } catch (const json::exception&) {
      fail(key, why);
    }
  }

  const json& args_;
};

// Reads the call's arguments into T (through T's from_json).
template <typename T>
Result<T> read_args(std::string_view command, const json& args) {
  try {
    T out{};
    from_json(args, out);
    return out;
  } catch (const InvalidArgument& e) {
    return fail("invalid args `" + e.key + "` for command `" + std::string(command) + "`: " + e.reason);
  } catch (const json::exception& e) {
    return fail("invalid args for command `" + std::string(command) + "`: " + e.what());
  }
}

}  // namespace pennova::shell
