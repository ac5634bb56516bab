/*
 * Tests the parts the updater is built from by calling them directly, with no service or server:
 * version order, minisign keys and signatures, unpacking and installing, the signed release,
 * addresses and the manifest. These functions return a result that holds either a value or an
 * error, and the tests compare the error texts, mostly word for word. Many tests are tables, where
 * a new rule is a new row. The signature and package tests make real keys, signatures and archives
 * in a scratch folder.
 */
#include <gtest/gtest.h>

#include "updater/http.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/package.hpp"
#include "updater/semver.hpp"
#include "updater_test_support.hpp"

namespace pennova::updater {
namespace updater_signature_test {

using namespace testing;

// ---- semantic versions ----

struct VersionOrder {
  const char* a;
  const char* b;
  int expected;  // sign of compare(a, b)
};

class SemVerOrder : public ::testing::TestWithParam<VersionOrder> {};

TEST_P(SemVerOrder, ComparesByPrecedence) {
  auto [a, b, expected] = GetParam();
  auto va = parse_semver(a);
  auto vb = parse_semver(b);
  // Both must have parsed before they are dereferenced below.
  ASSERT_TRUE(va.ok()) << va.error();
  ASSERT_TRUE(vb.ok()) << vb.error();
  auto c = compare(*va, *vb);
  // `compare` only promises an order relative to zero, so its result is reduced to -1, 0 or 1
  // before it is matched with the table.
  int sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
  EXPECT_EQ(sign, expected) << a << " vs " << b;
}

// Numbers compare as numbers, so 0.2.0 is below 0.10.0 and beta.2 below beta.11. A pre-release is
// below its release, a numeric part is below a word (alpha.1 before alpha.beta), and of two that
// agree so far the longer is higher (alpha before alpha.1). A leading "v" and build metadata
// change nothing.
INSTANTIATE_TEST_SUITE_P(Table, SemVerOrder,
                         ::testing::Values(VersionOrder{"1.2.0", "0.1.21", 1}, VersionOrder{"0.1.21", "0.1.21", 0},
                                           VersionOrder{"0.1.20", "0.1.21", -1}, VersionOrder{"0.2.0", "0.10.0", -1},
                                           VersionOrder{"v1.0.0", "1.0.0", 0},
                                           VersionOrder{"1.0.0+build.7", "1.0.0", 0},
                                           VersionOrder{"1.0.0-alpha", "1.0.0", -1},
                                           VersionOrder{"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                           VersionOrder{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                                           VersionOrder{"1.0.0-beta.2", "1.0.0-beta.11", -1},
                                           VersionOrder{"1.0.0-rc.1", "1.0.0-beta.11", 1}));

TEST(SemVer, RejectsMalformedVersions) {
  // Three numbers are required, without leading zeros; a numeric pre-release part may not have one
  // either, and a "-" or "+" must be followed by something.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "a.b.c"})
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}

// ---- minisign ----

class Minisign : public ::testing::Test {
 protected:
  ScratchDir dir;
  KeyPair key{dir.path, "release"};
  fs::path file = dir.path / "payload.bin";
  // The length is given explicitly: 15 characters of text and 3 control bytes make 18. With the
  // 4096 that follow, the payload is 4114 bytes.
  std::string payload = std::string("update payload \x01\x02\x03", 18) + std::string(4096, 'x');

  void SetUp() override { write_file(file, payload); }
  // Goes through the base64 form, as the updater's own config does, so the tests below also
  // exercise that parsing.
  PublicKey public_key() {
    auto k = parse_public_key(key.setting());
    EXPECT_TRUE(k.ok()) << k.error();
    return *k;
  }
};

TEST_F(Minisign, ConfiguredKeyIsTheBase64OfTheKeyFile) {
  // 152 characters, fewer when the key id has leading zeros.
  EXPECT_LE(key.setting().size(), 152u);
  EXPECT_EQ(*base64_decode(key.setting()), read_file(key.pub));
  // The parser accepts both the base64 setting and the plain text of the key file, and both must
  // give the same key.
  auto from_setting = parse_public_key(key.setting());
  auto from_file = parse_public_key(read_file(key.pub));
  ASSERT_TRUE(from_setting.ok() && from_file.ok());
  EXPECT_EQ(from_setting->key, from_file->key);
  // The key id that minisign prints in the key file's comment.
  EXPECT_NE(read_file(key.pub).find(key_id_hex(from_setting->key_id)), std::string::npos);
}

TEST_F(Minisign, VerifiesPrehashedAndLegacySignatures) {
  // The two algorithms sign different input, the legacy one the file itself and the prehashed one
  // its hash, so each needs its own round.
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(key.sign(file, legacy));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->algorithm, legacy ? SignatureAlgorithm::Legacy : SignatureAlgorithm::Prehashed);
    // What `sign` writes when no comment is passed; the test of an altered comment searches for
    // the same words.
    EXPECT_EQ(sig->trusted_comment, "pennova update");
    auto ok = verify(public_key(), *sig, payload);
    EXPECT_TRUE(ok.ok()) << ok.error();
    // The manifest carries the signature file in base64.
    auto wrapped = parse_signature(base64_encode(key.sign(file, legacy)));
    ASSERT_TRUE(wrapped.ok()) << wrapped.error();
    EXPECT_TRUE(verify(public_key(), *wrapped, payload).ok());
  }
}

TEST_F(Minisign, RefusesAFlippedByteForBothAlgorithms) {
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(key.sign(file, legacy));
    ASSERT_TRUE(sig.ok());
    // First, middle and last byte: offsets 0, 2057 and 4113 of the 4114. A check that left out
    // either end of the payload would fail here.
    for (std::size_t at : {std::size_t{0}, payload.size() / 2, payload.size() - 1}) {
      // A fresh copy each time, so that just one bit differs from what was signed.
      std::string damaged = payload;
      damaged[at] ^= 0x01;
      auto result = verify(public_key(), *sig, damaged);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "The update's signature does not match its contents.");
    }
  }
}

TEST_F(Minisign, RefusesAnotherKeysSignature) {
  KeyPair other(dir.path, "other");
  auto sig = parse_signature(other.sign(file));
  ASSERT_TRUE(sig.ok());
  auto result = verify(public_key(), *sig, payload);
  ASSERT_FALSE(result.ok());
  // The payload is intact, so the error must speak of the key and not of the contents.
  EXPECT_NE(result.error().find("signed with another key"), std::string::npos) << result.error();
}

TEST_F(Minisign, RefusesAnAlteredTrustedComment) {
  std::string text = key.sign(file);
  // Searches for the comment's words too, because "trusted comment:" alone also matches inside the
  // "untrusted comment:" line.
  auto pos = text.find("trusted comment: pennova update");
  ASSERT_NE(pos, std::string::npos);
  // 31 is the length of the text found, and the replacement is as long, so nothing else in the
  // signature moves.
  text.replace(pos, 31, "trusted comment: pennova UPDATE");
  auto sig = parse_signature(text);
  // The altered text still parses; the comment is only caught by `verify`, which is why parsing
  // alone proves nothing about it.
  ASSERT_TRUE(sig.ok());
  auto result = verify(public_key(), *sig, payload);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("trusted comment"), std::string::npos);
}

TEST(MinisignParsing, MalformedKeysAndSignaturesGiveClearErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Text that starts with "untrusted comment:" is read as a key file, not as base64 of one. Its
  // AAAA decodes to 3 bytes, hence the complaint about length. An empty key has a message of its
  // own, since it means that none was set.
  for (auto [text, error] : {Case{"", "No update public key is configured."},
                             Case{"not base64!", "The update public key is not valid base64."},
                             Case{"untrusted comment: x\nAAAA\n", "The update public key has the wrong length."}}) {
    auto k = parse_public_key(text);
    ASSERT_FALSE(k.ok()) << text;
    EXPECT_EQ(k.error(), error);
  }
  // The same malformed file as above gets another message here, because each parser words its
  // errors for what it was asked to read.
  for (auto [text, error] : {Case{"", "The update has no signature."},
                             Case{"untrusted comment: x\nAAAA\n", "The update signature is not a minisign signature."},
                             Case{"@@@", "The update signature is not valid base64."}}) {
    auto s = parse_signature(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(s.error(), error);
  }
}

// ---- packages ----

// Text that does not compress, so that half a package holds part of it.
std::string noise(std::size_t n) {
  std::string out(n, ' ');
  // A fixed seed, so each run packs the same bytes.
  std::uint32_t x = 12345;
  for (auto& c : out) {
    // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
    x = x * 1103515245u + 12345u;
    // Takes the upper half because the low bits of such a generator repeat quickly. A remainder of
    // 0 to 89 added to '!' gives the printable characters from '!' to 'z'.
    c = static_cast<char>('!' + (x >> 16) % 90);
  }
  return out;
}

// Unpacks into memory through the streaming interface.
Result<std::string> unpack_to_string(std::string_view archive, std::string_view entry, std::uint64_t max_bytes) {
  std::string out;
  // The sink's result tells the unpacking whether to go on; this one accepts each chunk.
  auto ok = unpack_entry(archive, entry, max_bytes, [&](std::string_view chunk) -> Result<void> {
    out.append(chunk);
    return {};
  });
  // What was collected before the failure is dropped, so callers see either the whole entry or an
  // error.
  if (!ok) return fail(ok.error());
  return out;
}

TEST(UpdatePackage, UnpacksTheExecutableFromATarGz) {
  ScratchDir dir;
  std::string exe = "#!/bin/sh\necho 1.2.0\n" + noise(100000);
  auto archive = make_package(dir.path, "pennova", exe);
  // A cap of 1 MiB, well above the script's 100021 bytes; the row with 1000 below is refused for
  // the same file.
  auto out = unpack_to_string(archive, "pennova", 1 << 20);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, exe);

  struct Case {
    std::string archive;
    const char* entry;
    std::uint64_t max_bytes;
    const char* error;
  };
  // The truncated row cuts the archive in half. Since the noise hardly compresses, the cut falls
  // inside the executable's data.
  for (const auto& [bytes, entry, max_bytes, error] : {
           Case{archive, "other", 1 << 20, "The update package holds no file named \"other\"."},
           Case{archive, "pennova", 1000, "The executable in the update package is larger than allowed."},
           Case{archive.substr(0, archive.size() / 2), "pennova", 1 << 20, "The update package is truncated."},
           Case{"plain text", "pennova", 1 << 20, "The update package is not a valid gzip archive."},
       }) {
    auto r = unpack_to_string(bytes, entry, max_bytes);
    ASSERT_FALSE(r.ok()) << error;
    EXPECT_EQ(r.error(), error);
  }
}

// A signed package may still be a gzip bomb: the unpacking streams and counts
// as it goes, so a 256 MiB member next to the executable is refused after
// about the cap's worth of work and the process never holds it.
TEST(UpdatePackage, AGzipBombIsRefusedWhileStreaming) {
  ScratchDir dir;
  fs::path staging = dir.path / "staging";
  fs::create_directories(staging);
  // Makes a file of 256 MiB of zeros without writing them out. Zeros shrink to roughly a
  // thousandth, so the archive stays below the 1 MiB asserted further down.
  run("truncate -s 256M " + shell_quote(staging / "filler"));
  write_file(staging / "pennova", "#!/bin/sh\n");
  fs::path archive = dir.path / "bomb.tar.gz";
  // The order matters: `filler` comes first, so the reader has to get past it before it reaches
  // the executable.
  run("tar -czf " + shell_quote(archive) + " -C " + shell_quote(staging) + " filler pennova");
  fs::remove_all(staging);
  const std::string bomb = read_file(archive);
  ASSERT_LT(bomb.size(), 1u << 20);

  std::size_t largest_chunk = 0;
  std::uint64_t received = 0;
  // The cap is 4 MiB. `pennova` itself is only a few bytes long, so it is the filler that breaks
  // the limit.
  auto r = unpack_entry(bomb, "pennova", 4 << 20, [&](std::string_view chunk) -> Result<void> {
    largest_chunk = std::max(largest_chunk, chunk.size());
    received += chunk.size();
    return {};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The update package unpacks to more than allowed.");
  // The sink is given only the bytes of the entry asked for, and the limit was hit before that
  // entry came up.
  EXPECT_EQ(received, 0u);

  // The executable itself: its size is refused from its header, and chunks
  // reach the sink a buffer at a time.
  const std::string big(3 << 20, 'x');
  const std::string package = make_package(dir.path, "pennova", big);
  EXPECT_EQ(unpack_entry(package, "pennova", 1 << 20, [&](std::string_view) -> Result<void> { return {}; }).error(),
            "The executable in the update package is larger than allowed.");
  std::string out;
  ASSERT_TRUE(unpack_entry(package, "pennova", 4 << 20, [&](std::string_view chunk) -> Result<void> {
                largest_chunk = std::max(largest_chunk, chunk.size());
                out.append(chunk);
                return {};
              }).ok());
  EXPECT_EQ(out, big);
  // At most 65536 bytes at a time, so the 3 MiB arrive in 48 chunks or more.
  EXPECT_LE(largest_chunk, 1u << 16);
}

TEST(UpdatePackage, InstallsAtomicallyKeepingTheMode) {
  ScratchDir dir;
  fs::path target = dir.path / "bin" / "pennova";
  fs::create_directories(target.parent_path());
  write_file(target, "old");
  // Not the usual 0755, so a mode that is kept can be told from one set by habit.
  fs::permissions(target, fs::perms(0750));
  const std::string exe = "#!/bin/sh\necho new\n" + noise(100000);
  const std::string package = make_package(dir.path, "pennova", exe);
  ASSERT_TRUE(install_package(package, "pennova", 1 << 20, target).ok());
  EXPECT_EQ(read_file(target), exe);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0750));
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  // A failure halfway (here: a truncated package) leaves the installed file
  // and no temporary one.
  ASSERT_FALSE(install_package(package.substr(0, package.size() / 2), "pennova", 1 << 20, target).ok());
  EXPECT_EQ(read_file(target), exe);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  // The package is good here; the folder that should receive it does not exist.
  auto failed = install_package(package, "pennova", 1 << 20, dir.path / "missing-folder" / "pennova");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("Could not install the update"), std::string::npos);
}

// ---- the signed release ----

TEST(SignedRelease, TheTrustedCommentMustNameTheManifestsVersionAboveTheRunningOne) {
  // This manifest has no `platforms` and gives address and signature at the top level, a form the
  // parser also accepts.
  auto manifest =
      parse_manifest(R"({"version":"1.2.0","url":"https://u.example/p.tar.gz","signature":"s"})", "linux-x86_64");
  ASSERT_TRUE(manifest.ok());
  auto running = parse_semver("0.1.21");
  ASSERT_TRUE(running.ok());
  struct Case {
    const char* comment;
    const char* running;
    const char* error;  // empty: accepted
  };
  // Fields may be separated by spaces or tabs, other fields are skipped, and a leading "v" is
  // ignored. Names and values must match whole: "myversion:" is not "version:", and linux-x86_64x
  // is not linux-x86_64. Build metadata is compared too, so 1.2.0+build.9 does not vouch for
  // 1.2.0, though the two rank equal in precedence.
  for (auto [comment, running_text, error] : {
           Case{"version:1.2.0 platform:linux-x86_64", "0.1.21", ""},
           Case{"timestamp:1765000000\tfile:p.tar.gz\tversion:v1.2.0\tplatform:linux-x86_64", "0.1.21", ""},
           Case{"version:1.2.0+build.9 platform:linux-x86_64", "0.1.21",
                "The update's signature is for version 1.2.0+build.9, not 1.2.0 as the manifest says."},
           Case{"version:1.1.0 platform:linux-x86_64", "0.1.21",
                "The update's signature is for version 1.1.0, not 1.2.0 as the manifest says."},
           Case{"version:1.2.0 platform:linux-x86_64", "1.2.0",
                "The update's signed version 1.2.0 is not above the running version 1.2.0."},
           Case{"version:1.2.0 platform:linux-x86_64", "2.0.0",
                "The update's signed version 1.2.0 is not above the running version 2.0.0."},
           Case{"version:1.2.0 platform:linux-x86_64x", "0.1.21",
                "The update's signature is for linux-x86_64x, not linux-x86_64."},
           Case{"version:1.2 platform:linux-x86_64", "0.1.21",
                "The update's signed version is invalid: \"1.2\" is not a semantic version."},
           Case{"myversion:1.2.0 platform:linux-x86_64", "0.1.21",
                "The update's signature does not name its version and platform."},
           Case{"version:1.2.0", "0.1.21", "The update's signature does not name its version and platform."},
       }) {
    auto r = check_signed_release(comment, *manifest, "linux-x86_64", *parse_semver(running_text));
    // Success is turned into an empty text, so one comparison serves accepted and refused rows.
    EXPECT_EQ(r.ok() ? std::string() : r.error(), error) << comment;
  }
}

// ---- addresses ----

TEST(UpdateAddress, OnlyHttpsOrTestLoopback) {
  struct Case {
    const char* url;
    bool allow_loopback;
    bool accepted;
  };
  // `allow_loopback` opens plain http for the local host only: another host or scheme stays
  // refused with it on. The host has to match as a whole, since 127.0.0.1.example.org merely
  // begins like a loopback address.
  for (auto [url, allow_loopback, accepted] : {
           Case{"https://updates.example.org/updates/linux/latest.json", false, true},
           Case{"http://updates.example.org/updates/linux/latest.json", false, false},
           Case{"http://updates.example.org/latest.json", true, false},
           Case{"http://127.0.0.1:8080/latest.json", true, true},
           Case{"http://localhost:8080/latest.json", true, true},
           Case{"http://[::1]:8080/latest.json", true, true},
           Case{"http://127.0.0.1:8080/latest.json", false, false},
           Case{"http://127.0.0.1.example.org/latest.json", true, false},
           Case{"ftp://updates.example.org/latest.json", true, false},
           Case{"file:///tmp/latest.json", true, false},
           Case{"not an address", true, false},
       }) {
    auto result = check_update_url(url, allow_loopback);
    EXPECT_EQ(result.ok(), accepted) << url << " loopback=" << allow_loopback;
    if (!result.ok()) {
      // The wording is left open here, but a refusal must come with some reason.
      EXPECT_FALSE(result.error().empty());
    }
  }
}

// ---- manifest ----

TEST(UpdateManifest, ReadsThePlatformEntry) {
  auto m = parse_manifest(R"({"version":"v1.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://u.example/p.tar.gz","signature":"sig"}}})",
                          "linux-x86_64");
  ASSERT_TRUE(m.ok()) << m.error();
  // The leading "v" is dropped, so later messages and comparisons see the bare version.
  EXPECT_EQ(m->version_text, "1.2.0");
  EXPECT_EQ(m->notes, "Fixes");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m->url, "https://u.example/p.tar.gz");
  EXPECT_EQ(m->signature, "sig");
}

TEST(UpdateManifest, ReportsWhatIsWrong) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Some rows have more than one fault, and the message shows which is found first: with only
  // "version":"1.2" the package is missing as well, but the version is reported. An entry for
  // another platform does not count as an offer for this one.
  for (auto [json, error] : {
           Case{"[]", "The update manifest is not a JSON object."},
           Case{"{", "The update manifest is not a JSON object."},
           Case{R"({"version":"1.2"})", "The update manifest's version is invalid: \"1.2\" is not a semantic version."},
           Case{R"({"version":"1.2.0","platforms":{"darwin-aarch64":{}}})",
                "The update manifest offers no package for linux-x86_64."},
           Case{R"({"version":"1.2.0","url":"https://x/p.tar.gz"})",
                "The update manifest carries no package signature."},
           Case{R"({"version":"1.2.0","signature":"s"})", "The update manifest names no package address."},
       }) {
    auto m = parse_manifest(json, "linux-x86_64");
    ASSERT_FALSE(m.ok()) << json;
    EXPECT_EQ(m.error(), error);
  }
}

}  // namespace updater_signature_test
}  // namespace pennova::updater
