// Reading a call's JSON arguments into typed records.
//
// A record type names its fields in a `from_json` through `ArgFields`:
//
//   void from_json(const json& j, DialogOptions& o) {
//     ArgFields f(j);
//     f.optional("title", o.title);
//     f.optional("multiple", o.multiple);
//   }
//
// and a service reads it with `read_args<DialogOptions>(command, args)`; one
// required argument alone with `read_arg<std::string>(command, args, "url")`,
// and a few fields that only one command takes with `read_fields`. The first
// field of the wrong kind (or a required one that is missing) fails the read
// with the one message style of every command:
//
//   invalid args `<key>` for command `<command>`: <reason>
//
// A field inside a nested record is named by its path (`payload.anchor.x`,
// `payload.actions[2].id`). A record that declares `positional_fields` may
// also be given as a JSON array holding exactly its fields in the order its
// from_json reads them. Nothing is thrown out of the readers.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

// The first bad field; thrown by ArgFields inside a read and caught by the
// readers below only.
struct InvalidArgument {
  std::string key;  // empty: the record itself
  std::string reason;
};

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

namespace typed_args_detail {

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

template <typename T>
concept positional_record = requires {
  { T::positional_fields } -> std::convertible_to<std::size_t>;
};

template <typename T>
concept integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// A whole number that T holds (a float such as 7.0 counts; past 2^53 a float
// is no longer exact, so it does not).
template <integer T>
bool holds_integer(const json& v) {
  if (v.is_number_unsigned()) return std::in_range<T>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::in_range<T>(v.get<std::int64_t>());
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9.0e15) return false;
  return std::in_range<T>(static_cast<std::int64_t>(d));
}

// Whether `v` has the JSON kind that T is read from (a list's items are
// checked one by one as they are read).
template <typename T>
bool has_kind(const json& v) {
  if constexpr (std::is_same_v<T, std::string>) return v.is_string();
  else if constexpr (std::is_same_v<T, bool>) return v.is_boolean();
  else if constexpr (integer<T>) return holds_integer<T>(v);
  else if constexpr (std::is_floating_point_v<T>) return v.is_number();
  else if constexpr (std::is_same_v<T, json>) return true;
  else if constexpr (is_vector<T>::value) return v.is_array();
  else if constexpr (positional_record<T>) return v.is_object() || v.is_array();
  else return v.is_object();  // a record with a from_json of its own
}

inline std::string fields_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

template <typename T>
std::string expected() {
  if constexpr (std::is_same_v<T, std::string>) return "expected a text";
  else if constexpr (std::is_same_v<T, bool>) return "expected true or false";
  else if constexpr (integer<T> && std::is_unsigned_v<T>) return "expected a whole number, 0 or more";
  else if constexpr (integer<T>) return "expected a whole number";
  else if constexpr (std::is_floating_point_v<T>) return "expected a number";
  else if constexpr (std::is_same_v<T, json>) return "expected a value";
  else if constexpr (is_vector<T>::value) return "expected a list";
  else if constexpr (positional_record<T>) return "expected a record or a list of " + fields_text(T::positional_fields);
  else return "expected a record";
}

inline std::string nested_key(std::string_view outer, const std::string& inner) {
  if (inner.empty()) return std::string(outer);
  return std::string(outer) + (inner.front() == '[' ? "" : ".") + inner;
}

}  // namespace typed_args_detail

class ArgFields {
 public:
  // Arguments that are not a record read as an empty one. With
  // `positional` > 0, an array of exactly that many values is read as the
  // fields in the order they are asked for.
  explicit ArgFields(const json& args, std::size_t positional = 0) : args_(args) {
    if (positional > 0 && args.is_array()) {
      if (args.size() != positional)
        fail("", "expected a list of " + typed_args_detail::fields_text(positional) + ", got " +
                     std::to_string(args.size()));
      by_position_ = true;
    }
  }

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

  // As above, for a field whose shape is told as a whole: any fault inside
  // it fails with `reason` under `key`.
  template <typename T>
  void optional(std::string_view key, T& out, std::string_view reason) {
    if (const json* v = find(key)) read(key, *v, out, reason);
  }
  template <typename T>
  void optional(std::string_view key, std::optional<T>& out, std::string_view reason) {
    const json* v = find(key);
    if (!v) return;
    T value{};
    read(key, *v, value, reason);
    out = std::move(value);
  }

  // Fails the read at `key` (a rule of the record beyond the field's kind).
  [[noreturn]] static void fail(std::string_view key, std::string reason) {
    throw InvalidArgument{std::string(key), std::move(reason)};
  }

 private:
  const json* find(std::string_view key) {
    const json* v = nullptr;
    if (by_position_) {
      v = &args_[next_++];
    } else if (args_.is_object()) {
      auto it = args_.find(key);
      if (it != args_.end()) v = &*it;
    }
    return v && !v->is_null() ? v : nullptr;
  }

  template <typename T>
  static void read(std::string_view key, const json& v, T& out, std::string_view reason) {
    using namespace typed_args_detail;
    const std::string why = reason.empty() ? expected<T>() : std::string(reason);
    if (!has_kind<T>(v)) fail(key, why);
    try {
      if constexpr (is_vector<T>::value) {
        out.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
          typename T::value_type item{};
          read("[" + std::to_string(i) + "]", v[i], item, {});
          out.push_back(std::move(item));
        }
      } else {
        out = v.template get<T>();
      }
    } catch (const InvalidArgument& inner) {
      // A nested fault is told at its path, unless the field is told whole.
      if (!reason.empty()) fail(key, why);
      fail(nested_key(key, inner.key), inner.reason);
    } catch (const json::exception&) {
      fail(key, why);
    }
  }

  const json& args_;
  bool by_position_ = false;
  std::size_t next_ = 0;
};

// Runs `read` (which fills a value through ArgFields) and answers the value,
// or the first bad field in the one message style.
template <typename Read>
auto read_fields(std::string_view command, Read&& read) -> Result<decltype(read())> {
  try {
    return read();
  } catch (const InvalidArgument& e) {
    return fail(invalid_args_text(command, e.key, e.reason));
  } catch (const json::exception& e) {
    return fail(invalid_args_text(command, "", e.what()));
  }
}

// Reads the call's arguments into T (through T's from_json).
template <typename T>
Result<T> read_args(std::string_view command, const json& args) {
  return read_fields(command, [&] {
    T out{};
    from_json(args, out);
    return out;
  });
}

// Reads the one required argument `key` as a T.
template <typename T>
Result<T> read_arg(std::string_view command, const json& args, std::string_view key) {
  return read_fields(command, [&] {
    T out{};
    ArgFields(args).required(key, out);
    return out;
  });
}

inline std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  if (key.empty()) return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace pennova::shell
