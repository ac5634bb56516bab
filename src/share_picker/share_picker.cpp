/*
 * Turns the share command's JSON into trimmed text with an optional anchor, works out the
 * rectangle the picker points at, and keeps the single presenter that shows it. Text that is empty
 * after trimming is refused here, before a presenter sees it.
 */
#include "share_picker/share_picker.hpp"

#include <algorithm>
#include <cmath>

#include "common/text.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::share_picker {

namespace {

constexpr std::string_view kCommand = "share_note_text";

// NaN fails every comparison, so it needs its own test; NaN, 0.4 and -5 all become 1.
double or_one(double v) { return std::isnan(v) || v <= 1 ? 1 : v; }

// Holds an empty function until set_presenter runs; calling it before then throws
// std::bad_function_call.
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
  payload->text = trim_unicode_space(payload->text);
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
  // In a view 600 high, an anchor at y 590 with height 20 gives lowest 580, so y becomes 580. NaN
  // is tested first because std::min would return it.
  r.y = std::isnan(anchor->y) ? lowest : std::min(anchor->y, lowest);
  return r;
}

void set_presenter(Presenter presenter) { stored_presenter() = std::move(presenter); }
const Presenter& presenter() { return stored_presenter(); }

}  // namespace pennova::share_picker
