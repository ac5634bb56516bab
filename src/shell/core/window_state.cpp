/*
 * Keeps a map from window label to recorded state and converts it to and from one JSON object on
 * disk. load() clears the map and refills it through from_json(), which rejects entries without a
 * usable size. save() writes only what the map holds, so an entry rejected at load is gone from
 * the file after the next save. restore_for() reads the same map and lets through only the parts
 * that flags_ selects.
 */
#include "shell/core/window_state.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace pennova::shell {

json WindowStateFile::to_json(const WindowState& s) {
  json j = json::object();
  j["width"] = s.width;
  j["height"] = s.height;
  // Written as a pair or not at all, as from_json() accepts them only together.
  if (s.x && s.y) {
    j["x"] = *s.x;
    j["y"] = *s.y;
  }
  j["maximized"] = s.maximized;
  j["fullscreen"] = s.fullscreen;
  j["decorated"] = s.decorated;
  j["visible"] = s.visible;
  return j;
}

std::optional<WindowState> WindowStateFile::from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  WindowState s;
  auto int_of = [&](const char* key) -> std::optional<int> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
  };
  auto bool_of = [&](const char* key, bool fallback) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  const auto w = int_of("width"), h = int_of("height");
  // An entry without a positive integer size is rejected whole, whereas a missing or mistyped flag
  // below just takes its default.
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  s.width = *w;
  s.height = *h;
  s.x = int_of("x");
  s.y = int_of("y");
  // Half a position is no position: x = 40 without a y leaves both empty.
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  s.maximized = bool_of("maximized", false);
  s.fullscreen = bool_of("fullscreen", false);
  s.decorated = bool_of("decorated", true);
  s.visible = bool_of("visible", false);
  return s;
}

std::optional<std::string> WindowStateFile::load() {
  states_.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return std::nullopt;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad text gives a discarded value; an empty file ends up there too.
  const json parsed = json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    auto aside = file_;
    aside += ".damaged";
    std::filesystem::rename(file_, aside, ec);
    return "window state file " + file_.string() + " is damaged; set aside as " + aside.string();
  }
  for (const auto& [label, value] : parsed.items()) {
    if (auto s = from_json(value)) states_[label] = *s;
  }
  return std::nullopt;
}

bool WindowStateFile::save() const {
  json j = json::object();
  for (const auto& [label, s] : states_) j[label] = to_json(s);
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  auto tmp = file_;
  tmp += ".tmp";
  {
    // The enclosing block closes the stream, which writes out its buffer, before the rename puts
    // the file in place.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << j.dump(2);
    if (!out.good()) return false;
  }
  std::filesystem::rename(tmp, file_, ec);
  return !ec;
}

std::optional<WindowState> WindowStateFile::get(const std::string& label) const {
  const auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

WindowRestore WindowStateFile::restore_for(const std::string& label) const {
  namespace f = window_state_flags;
  WindowRestore r;
  const auto s = get(label);
  // An unknown label gives an answer with every field empty, which plan_restore() treats as
  // nothing saved.
  if (!s) return r;
  if (flags_ & f::kSize) r.size = std::pair{s->width, s->height};
  if ((flags_ & f::kPosition) && s->x && s->y) r.position = std::pair{*s->x, *s->y};
  if (flags_ & f::kMaximized) r.maximized = s->maximized;
  if (flags_ & f::kFullscreen) r.fullscreen = s->fullscreen;
  if (flags_ & f::kDecorations) r.decorated = s->decorated;
  // The default flags are 1 + 2 + 4 + 16 + 32 = 55, without kVisible (8), so this stays empty
  // unless the caller passes other flags.
  if (flags_ & f::kVisible) r.visible = s->visible;
  return r;
}

}  // namespace pennova::shell
