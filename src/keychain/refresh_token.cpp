/*
 * Serves the three refresh-token commands on top of a SecretBackend and turns each outcome into a
 * response for the page. A command makes the entry, checks that a backend exists, calls it, and
 * passes a failure's text on unchanged. KeyRingWithRunMemory looks in its own map first and turns
 * to the ring only for entries not kept there. That map has no lock; the command table runs all
 * three commands on the main thread.
 */
#include "keychain/refresh_token.hpp"

#include "common/text.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::keychain {

namespace {

std::string unreachable() { return std::string(kUnreachablePrefix) + kNoKeyRing; }

std::pair<std::string, std::string> key_of(const SecretEntry& entry) { return {entry.service, entry.account}; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  // Each step moves by a whole decoded code point; empty text counts as valid.
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_utf8(text, i);
    if (!d) return false;
    i += d->second;
  }
  return true;
}

Result<SecretEntry> refresh_token_entry() { return SecretEntry{kService, kAccount}; }

SecretBackend::ReadResult MemorySecretBackend::read(const SecretEntry& entry) {
  // The failure text is not cleared by use, so reads keep failing until it is reset.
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

// The default for backends without run memory: it fails instead of quietly storing the secret
// somewhere longer lived.
Result<void> SecretBackend::keep_for_run(const SecretEntry&, const std::string&) {
  return fail(std::string(kFailurePrefix) + "this key ring cannot keep a sign-in for this run only");
}

SecretBackend::ReadResult KeyRingWithRunMemory::read(const SecretEntry& entry) {
  // Memory comes first, so a kept item hides one in the ring under the same service and account,
  // and stays readable with no ring at all.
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
  // erase returns how many items went: 1 means the item was kept for the run, and the ring is not
  // asked.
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
  // Nothing stored is a success with null, so the page can tell being signed out from a key ring
  // failure.
  if (!*secret) return shell::Response::success(nullptr);
  // Backends return raw bytes, and another program may have written the item, so the text is
  // checked before it goes into the response.
  if (!is_valid_utf8(**secret)) return shell::Response::failure(kNotUtf8);
  return shell::Response::success(**secret);
}

namespace {

struct SetArgs {
  std::string token;
  // Stays false unless the argument sets it, which selects the ordinary write.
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
  // Trimming comes before the empty check, so a token of spaces alone is refused, and the trimmed
  // form is what gets stored.
  const std::string trimmed = trim_unicode_space(read->token);
  if (trimmed.empty()) return shell::Response::failure(kEmptyToken);
  auto entry = refresh_token_entry();
  if (!entry) return shell::Response::failure(entry.error());
  if (!backend) return shell::Response::failure(unreachable());
  // With KeyRingWithRunMemory, the plain write also stays in memory if the entry was already kept
  // for the run.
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
