// Small helpers shared by the native tests of the shell services.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace pennova::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  // The random number in the name makes it very unlikely that tests running at the same time share
  // a folder.
  TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    path_ = std::filesystem::temp_directory_path() / ("pennova-test-" + std::to_string(gen()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // Taking the error code keeps a failed removal from throwing, which inside a destructor would
    // end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still used it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes missing parent folders first and replaces an existing file. Binary mode keeps line ends as
// given.
inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// A file that can't be opened reads as an empty text.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace pennova::test

#include <future>

#include "shell/core/service.hpp"

namespace pennova::test {

// Calls a service command and waits for its answer.
inline shell::Response call_service(shell::Service& service, const std::string& command, shell::json args,
                                    std::optional<std::string> body = std::nullopt,
                                    std::vector<shell::CommandGrant> grants = {}) {
  shell::ServiceCall call;
  call.command = command;
  call.args = std::move(args);
  call.body = std::move(body);
  call.grants = std::move(grants);
  // The call seems to come from the main window; fields of the origin not named here keep their
  // defaults.
  call.origin.window_label = "main";
  call.origin.webview_label = "main";
  // Shared with the callback, because the service may answer from another thread and the promise
  // has to live until the last user is done with it.
  auto promise = std::make_shared<std::promise<shell::Response>>();
  auto future = promise->get_future();
  service.call(std::move(call), [promise](shell::Response r) { promise->set_value(std::move(r)); });
  // Blocks without a time limit until the callback has run. The callback may run only once, since
  // a second set_value would throw.
  shell::Response r = future.get();
  // Tests compare values: a result written as JSON text is read back.
  if (r.json_text) r.value = shell::json::parse(*std::exchange(r.json_text, std::nullopt));
  return r;
}

}  // namespace pennova::test

#include <map>

#include "shell/core/path_service.hpp"

namespace pennova::test {

// The scopes of the application's permission table, as the services read them.
class TableScopes : public shell::ScopeLookup {
 public:
  TableScopes() {
    using shell::json;
    // Written out by hand with the counts that the permission table tests expect: six entries for
    // fs, four for opener, five for open_path. A change of the real table does not reach this copy
    // by itself.
    fs_.allow = {"$APPDATA/attachments", "$APPDATA/attachments/**/*", "$HOME/**/*", "$DESKTOP/**/*", "$DOCUMENT/**/*",
                 "$DOWNLOAD/**/*"};
    opener_.allow = {json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                     json{{"url", "https://*"}}};
    open_path_.allow = {json{{"path", "$APPDATA/attachments/**/*"}}, json{{"path", "$HOME/**/*"}},
                        json{{"path", "$DESKTOP/**/*"}}, json{{"path", "$DOCUMENT/**/*"}},
                        json{{"path", "$DOWNLOAD/**/*"}}};
  }
  // 1 is the id that the grant of open_path carries.
  const shell::ScopeSet* scope_by_id(std::uint64_t id) const override { return id == 1 ? &open_path_ : nullptr; }
  // The answered pointers lead into this object, so it has to outlive whoever keeps them.
  const shell::ScopeSet* scope_of_service(std::string_view service) const override {
    if (service == "fs") return &fs_;
    if (service == "opener") return &opener_;
    return nullptr;
  }

 private:
  shell::ScopeSet fs_, opener_, open_path_;
};

// A home folder laid out like a user's, inside a temporary folder.
struct FakeHome {
  // The order of the members matters: root needs the folder that tmp makes, and home and outside
  // are built from root.
  TempDir tmp;
  // Links in the path of the temporary folder are resolved here, so that expected paths agree with
  // resolved ones.
  std::filesystem::path root = std::filesystem::canonical(tmp.path());
  std::filesystem::path home = root / "home";
  std::filesystem::path outside = root / "outside";
  shell::SystemFolders folders;

  FakeHome() {
    // The fields go by position: data folder, home, desktop, documents, downloads.
    shell::UserFolders user{home / ".local/share/co.kavri.pennova", home, home / "Desktop", home / "Documents",
                            home / "Downloads"};
    // home itself comes into being as a parent of these folders. outside lies beside it, for paths
    // that do not belong to the home.
    for (const auto& p : {user.app_data / "attachments", user.desktop, user.documents, user.downloads, outside})
      std::filesystem::create_directories(p);
    // Only the user's folders are set by hand; others, such as app_cache, are filled in by
    // from_environment.
    folders = shell::SystemFolders::from_environment(user, "co.kavri.pennova");
  }
};

}  // namespace pennova::test
