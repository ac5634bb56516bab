#include "share_picker/share_picker.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "shell/core/command_args.hpp"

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

SharePayload read_share_payload(const json& args) {
  static constexpr shell::RecordField kPayload[] = {{"text", shell::ArgKind::Text},
                                                    {"anchor", shell::ArgKind::Any, true}};
  static constexpr shell::RecordField kAnchor[] = {{"x", shell::ArgKind::Number},
                                                   {"y", shell::ArgKind::Number},
                                                   {"width", shell::ArgKind::Number},
                                                   {"height", shell::ArgKind::Number}};
  const json payload = shell::read_record(args, kCommand, "payload", kPayload);
  SharePayload out;
  const json& anchor = payload.at("anchor");
  if (!anchor.is_null()) {
    if (!anchor.is_object() && !anchor.is_array()) {
      throw shell::ArgumentError(
          shell::invalid_argument_text(kCommand, "payload", "field `anchor` should be an object"));
    }
    const json a = shell::read_record(json{{"payload.anchor", anchor}}, kCommand, "payload.anchor", kAnchor);
    out.anchor = Rect{a.at("x").get<double>(), a.at("y").get<double>(), a.at("width").get<double>(),
                      a.at("height").get<double>()};
  }
  out.text = trim_white_space(payload.at("text").get<std::string>());
  if (out.text.empty()) throw std::runtime_error(std::string(kEmptyText));
  return out;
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
