#include "share_picker/share_picker.hpp"

#include <algorithm>
#include <cmath>

#include "shell/core/typed_args.hpp"

namespace pennova::share_picker {

namespace {

constexpr std::string_view kCommand = "share_note_text";

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point at `i` of valid UTF-8 and its length.
char32_t code_point(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  if (i + len > s.size()) {
    len = 1;
    return 0xfffd;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1fu) : len == 3 ? (c & 0x0fu) : (c & 0x07u);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3fu);
  return cp;
}

std::string trim_white_space(std::string_view s) {
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    if (!is_white_space(code_point(s, i, len))) {
      begin = std::min(begin, i);
      end = i + len;
    }
  }
  return begin >= end ? std::string() : std::string(s.substr(begin, end - begin));
}

double or_one(double v) { return std::isnan(v) || v <= 1 ? 1 : v; }

Presenter& stored_presenter() {
  static Presenter p;
  return p;
}

}  // namespace

void from_json(const json& j, Rect& r) {
  shell::ArgFields f(j, Rect::positional_fields);
  f.required("x", r.x);
  f.required("y", r.y);
  f.required("width", r.width);
  f.required("height", r.height);
}

void from_json(const json& j, SharePayload& p) {
  shell::ArgFields f(j, SharePayload::positional_fields);
  f.required("text", p.text);
  f.optional("anchor", p.anchor);
}

Result<SharePayload> read_share_payload(const json& args) {
  auto payload = shell::read_arg<SharePayload>(kCommand, args, "payload");
  if (!payload) return payload;
  payload->text = trim_white_space(payload->text);
  if (payload->text.empty()) return fail(std::string(kEmptyText));
  return payload;
}

Rect picker_rect(const std::optional<Rect>& anchor, double view_width, double view_height) {
  if (!anchor) return Rect{view_width / 2, 0, 1, 1};
  Rect r;
  r.width = or_one(anchor->width);
  r.height = or_one(anchor->height);
  r.x = std::isnan(anchor->x) ? 0 : std::max(0.0, anchor->x);
  // Pulled up so the rectangle ends inside the view's bottom edge.
  const double lowest = view_height - r.height;
  r.y = std::isnan(anchor->y) ? lowest : std::min(anchor->y, lowest);
  return r;
}

void set_presenter(Presenter presenter) { stored_presenter() = std::move(presenter); }
const Presenter& presenter() { return stored_presenter(); }

}  // namespace pennova::share_picker
