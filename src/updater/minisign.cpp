/*
 * Turns minisign key and signature texts into fixed-size structs and checks them with libsodium.
 * Both parsers trim their input and accept either the plain text or the same text wrapped in one
 * more layer of base64, then hand it to shared line readers. Checking has two stages: verify first
 * runs verify_trusted_comment, which compares key ids and checks the global signature, and only
 * then checks the data itself. A caller that has no data yet can run the first stage alone.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace pennova::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure. The static local makes the call once, even when several threads arrive together.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The returned views point into the given text, which must outlive them. Blank lines at the end
// are dropped so that the exact line counts tested by the callers hold; a blank line in the middle
// stays and counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

Result<PublicKey> key_from_line(std::string_view line) {
  auto raw = base64_decode(trim(line));
  if (!raw) return fail("The update public key is not valid base64.");
  // 2 + 8 + 32 bytes. The copies below use fixed offsets and rely on this exact size.
  if (raw->size() != 42) return fail("The update public key has the wrong length.");
  if (raw->compare(0, 2, "Ed") != 0) return fail("The update public key is not an Ed25519 minisign key.");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<PublicKey> key_from_file_text(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !trim(lines[0]).starts_with(kUntrusted))
    return fail("The update public key is not a minisign public key.");
  return key_from_line(lines[1]);
}

Result<Signature> signature_from_file_text(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("The update signature is not a minisign signature.");
  auto sig_raw = base64_decode(trim(lines[1]));
  // 2 + 8 + 64 bytes, which again keeps the fixed-offset copies within the decoded text.
  if (!sig_raw || sig_raw->size() != 74) return fail("The update signature line is malformed.");
  Signature sig;
  std::string_view alg(sig_raw->data(), 2);
  if (alg == "ED") {
    sig.algorithm = SignatureAlgorithm::Prehashed;
  } else if (alg == "Ed") {
    sig.algorithm = SignatureAlgorithm::Legacy;
  } else {
    return fail("The update signature uses an unknown algorithm.");
  }
  std::memcpy(sig.key_id.data(), sig_raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), sig_raw->data() + 10, 64);
  // Kept untrimmed, because the global signature covers the comment's exact bytes: dropping a
  // trailing space would make the check fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return fail("The update signature's global signature is malformed.");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // The id is stored with its least significant byte first, so it is read from the end. Bytes 01
  // 02 followed by six zeros give "0000000000000201", returned as "201"; an id of zeros gives "0".
  for (int i = 7; i >= 0; --i) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (text.empty()) return fail("No update public key is configured.");
  if (text.starts_with(kUntrusted)) return key_from_file_text(text);
  // 42 bytes encode to 42 / 3 * 4 = 56 characters, so this length means the bare key line. A
  // wrapped key file also holds its comment line and is longer.
  if (text.size() == 56) return key_from_line(text);
  auto inner = base64_decode(text);
  if (!inner) return fail("The update public key is not valid base64.");
  return key_from_file_text(*inner);
}

Result<Signature> parse_signature(std::string_view text) {
  text = trim(text);
  if (text.empty()) return fail("The update has no signature.");
  if (text.starts_with(kUntrusted)) return signature_from_file_text(text);
  auto inner = base64_decode(text);
  if (!inner) return fail("The update signature is not valid base64.");
  return signature_from_file_text(*inner);
}

Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return fail("The signature library could not be initialised.");
  // The id only selects a clearer error for a key mix-up; the signature check below is what ties
  // the comment to the key.
  if (sig.key_id != key.key_id)
    return fail("The update was signed with another key (key id " + key_id_hex(sig.key_id) + ", expected " +
                key_id_hex(key.key_id) + ").");
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  const int rc =
      crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data());
  if (rc != 0) return fail("The update signature's trusted comment does not match its global signature.");
  return {};
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (auto ok = verify_trusted_comment(key, sig); !ok) return ok;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (sig.algorithm == SignatureAlgorithm::Prehashed) {
    // The full 64 bytes are needed: BLAKE2b mixes the output length into the hash, so a shorter
    // digest would not be a prefix of the signed one.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (rc != 0) return fail("The update's signature does not match its contents.");
  return {};
}

}  // namespace pennova::updater
