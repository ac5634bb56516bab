#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace pennova::updater {

std::string current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform) {
  auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("The update manifest is not a JSON object.");
  auto text = [](const nlohmann::json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Manifest m;
  auto version = text(doc, "version");
  auto parsed = parse_semver(version);
  if (!parsed) return fail("The update manifest's version is invalid: " + parsed.error());
  m.version = *parsed;
  m.version_text = version.starts_with('v') || version.starts_with('V') ? version.substr(1) : version;
  m.notes = text(doc, "notes");
  m.pub_date = text(doc, "pub_date");
  const nlohmann::json* target = &doc;
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return fail("The update manifest's platforms are not an object.");
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object())
      return fail("The update manifest offers no package for " + std::string(platform) + ".");
    target = &*entry;
  }
  m.url = text(*target, "url");
  m.signature = text(*target, "signature");
  if (m.url.empty()) return fail("The update manifest names no package address.");
  if (m.signature.empty()) return fail("The update manifest carries no package signature.");
  return m;
}

}  // namespace pennova::updater
