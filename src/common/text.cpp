/*
 * Scans text by byte or by code point and converts it to and from base64. trim_unicode_space steps
 * through its input by the lengths decode_utf8 returns and asks is_unicode_space about each code
 * point. The base64 functions wrap libsodium and name the same variant in both directions, so
 * encoded output decodes again.
 */
#include "common/text.hpp"

#include <sodium.h>

namespace pennova {

std::string_view trim(std::string_view s, std::string_view set) {
  const auto first = s.find_first_not_of(set);
  // Empty text, or text made up wholly of set characters, ends here; the length below needs a kept
  // character to exist.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(set) - first + 1);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Needs i below s.size(), as s[i] is read unchecked. The bytes E2 82 AC build up 0x2, 0x82, then
// 0x20AC, with length 3.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return std::pair{char32_t(b0), std::size_t{1}};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return std::nullopt;
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min is the smallest value that needs len bytes: C0 AF gives 0x2F, below 0x80, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

std::string trim_unicode_space(std::string_view s) {
  // Walk the code points, remembering where the first and after the last
  // non-space one lie.
  std::size_t first = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto d = decode_utf8(s, i);
    // An invalid byte advances by one, so decoding resumes at the very next byte.
    const std::size_t len = d ? d->second : 1;
    if (!d || !is_unicode_space(d->first)) {
      if (first == std::string_view::npos) first = i;
      end = i + len;
    }
    i += len;
  }
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first, end - first));
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

void append_base64(std::string& out, const unsigned char* bytes, std::size_t n) {
  // This size counts the closing NUL libsodium writes: 3 bytes need 5 here and leave 4 characters.
  const std::size_t size = sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL);
  const std::size_t at = out.size();
  out.resize(at + size);
  sodium_bin2base64(out.data() + at, size, bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(at + size - 1);  // without the terminating NUL
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still return 0, so the
  // comparison with the text's end is what refuses leftovers.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid base64");
  out.resize(len);
  return out;
}

}  // namespace pennova
