// Minisign public keys and signatures, checked with libsodium.
//
// Key text: "untrusted comment: ...\n" followed by the base64 of
//   "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
// Signature text:
//   untrusted comment: ...
//   base64("ED" or "Ed" | key id (8) | signature (64))
//   trusted comment: ...
//   base64(global signature (64))
// "ED" signs the BLAKE2b-512 hash of the file, the legacy "Ed" the file
// itself. The global signature covers the signature bytes followed by the
// trusted comment, so the trusted comment cannot be changed either.
//
// Both texts may be given as they are or wrapped once more in base64, which is
// how the configuration and the update manifest carry them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/text.hpp"

namespace pennova::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { Prehashed, Legacy };

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: upper-case hex, most significant byte
// first, without leading zeros.
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Checks `data` against the signature and the key, and the trusted comment
// against its global signature; an error names what failed.
Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// Checks only that the trusted comment is the signer's (before the signed
// file is at hand).
Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig);

}  // namespace pennova::updater
