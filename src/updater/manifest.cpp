/*
 * Reads the update manifest for one platform and later holds it against the signed comment.
 * parse_manifest() takes the version and notes from the top level, and the address and signature
 * from the platform's entry. check_signed_release() reads version and platform again from the
 * signature's comment and compares them with the manifest, the wanted platform and the running
 * version. Both stop at the first problem and return it as a message.
 */
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace pennova::updater {

// Fixed when compiling, not by the machine: a 32-bit x86 build on a 64-bit system still asks for
// linux-i686.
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
  // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
  auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("The update manifest is not a JSON object.");
  // A missing member and one that is not a string both read as empty. That is accepted for the
  // notes and date, but refused below for the address and signature.
  auto text = [](const nlohmann::json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Manifest m;
  auto version = text(doc, "version");
  auto parsed = parse_semver(version);
  if (!parsed) return fail("The update manifest's version is invalid: " + parsed.error());
  m.version = *parsed;
  // "v1.4.0" is kept as "1.4.0".
  m.version_text = version.starts_with('v') || version.starts_with('V') ? version.substr(1) : version;
  m.notes = text(doc, "notes");
  m.pub_date = text(doc, "pub_date");
  // Without a "platforms" member, the address and signature are read from the top level. The
  // pointer leads into doc and is valid only as long as doc is.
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

namespace {

// The value of `key:` among the comment's whitespace-separated fields.
std::optional<std::string_view> field(std::string_view comment, std::string_view key) {
  // Goes token by token and returns the first match: in "timestamp:17 version:1.4.0" the key
  // "version" gives "1.4.0".
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    std::string_view token = comment.substr(i, end - i);
    // The colon must follow the whole key, so "versions:2" does not match "version". The size test
    // comes first to keep the index in range; a bare "version:" gives an empty value, not a
    // missing one.
    if (token.size() > key.size() && token.starts_with(key) && token[key.size()] == ':')
      return token.substr(key.size() + 1);
    i = end;
  }
  return std::nullopt;
}

}  // namespace

Result<void> check_signed_release(std::string_view trusted_comment, const Manifest& manifest, std::string_view platform,
                                  const SemVer& running) {
  auto signed_version_text = field(trusted_comment, "version");
  auto signed_platform = field(trusted_comment, "platform");
  if (!signed_version_text || !signed_platform)
    return fail("The update's signature does not name its version and platform.");
  auto signed_version = parse_semver(*signed_version_text);
  if (!signed_version) return fail("The update's signed version is invalid: " + signed_version.error());
  // Compares the printed forms, so the two must agree in everything to_string() writes.
  if (signed_version->to_string() != manifest.version.to_string())
    return fail("The update's signature is for version " + signed_version->to_string() + ", not " +
                manifest.version.to_string() + " as the manifest says.");
  if (*signed_platform != platform)
    return fail("The update's signature is for " + std::string(*signed_platform) + ", not " + std::string(platform) +
                ".");
  // An equal version is refused too: when 1.4.0 is running, 1.4.1 passes and 1.4.0 does not.
  if (compare(*signed_version, running) <= 0)
    return fail("The update's signed version " + signed_version->to_string() + " is not above the running version " +
                running.to_string() + ".");
  return {};
}

}  // namespace pennova::updater
