/*
 * Checks the commands that store, read and delete one refresh token, with an in-memory map in
 * place of the system key ring. The commands take a backend pointer and answer with a Response
 * holding ok and a value or an error text. Tests seed and inspect the map directly, so what is
 * stored is checked apart from what a read returns. Later tests put KeyRingWithRunMemory in front
 * of that map or go through the application's command table.
 */
#include "keychain/refresh_token.hpp"

#include <gtest/gtest.h>

#include "lib/app_commands.hpp"

namespace keychain_test {

using namespace pennova::keychain;
using pennova::shell::json;
using pennova::shell::Response;

// The key the commands use in the backend's map, so tests can reach the item without a command.
const std::pair<std::string, std::string> kItem{kService, kAccount};

struct TrimCase {
  const char* input;
  const char* trimmed;
};

class TrimToken : public ::testing::TestWithParam<TrimCase> {};

// Looking into the map before reading shows that the space is removed on storing, not on reading.
TEST_P(TrimToken, StoresTheTokenWithoutSurroundingSpace) {
  MemorySecretBackend backend;
  ASSERT_TRUE(set_refresh_token(&backend, json{{"token", GetParam().input}}).ok);
  EXPECT_EQ(backend.items.at(kItem), GetParam().trimmed);
  const Response got = get_refresh_token(&backend);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.value, GetParam().trimmed);
}

// Only the ends are trimmed: "\t a b \r\n" becomes "a b" with its inner space kept. In the last
// case the two-byte é must survive whole while the no-break space at the end goes.
INSTANTIATE_TEST_SUITE_P(Keychain, TrimToken,
                         ::testing::Values(TrimCase{"  tok\n", "tok"}, TrimCase{"tok", "tok"},
                                           TrimCase{"\t a b \r\n", "a b"},
                                           // no-break space, ideographic space, line separator, BOM
                                           TrimCase{"\u00a0tok\u3000", "tok"}, TrimCase{"\u2028\ufefftok\u2029", "tok"},
                                           TrimCase{"t\u00e9k\u00a0", "t\u00e9k"}));

class BlankToken : public ::testing::TestWithParam<const char*> {};

// The token is judged after trimming and before any write, so a refusal leaves the earlier token
// in place.
TEST_P(BlankToken, IsRefusedAndTheOldItemStays) {
  MemorySecretBackend backend;
  backend.items[kItem] = "old";
  const Response r = set_refresh_token(&backend, json{{"token", GetParam()}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Refresh token cannot be empty.");
  EXPECT_EQ(backend.items.at(kItem), "old");
}

INSTANTIATE_TEST_SUITE_P(Keychain, BlankToken, ::testing::Values("", "   ", "\n\t", "\u00a0\u2003"));

// A missing item is no failure: reading answers ok with null, and deleting succeeds whether or not
// the item was there.
TEST(Keychain, MissingItemReadsAsNullAndDeletingTwiceSucceeds) {
  MemorySecretBackend backend;
  const Response none = get_refresh_token(&backend);
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());
  backend.items[kItem] = "tok";
  EXPECT_TRUE(delete_refresh_token(&backend).ok);
  EXPECT_TRUE(backend.items.empty());
  EXPECT_TRUE(delete_refresh_token(&backend).ok);
}

TEST(Keychain, ItemThatIsNotUtf8FailsToRead) {
  MemorySecretBackend backend;
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this item cannot be answered as a
  // text value.
  backend.items[kItem] = std::string("to\xff\xfe", 4);
  const Response r = get_refresh_token(&backend);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Data is not UTF-8 encoded");
}

TEST(Keychain, KeyRingFailuresAreAnsweredWithTheirDescription) {
  MemorySecretBackend backend;
  backend.items[kItem] = "old";
  const std::string refused = std::string(kFailurePrefix) + "write refused";
  const std::string locked = std::string(kUnreachablePrefix) + "collection is locked";
  // A text in a fail_ field makes that operation fail with it. The commands must hand the text on
  // unchanged, prefix included.
  backend.fail_write = refused;
  backend.fail_read = locked;
  backend.fail_remove = locked;
  EXPECT_EQ(set_refresh_token(&backend, json{{"token", "new"}}).error, refused);
  EXPECT_EQ(get_refresh_token(&backend).error, locked);
  EXPECT_EQ(delete_refresh_token(&backend).error, locked);
  EXPECT_EQ(backend.items.at(kItem), "old");
}

TEST(Keychain, WithoutAKeyRingEveryCommandFailsAndSetStillChecksTheToken) {
  EXPECT_EQ(get_refresh_token(nullptr).error,
            "Couldn't access platform secure storage: the system key ring is not available");
  EXPECT_EQ(delete_refresh_token(nullptr).error, get_refresh_token(nullptr).error);
  // The token is checked before the backend, so a blank one gets its own message even when the
  // backend is null.
  EXPECT_EQ(set_refresh_token(nullptr, json{{"token", " "}}).error, "Refresh token cannot be empty.");
}

TEST(Keychain, SetNeedsATextToken) {
  MemorySecretBackend backend;
  EXPECT_FALSE(set_refresh_token(&backend, json::object()).ok);
  EXPECT_FALSE(set_refresh_token(&backend, json{{"token", 5}}).ok);
  EXPECT_TRUE(backend.items.empty());
}

// A sign-in kept for this run only lives in memory beside the key ring: it is
// read and renewed there (the key ring is never written), and deleting it
// leaves the key ring as it was.
TEST(Keychain, ATokenKeptForTheRunStaysInMemoryUntilDeleted) {
  auto ring = std::make_shared<MemorySecretBackend>();
  const std::string absent = std::string(kUnreachablePrefix) + kNoKeyRing;
  // Every ring operation now fails, so a success below can only come from the copy in memory.
  ring->fail_read = ring->fail_write = ring->fail_remove = absent;
  KeyRingWithRunMemory secrets(ring);

  EXPECT_EQ(set_refresh_token(&secrets, json{{"token", "t1"}}).error, absent);
  ASSERT_TRUE(set_refresh_token(&secrets, json{{"token", " t1 "}, {"forThisRunOnly", true}}).ok);
  EXPECT_EQ(get_refresh_token(&secrets).value, "t1");
  // Needs no forThisRunOnly: while a token is held in memory, a plain set replaces that copy and
  // leaves the failing ring alone.
  ASSERT_TRUE(set_refresh_token(&secrets, json{{"token", "t2"}}).ok);  // a renewal
  EXPECT_EQ(get_refresh_token(&secrets).value, "t2");
  EXPECT_TRUE(ring->items.empty());

  // Succeeds although the ring's own delete would fail, since only the memory copy is dropped. The
  // next calls reach the ring again and get its error.
  EXPECT_TRUE(delete_refresh_token(&secrets).ok);
  EXPECT_EQ(get_refresh_token(&secrets).error, absent);
  EXPECT_EQ(delete_refresh_token(&secrets).error, absent);
}

TEST(Keychain, WithoutATokenKeptForTheRunTheKeyRingIsUsed) {
  auto ring = std::make_shared<MemorySecretBackend>();
  KeyRingWithRunMemory secrets(ring);
  ASSERT_TRUE(set_refresh_token(&secrets, json{{"token", "t1"}}).ok);
  EXPECT_EQ(ring->items.at(kItem), "t1");
  EXPECT_EQ(get_refresh_token(&secrets).value, "t1");
  EXPECT_TRUE(delete_refresh_token(&secrets).ok);
  EXPECT_TRUE(ring->items.empty());

  // A null ring is allowed: the wrapper answers with the no-key-ring error itself and can still
  // hold a token in memory.
  KeyRingWithRunMemory alone(nullptr);
  EXPECT_EQ(get_refresh_token(&alone).error, std::string(kUnreachablePrefix) + kNoKeyRing);
  ASSERT_TRUE(set_refresh_token(&alone, json{{"token", "t3"}, {"forThisRunOnly", true}}).ok);
  EXPECT_EQ(get_refresh_token(&alone).value, "t3");
}

TEST(Keychain, OnlyAKeyRingWithRunMemoryKeepsATokenForTheRun) {
  MemorySecretBackend backend;
  const Response r = set_refresh_token(&backend, json{{"token", "t1"}, {"forThisRunOnly", true}});
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with(kFailurePrefix)) << r.error;
  EXPECT_TRUE(backend.items.empty());
  // A flag that is not a boolean is refused; read as false, it would have let the token be stored.
  EXPECT_FALSE(set_refresh_token(&backend, json{{"token", "t1"}, {"forThisRunOnly", "yes"}}).ok);
}

TEST(Keychain, CommandTableRunsTheThreeCommandsOnTheMainThread) {
  auto ctx = std::make_unique<pennova::AppContext>();
  auto backend = std::make_shared<MemorySecretBackend>();
  pennova::shell::AppCommandTable table;
  // These three commands do not need the wiring's null member, and they share the one backend
  // passed here.
  pennova::register_app_commands(table, pennova::CommandWiring{*ctx, nullptr, backend});
  for (const char* name : {"get_refresh_token", "set_refresh_token", "delete_refresh_token"}) {
    const auto* command = table.find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->thread, pennova::shell::CommandThread::Main) << name;
  }
  ASSERT_TRUE(table.find("set_refresh_token")->run(json{{"token", " t1 "}}, {}).ok);
  EXPECT_EQ(table.find("get_refresh_token")->run(json::object(), {}).value, "t1");
  EXPECT_TRUE(table.find("delete_refresh_token")->run(json::object(), {}).ok);
  EXPECT_TRUE(backend->items.empty());
}

}  // namespace keychain_test
