// The account's refresh token in the system key ring: one item with the
// attributes service `co.pennova-app.auth` and account `refresh_token`, whose
// secret is the token as UTF-8 text, stored trimmed. The commands
// get_refresh_token, set_refresh_token and delete_refresh_token.
//
// The key ring itself sits behind SecretBackend: the desktop's Secret Service
// through libsecret in the program (refresh_token.gtk.cpp), a map in tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::keychain {

inline constexpr const char* kService = "co.pennova-app.auth";
inline constexpr const char* kAccount = "refresh_token";

// Descriptions of failures, as users meet them inside sign-in errors.
inline constexpr const char* kFailurePrefix = "Platform secure storage failure: ";
inline constexpr const char* kUnreachablePrefix = "Couldn't access platform secure storage: ";
inline constexpr const char* kNotUtf8 = "Data is not UTF-8 encoded";
inline constexpr const char* kEmptyToken = "Refresh token cannot be empty.";
// Why a key ring cannot be reached, after kUnreachablePrefix.
inline constexpr const char* kNoKeyRing = "the system key ring is not available";
inline constexpr const char* kKeyRingLocked = "the system key ring is locked";

struct SecretEntry {
  std::string service;
  std::string account;
};

// The entry of the refresh token, or the description of why it cannot be made.
Result<SecretEntry> refresh_token_entry();

// A key ring. Every method fails with a description already carrying one of
// the prefixes above. A missing item is no error: `read` answers nothing.
class SecretBackend {
 public:
  using ReadResult = Result<std::optional<std::string>>;  // the raw bytes of the item
  virtual ~SecretBackend() = default;
  virtual ReadResult read(const SecretEntry& entry) = 0;
  virtual Result<void> write(const SecretEntry& entry, const std::string& secret) = 0;
  virtual Result<void> remove(const SecretEntry& entry) = 0;
  // Keeps the item in this process's memory only, for the rest of the run
  // (the user chose to stay signed in without a key ring that can store it).
  virtual Result<void> keep_for_run(const SecretEntry& entry, const std::string& secret);
};

// The system key ring with this run's memory beside it. An item kept for the
// run is read and replaced in memory, never in the key ring, until it is
// removed; it is gone when the program ends. Without a key ring (`ring` null)
// only kept items can be read.
class KeyRingWithRunMemory final : public SecretBackend {
 public:
  explicit KeyRingWithRunMemory(std::shared_ptr<SecretBackend> ring) : ring_(std::move(ring)) {}
  ReadResult read(const SecretEntry& entry) override;
  Result<void> write(const SecretEntry& entry, const std::string& secret) override;
  Result<void> remove(const SecretEntry& entry) override;
  Result<void> keep_for_run(const SecretEntry& entry, const std::string& secret) override;

 private:
  std::shared_ptr<SecretBackend> ring_;
  std::map<std::pair<std::string, std::string>, std::string> memory_;
};

// A key ring in memory (tests, and builds without a desktop). `fail_*` make
// the next calls fail with the given description.
class MemorySecretBackend final : public SecretBackend {
 public:
  ReadResult read(const SecretEntry& entry) override;
  Result<void> write(const SecretEntry& entry, const std::string& secret) override;
  Result<void> remove(const SecretEntry& entry) override;

  std::map<std::pair<std::string, std::string>, std::string> items;
  std::optional<std::string> fail_read, fail_write, fail_remove;
};

// The desktop's Secret Service (libsecret); defined in the platform layer.
std::shared_ptr<SecretBackend> system_secret_backend();

bool is_valid_utf8(std::string_view text);

// The three commands. A null backend answers that no key ring is reachable.
// `set_refresh_token` with `forThisRunOnly` true keeps the token in memory for
// this run (SecretBackend::keep_for_run) instead of the key ring.
shell::Response get_refresh_token(SecretBackend* backend);
shell::Response set_refresh_token(SecretBackend* backend, const shell::json& args);
shell::Response delete_refresh_token(SecretBackend* backend);

}  // namespace pennova::keychain
