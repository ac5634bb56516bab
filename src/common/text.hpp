// Small text helpers shared by every module of the host: trimming, ASCII
// lower case, code points of UTF-8, and base64 (the standard alphabet with
// padding, as the page's btoa/atob and the update signatures use).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace pennova {

// `s` without the characters of `set` at either end.
std::string_view trim(std::string_view s, std::string_view set = " \t\r\n");

// `s` without Unicode white space (and the byte-order mark) at either end.
// Bytes that are not valid UTF-8 count as text and are kept.
std::string trim_unicode_space(std::string_view s);

bool is_unicode_space(char32_t c);

// ASCII letters lowered; every other byte as it is (UTF-8 stays valid).
std::string to_lower_ascii(std::string_view s);

// The code point starting at byte `i` of `s` and its length in bytes, or
// nothing when the bytes there are not valid UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t i);

std::string base64_encode(std::string_view bytes);
void append_base64(std::string& out, const unsigned char* bytes, std::size_t n);
// Strict: the whole text must be base64, or the result is an error.
Result<std::string> base64_decode(std::string_view text);

}  // namespace pennova
