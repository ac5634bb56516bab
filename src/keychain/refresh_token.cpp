#include "keychain/refresh_token.hpp"

#include "shell/core/typed_args.hpp"

namespace pennova::keychain {

namespace {

// Decodes one UTF-8 sequence at `i`; nullopt when it is not well formed.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view s, std::size_t i) {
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
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

std::string unreachable() { return std::string(kUnreachablePrefix) + kNoKeyRing; }

std::pair<std::string, std::string> key_of(const SecretEntry& entry) { return {entry.service, entry.account}; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode(text, i);
    if (!d) return false;
    i += d->second;
  }
  return true;
}

std::string trim_unicode_space(std::string_view text) {
  // Walk the code points, remembering where the first and after the last
  // non-space one lie; bytes that do not decode count as non-space.
  std::size_t first = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode(text, i);
    const std::size_t len = d ? d->second : 1;
    if (!d || !is_space(d->first)) {
      if (first == std::string_view::npos) first = i;
      end = i + len;
    }
    i += len;
  }
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first, end - first));
}

Result<SecretEntry> refresh_token_entry() { return SecretEntry{kService, kAccount}; }

SecretBackend::ReadResult MemorySecretBackend::read(const SecretEntry& entry) {
  if (fail_read) return fail(*fail_read);
  auto it = items.find({entry.service, entry.account});
  if (it == items.end()) return std::optional<std::string>();
  return std::optional(it->second);
}

Result<void> MemorySecretBackend::write(const SecretEntry& entry, const std::string& secret) {
  if (fail_write) return fail(*fail_write);
  items[{entry.service, entry.account}] = secret;
  return {};
}

Result<void> MemorySecretBackend::remove(const SecretEntry& entry) {
  if (fail_remove) return fail(*fail_remove);
  items.erase({entry.service, entry.account});
  return {};
}

Result<void> SecretBackend::keep_for_run(const SecretEntry&, const std::string&) {
  return fail(std::string(kFailurePrefix) + "this key ring cannot keep a sign-in for this run only");
}

SecretBackend::ReadResult KeyRingWithRunMemory::read(const SecretEntry& entry) {
  if (auto it = memory_.find(key_of(entry)); it != memory_.end()) return std::optional(it->second);
  if (!ring_) return fail(unreachable());
  return ring_->read(entry);
}

Result<void> KeyRingWithRunMemory::write(const SecretEntry& entry, const std::string& secret) {
  // A renewal of a sign-in kept for the run replaces it where it is.
  if (auto it = memory_.find(key_of(entry)); it != memory_.end()) {
    it->second = secret;
    return {};
  }
  if (!ring_) return fail(unreachable());
  return ring_->write(entry, secret);
}

Result<void> KeyRingWithRunMemory::remove(const SecretEntry& entry) {
  if (memory_.erase(key_of(entry)) > 0) return {};
  if (!ring_) return fail(unreachable());
  return ring_->remove(entry);
}

Result<void> KeyRingWithRunMemory::keep_for_run(const SecretEntry& entry, const std::string& secret) {
  memory_[key_of(entry)] = secret;
  return {};
}

shell::Response get_refresh_token(SecretBackend* backend) {
  auto entry = refresh_token_entry();
  if (!entry) return shell::Response::failure(entry.error());
  if (!backend) return shell::Response::failure(unreachable());
  auto secret = backend->read(*entry);
  if (!secret) return shell::Response::failure(secret.error());
  if (!*secret) return shell::Response::success(nullptr);
  if (!is_valid_utf8(**secret)) return shell::Response::failure(kNotUtf8);
  return shell::Response::success(**secret);
}

namespace {

struct SetArgs {
  std::string token;
  bool for_this_run_only = false;
};

}  // namespace

shell::Response set_refresh_token(SecretBackend* backend, const shell::json& args) {
  auto read = shell::read_fields("set_refresh_token", [&] {
    SetArgs out;
    shell::ArgFields f(args);
    f.required("token", out.token);
    f.optional("forThisRunOnly", out.for_this_run_only);
    return out;
  });
  if (!read) return shell::Response::failure(read.error());
  const std::string trimmed = trim_unicode_space(read->token);
  if (trimmed.empty()) return shell::Response::failure(kEmptyToken);
  auto entry = refresh_token_entry();
  if (!entry) return shell::Response::failure(entry.error());
  if (!backend) return shell::Response::failure(unreachable());
  auto written = read->for_this_run_only ? backend->keep_for_run(*entry, trimmed) : backend->write(*entry, trimmed);
  if (!written) return shell::Response::failure(written.error());
  return shell::Response::success(nullptr);
}

shell::Response delete_refresh_token(SecretBackend* backend) {
  auto entry = refresh_token_entry();
  if (!entry) return shell::Response::failure(entry.error());
  if (!backend) return shell::Response::failure(unreachable());
  if (auto removed = backend->remove(*entry); !removed) return shell::Response::failure(removed.error());
  return shell::Response::success(nullptr);
}

}  // namespace pennova::keychain
