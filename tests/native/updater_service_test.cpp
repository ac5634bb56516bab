/*
 * Drives `UpdaterService` from command to answer against a local HTTP server and an executable in
 * a scratch folder. `publish` signs a package and serves it with a manifest, a "check" answers a
 * handle whose `rid` goes into "download_and_install", and the install replaces the target file
 * while progress goes to a channel. The tests then compare the answer's text, the messages logged,
 * the server's hit count and the file on disk. A release has to be published before the check, and
 * the check has to come before the install that uses its handle.
 */
#include <gtest/gtest.h>

#include <future>

#include "updater/updater_service.hpp"
#include "updater_test_support.hpp"

namespace pennova::updater {
namespace updater_service_test {

using namespace testing;
using shell::json;
using shell::Response;
using shell::ServiceCall;

const std::string kManifestPath = "/updates/linux/latest.json";
const std::string kPackagePath = "/packages/pennova-1.2.0.tar.gz";
const std::string kOldExecutable = "#!/bin/sh\necho 0.1.21\n";
// The long tail of '#' is a shell comment, so the file stays a valid script that prints 1.2.0.
const std::string kNewExecutable = "#!/bin/sh\necho 1.2.0\n" + std::string(300000, '#');

// Channel messages received by one caller, in order.
struct ChannelLog {
  // Messages arrive while the test thread is polling, so both sides lock. `snapshot` returns a
  // copy, which lets a test inspect the list without holding the lock.
  std::mutex mutex;
  std::vector<json> messages;
  std::vector<json> snapshot() {
    std::lock_guard lock(mutex);
    return messages;
  }
};

class UpdaterServiceTest : public ::testing::Test {
 protected:
  // Declared first because `key` and `target` are built from its path, and members are initialised
  // in order of declaration.
  ScratchDir dir;
  KeyPair key{dir.path, "release"};
  LocalHttpServer server;
  fs::path target = dir.path / "bin" / "pennova";
  std::string package;

  void SetUp() override {
    fs::create_directories(target.parent_path());
    write_file(target, kOldExecutable);
    // The install test expects this mode on the new file too, so it has to be set on the old one.
    fs::permissions(target, fs::perms(0755));
    package = make_package(dir.path, "pennova", kNewExecutable);
  }

  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoint = server.origin() + kManifestPath;
    c.public_key = key.setting();
    // The version the published ones are measured against: 1.2.0 is offered, 0.1.21 and below are
    // not.
    c.current_version = "0.1.21";
    c.platform = "linux-x86_64";
    c.target = target;
    // The local server speaks plain http, which is refused without this.
    c.allow_loopback = true;
    return c;
  }

  // Serves `bytes` as the package and a manifest naming it, signed by
  // `signer`; the signature's trusted comment names `signed_as` (by default
  // the version and platform published).
  void publish(const std::string& version, const std::string& bytes, const KeyPair& signer, std::string url = "",
               std::chrono::milliseconds delay = {}, std::string signed_as = "") {
    fs::path file = dir.path / "signed.tar.gz";
    write_file(file, package);  // the signature always covers the good package
    // The default makes signature and manifest agree; passing another text is how a test makes a
    // package signed for a different release.
    if (signed_as.empty()) signed_as = "version:" + version + " platform:linux-x86_64";
    std::string signature = signer.sign(file, false, signed_as);
    // `bytes` may differ from the signed package, which is how a damaged download is served. The
    // delay holds back only the package; the manifest is answered without one.
    server.set(kPackagePath, {200, bytes, delay});
    if (url.empty()) url = server.origin() + kPackagePath;
    json manifest = {{"version", version},
                     {"notes", "Faster search"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64_encode(signature)}}}}}};
    server.set(kManifestPath, {200, manifest.dump()});
  }

  // Sends a command and returns at once, so that a test can stop the service or send a second
  // command while the first is running. `log` is kept as a bare pointer and must live until the
  // service can no longer send to it.
  static std::future<Response> start(UpdaterService& service, const std::string& command, json args = json::object(),
                                     ChannelLog* log = nullptr) {
    // A promise cannot be copied; sharing it keeps the callback copyable and the promise alive
    // until the answer comes. A second answer would throw, since a promise takes one value.
    auto promise = std::make_shared<std::promise<Response>>();
    ServiceCall call;
    call.command = command;
    call.args = std::move(args);
    if (log) {
      // The caller's channel travels as an ordinary argument with id 7, and the sender below
      // checks that messages come back under the same id.
      call.args["onEvent"] = {{"__channel__", 7}};
      call.send_to_channel = [log](std::uint64_t id, json message) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // bool.
        EXPECT_EQ(id, 7u);
        std::lock_guard lock(log->mutex);
        log->messages.push_back(std::move(message));
        return true;
      };
    }
    service.call(std::move(call), [promise](Response r) { promise->set_value(std::move(r)); });
    return promise->get_future();
  }

  static Response call(UpdaterService& service, const std::string& command, json args = json::object(),
                       ChannelLog* log = nullptr) {
    auto f = start(service, command, std::move(args), log);
    EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return f.get();
  }

  // Returns the answer's value, which is null when nothing newer is offered, so callers that need
  // a handle check for an object first.
  static json checked_handle(UpdaterService& service) {
    auto r = call(service, "check");
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
};

TEST_F(UpdaterServiceTest, CheckAnswersAHandleForANewerVersion) {
  publish("1.2.0", package, key);
  UpdaterService service(config());
  json handle = checked_handle(service);
  ASSERT_TRUE(handle.is_object());
  EXPECT_TRUE(handle["rid"].is_number_unsigned());
  EXPECT_EQ(handle["version"], "1.2.0");
  EXPECT_EQ(handle["currentVersion"], "0.1.21");
  // The handle renames what the manifest holds: `pub_date` becomes `date` and `notes` becomes
  // `body`.
  EXPECT_EQ(handle["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(handle["body"], "Faster search");
  // Each check adds a handle of its own.
  EXPECT_NE(checked_handle(service)["rid"], handle["rid"]);
}

TEST_F(UpdaterServiceTest, CheckAnswersNullForAnOlderOrEqualVersion) {
  UpdaterService service(config());
  // Build metadata does not count in precedence, so 0.1.21+build.5 equals the running 0.1.21, and
  // the pre-release 0.1.21-rc.1 comes before it. Neither is newer.
  for (const char* version : {"0.1.21", "0.1.20", "0.0.99", "0.1.21+build.5", "0.1.21-rc.1"}) {
    publish(version, package, key);
    auto r = call(service, "check");
    ASSERT_TRUE(r.ok) << version << ": " << r.error;
    EXPECT_TRUE(r.value.is_null()) << version;
  }
}

TEST_F(UpdaterServiceTest, CheckFailuresGiveClearErrors) {
  struct Case {
    // Changes the config before the service is built from it; `serve` sets up what the server
    // answers.
    std::function<void(UpdaterConfig&)> adjust;
    std::function<void()> serve;
    std::string error;
  };
  std::vector<Case> cases = {
      {[](UpdaterConfig&) {},
       [&] {
         server.set(kManifestPath, {500, "boom"});
       },
       "The update server answered HTTP 500 for " + server.origin() + kManifestPath + "."},
      {[](UpdaterConfig&) {},
       [&] {
         server.set(kManifestPath, {200, "not json"});
       },
       "The update manifest is not a JSON object."},
      {[](UpdaterConfig& c) { c.public_key = ""; }, [&] { publish("1.2.0", package, key); },
       "No update public key is configured."},
      {[](UpdaterConfig& c) { c.allow_loopback = false; }, [&] { publish("1.2.0", package, key); },
       "Refusing the update address \"" + server.origin() + kManifestPath + "\": only https addresses are allowed."},
      {[](UpdaterConfig&) {},
       [&] {
         // `allow_loopback` is still on here, yet the redirect to the same local server is
         // refused: a redirect has to lead to https even where the endpoint itself may be plain
         // http.
         server.set(kManifestPath, {302, "", {}, server.origin() + "/elsewhere.json"});
       },
       "Refusing to follow " + server.origin() + kManifestPath + " to an address that is not https."},
      {[](UpdaterConfig&) {}, [&] { publish("1.2.0", package, key, "http://updates.example/p.tar.gz"); },
       "Refusing the update address \"http://updates.example/p.tar.gz\": only https addresses are allowed."},
  };
  for (auto& c : cases) {
    // The server is shared by the cases, so each one replaces the manifest left by the case
    // before.
    c.serve();
    auto cfg = config();
    c.adjust(cfg);
    // The service takes its config when built, so each case gets a service of its own.
    UpdaterService service(cfg);
    auto r = call(service, "check");
    ASSERT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(UpdaterServiceTest, InstallsAGoodPackageWithOrderedProgress) {
  publish("1.2.0", package, key);
  UpdaterService service(config());
  json handle = checked_handle(service);
  ChannelLog log;
  auto r = call(service, "download_and_install", {{"rid", handle["rid"]}}, &log);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(read_file(target), kNewExecutable);
  // The mask drops the file type and leaves the permission bits to compare.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0755));

  auto messages = log.snapshot();
  // Started, at least one Progress, and Finished.
  ASSERT_GE(messages.size(), 3u);
  // The length announced is that of the compressed package, not of the executable inside it.
  EXPECT_EQ(messages.front(), (json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
  std::size_t received = 0;
  // Skips the first and last message; with three messages only index 1 is visited. The chunk
  // lengths must add up to the whole package, so a lost or repeated Progress message fails the
  // test.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["event"], "Progress");
    received += messages[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, package.size());
}

TEST_F(UpdaterServiceTest, RefusedPackagesLeaveTheExecutableUnchanged) {
  std::string flipped = package;
  // Changes one bit in the middle and keeps the length, so only the signature can reveal it.
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;
  };
  std::vector<Case> cases = {
      {"one flipped byte", [&] { publish("1.2.0", flipped, key); },
       "The update was refused: The update's signature does not match its contents."},
      {"missing package",
       [&] {
         publish("1.2.0", package, key);
         // Must follow `publish`, which would otherwise put the good package back at this path.
         server.set(kPackagePath, {404, "gone"});
       },
       "The update server answered HTTP 404 for " + server.origin() + kPackagePath + "."},
  };
  for (auto& c : cases) {
    c.serve();
    UpdaterService service(config());
    json handle = checked_handle(service);
    // The manifest and its signature are in order in both cases, so the check succeeds and the
    // fault only shows at the download.
    ASSERT_TRUE(handle.is_object()) << c.name;
    auto r = call(service, "download_and_install", {{"rid", handle["rid"]}});
    ASSERT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << c.name << ": " << r.error;
    EXPECT_EQ(read_file(target), kOldExecutable) << c.name;
    // The folder must hold the executable alone, with no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1) << c.name;
  }
}

// The manifest is not signed: an old signed package served under a new
// version number, or one signed for another platform or by another key, is
// refused at the check and never downloaded.
TEST_F(UpdaterServiceTest, TheSignatureMustVouchForTheOfferedRelease) {
  KeyPair other(dir.path, "other");
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;
  };
  const std::string refused = "The update was refused: ";
  std::vector<Case> cases = {
      {"old package as a new version",
       [&] { publish("1.2.0", package, key, "", {}, "version:0.1.20 platform:linux-x86_64"); },
       refused + "The update's signature is for version 0.1.20, not 1.2.0 as the manifest says."},
      {"running version relabelled",
       [&] { publish("0.1.22", package, key, "", {}, "version:0.1.21 platform:linux-x86_64"); },
       refused + "The update's signature is for version 0.1.21, not 0.1.22 as the manifest says."},
      {"other platform", [&] { publish("1.2.0", package, key, "", {}, "version:1.2.0 platform:linux-aarch64"); },
       refused + "The update's signature is for linux-aarch64, not linux-x86_64."},
      {"comment without the release", [&] { publish("1.2.0", package, key, "", {}, "pennova update"); },
       refused + "The update's signature does not name its version and platform."},
      {"another key", [&] { publish("1.2.0", package, other); }, refused + "The update was signed with another key"},
  };
  for (auto& c : cases) {
    c.serve();
    UpdaterService service(config());
    auto r = call(service, "check");
    ASSERT_FALSE(r.ok) << c.name;
    // Compares only as much as the table gives, because the message for another key goes on after
    // the listed words.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << c.name << ": " << r.error;
    // The server counts across the whole loop, so zero here also covers the cases before.
    EXPECT_EQ(server.hits(kPackagePath), 0) << c.name;
    EXPECT_EQ(read_file(target), kOldExecutable) << c.name;
  }
}

TEST_F(UpdaterServiceTest, TheCheckHasAnOverallTimeLimitAndADownloadMayNotStall) {
  auto cfg = config();
  // Two separate limits: this one covers the check as a whole however steadily bytes arrive, while
  // the next concerns a download whose rate falls too low.
  cfg.check_timeout = std::chrono::seconds(2);
  cfg.stall_timeout = std::chrono::seconds(2);
  {
    // A manifest trickled at a few bytes a second never finishes in time.
    publish("1.2.0", package, key);
    // The body would be valid JSON if it arrived: 4096 spaces and an empty object. Replacing the
    // published manifest makes time the only thing that can go wrong.
    auto manifest = LocalHttpServer::Route{200, std::string(4096, ' ') + "{}"};
    manifest.trickle = std::chrono::milliseconds(250);
    server.set(kManifestPath, manifest);
    UpdaterService service(cfg);
    const auto started = std::chrono::steady_clock::now();
    auto r = call(service, "check");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, server.origin() + kManifestPath + " did not answer within 2 seconds.");
    // Far above the limit of 2 seconds, to leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
  {
    // A package trickled far below the stall rate ends the download.
    publish("1.2.0", package, key);
    UpdaterService service(cfg);
    json handle = checked_handle(service);
    auto slow = LocalHttpServer::Route{200, package};
    slow.trickle = std::chrono::milliseconds(100);
    // Slowed only after the check, which needs nothing but the manifest.
    server.set(kPackagePath, slow);
    auto r = call(service, "download_and_install", {{"rid", handle["rid"]}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "The download from " + server.origin() + kPackagePath +
                           " stalled (less than 1024 bytes a second for 2 seconds).");
    EXPECT_EQ(read_file(target), kOldExecutable);
  }
}

// What the host does when it quits during a download: stopping the service
// cancels the transfer, answers the caller and joins the thread, so nothing
// reaches a channel (or the shell behind it) once stop returns.
TEST_F(UpdaterServiceTest, StopCancelsARunningDownloadAndJoinsItsThread) {
  publish("1.2.0", package, key);
  // Held by pointer, as is the log, so that the test can choose the order in which they go: stop
  // the service, free the log, then free the service.
  auto service = std::make_unique<UpdaterService>(config());
  json handle = checked_handle(*service);
  auto slow = LocalHttpServer::Route{200, package};
  slow.trickle = std::chrono::milliseconds(5);
  server.set(kPackagePath, slow);

  auto log = std::make_unique<ChannelLog>();
  auto pending = start(*service, "download_and_install", {{"rid", handle["rid"]}}, log.get());
  // Waits for the first message, up to 400 times 25 ms, or 10 seconds, so that the stop hits a
  // transfer that has begun.
  for (int i = 0; i < 400 && log->snapshot().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(log->snapshot().size(), 1u) << "the download never got going";  // Started

  const auto stopping = std::chrono::steady_clock::now();
  service->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
  // A wait of zero: the answer must already be there when `stop` returns, not arrive some time
  // later.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  Response r = pending.get();
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "The download was cancelled.");
  EXPECT_EQ(read_file(target), kOldExecutable);
  // The channel's owner may go now (under AddressSanitizer a late message
  // would be a use after free), and later calls are refused at once.
  log.reset();
  // A stopped service still answers, so the caller gets an error instead of waiting for a reply.
  auto late = call(*service, "check");
  EXPECT_EQ(late.error, "The updater has stopped.");
  service.reset();
}

TEST_F(UpdaterServiceTest, ASecondCallerJoinsTheRunningInstall) {
  // The delay keeps the first download open long enough for the second command to arrive while it
  // runs.
  publish("1.2.0", package, key, "", std::chrono::milliseconds(300));
  UpdaterService service(config());
  json first = checked_handle(service);
  json second = checked_handle(service);  // another window's handle for the same update
  ChannelLog log_a, log_b;
  auto a = start(service, "download_and_install", {{"rid", first["rid"]}}, &log_a);
  auto b = start(service, "download_and_install", {{"rid", second["rid"]}}, &log_b);
  Response ra = a.get(), rb = b.get();
  EXPECT_TRUE(ra.ok) << ra.error;
  EXPECT_TRUE(rb.ok) << rb.error;
  // Two installs through two handles share one transfer, and each caller still gets its own answer
  // and its own Finished message.
  EXPECT_EQ(server.hits(kPackagePath), 1);
  EXPECT_EQ(read_file(target), kNewExecutable);
  EXPECT_EQ(log_a.snapshot().back(), (json{{"event", "Finished"}}));
  EXPECT_EQ(log_b.snapshot().back(), (json{{"event", "Finished"}}));

  // Installing the installed version again downloads nothing.
  auto again = call(service, "download_and_install", {{"rid", first["rid"]}});
  EXPECT_TRUE(again.ok) << again.error;
  // The count is still the one from the shared download, although the old handle was accepted
  // again.
  EXPECT_EQ(server.hits(kPackagePath), 1);
}

TEST_F(UpdaterServiceTest, UnknownHandlesAndCommandsAreRefused) {
  UpdaterService service(config());
  // No check has run on this service, so no handle has been given out.
  auto r = call(service, "download_and_install", {{"rid", 99}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Update handle 99 is unknown.");
  r = call(service, "download_and_install", json::object());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "download_and_install needs the update's rid.");
  EXPECT_TRUE(service.has_command("check"));
  // "install" is only part of a command's name, and that is not enough.
  EXPECT_FALSE(service.has_command("install"));
}

TEST(UpdaterBuildConfig, UsesTheLinuxManifestPathOnAnHttpsOrigin) {
  auto c = build_updater_config();
  EXPECT_TRUE(c.endpoint.ends_with("/updates/linux/latest.json")) << c.endpoint;
  // Plain http is accepted only in a build that allows loopback.
  EXPECT_TRUE(c.endpoint.starts_with("https://") || c.allow_loopback) << c.endpoint;
  EXPECT_FALSE(c.current_version.empty());
  EXPECT_FALSE(c.target.empty());
}

}  // namespace updater_service_test
}  // namespace pennova::updater
