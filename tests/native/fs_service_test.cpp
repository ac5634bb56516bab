/*
 * Sends commands to the file service and checks both the reply and what is on disk afterwards. A
 * call carries a command name, JSON arguments and an optional body, and the reply holds a value,
 * bytes or an error text. The fixtures build a fake home, a permission table and a path scope and
 * pass them to a service for each test, while the tests prepare files directly, past the service.
 * An error opening with "invalid args", "forbidden path" or "failed to" shows whether the
 * arguments, the scope or the file system stopped the call.
 */
#include "shell/core/fs_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "services_support.hpp"
#include "shell/core/private_folder.hpp"

namespace fs_service_test {

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;

// The number `baseDir` takes for the data folder; the name "AppData" is accepted for the same
// folder, as the byte round trip shows.
constexpr int kAppData = 14;

// The mask can only be read by setting it, so it is 0 for a moment and is put back before the
// function returns.
unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class FsServiceTest : public ::testing::Test {
 protected:
  pennova::test::FakeHome env;
  pennova::test::TableScopes table;
  std::shared_ptr<PathScope> scope = std::make_shared<PathScope>();
  // Members are initialised in the order they are declared, so the folders, the scope and the
  // table must stand above the service that receives them. The test keeps its own hold on `scope`,
  // so a grant added later reaches the running service.
  FsService service{env.folders, scope, &table, current_umask()};
  const fs::path& home = env.home;
  const fs::path& outside = env.outside;
  fs::path app_data() const { return env.folders.user.app_data; }

  // Without a body the content has to come from `data` in the arguments. An empty optional is not
  // the same as an empty body: it means that nothing was sent.
  Response fs_call(const std::string& command, json args, std::optional<std::string> body = std::nullopt) {
    return call_service(service, command, std::move(args), std::move(body));
  }
  Response write(const fs::path& path, const std::string& bytes, json options = json::object()) {
    return fs_call("write_file", {{"path", path.string()}, {"options", options}}, bytes);
  }
  Response read(const fs::path& path, json options = json::object()) {
    return fs_call("read_file", {{"path", path.string()}, {"options", options}});
  }
};

// One call and the verdict expected for its path. The path is either sent as it stands with the
// data folder as base, or made absolute below the fake root.
struct ScopeCase {
  const char* what;
  const char* command;
  const char* path;  // relative to the fake root, or to the base folder when `app_data_base`
  bool app_data_base;
  bool admitted;
};

// GoogleTest prints a parameter through this operator, so a failing case is shown by its
// description instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const ScopeCase& c) { return os << c.what; }

class FsScope : public FsServiceTest, public ::testing::WithParamInterface<ScopeCase> {};

// Each case gets the same files, folders and outward link, so only the path and the command decide
// the outcome. A body goes along with reading commands too, which lets one call serve all cases.
TEST_P(FsScope, DecidesThePath) {
  const auto& c = GetParam();
  pennova::test::write_file(home / "note.txt", "n");
  pennova::test::write_file(home / ".ssh/id_rsa", "secret");
  pennova::test::write_file(outside / "x.txt", "x");
  fs::create_directories(home / "Documents/sub");
  fs::create_directory_symlink(outside, home / "Documents/link-out");

  json options = json::object();
  // With the base folder, "attachments/a1.png" is sent unchanged; without it, "home/note.txt"
  // becomes an absolute path below the fake root. The empty path gives the root itself.
  fs::path path = c.app_data_base ? fs::path(c.path) : env.root / c.path;
  if (c.app_data_base) options["baseDir"] = kAppData;
  // Set for all cases, so that mkdir also succeeds on a folder that is already there and a refusal
  // can only come from the scope.
  options["recursive"] = true;
  auto r = fs_call(c.command, {{"path", path.string()}, {"options", options}}, std::string("data"));
  if (c.admitted) {
    EXPECT_TRUE(r.ok) << r.error;
  } else {
    ASSERT_FALSE(r.ok);
    // The argument as given, never where its links lead.
    EXPECT_EQ(r.error, "forbidden path: " + path.string());
  }
}

// Paths are judged by where they end up: "attachments/../attachments" is the attachments folder
// again, while in "attachments/../../../../../x" the first ".." cancels "attachments" and the
// other four climb above the data folder. Hidden names are refused in the home folder whether the
// file exists, like the key, or would be created, like ".bashrc".
INSTANTIATE_TEST_SUITE_P(
    Cases, FsScope,
    ::testing::Values(
        ScopeCase{"attachment file with the data folder as base", "write_file", "attachments/a1.png", true, true},
        ScopeCase{"attachments folder itself", "mkdir", "attachments/../attachments", true, true},
        ScopeCase{"attachment below a new folder", "mkdir", "attachments/2026", true, true},
        ScopeCase{"database beside the attachments", "read_file", "notes.db", true, false},
        ScopeCase{"letter case differs from the attachments folder", "write_file", "Attachments/a.png", true, false},
        ScopeCase{"way out of the attachments folder", "write_file", "attachments/../../../../../x", true, false},
        ScopeCase{"file directly in the home folder", "read_file", "home/note.txt", false, true},
        ScopeCase{"new file on the desktop", "write_file", "home/Desktop/new.txt", false, true},
        ScopeCase{"folder below Documents", "read_dir", "home/Documents/sub", false, true},
        ScopeCase{"home folder itself", "read_dir", "home", false, false},
        ScopeCase{"hidden folder of the home folder", "read_file", "home/.ssh/id_rsa", false, false},
        ScopeCase{"hidden file created in the home folder", "write_file", "home/.bashrc", false, false},
        ScopeCase{"outside the home folder", "read_file", "outside/x.txt", false, false},
        ScopeCase{"temporary folder", "read_dir", "", false, false},
        ScopeCase{"link from Documents to outside", "read_file", "home/Documents/link-out/x.txt", false, false}));

TEST_F(FsServiceTest, BytesRoundTripUnchanged) {
  std::string bytes;
  // All 256 byte values, among them NUL and sequences that are not valid UTF-8, so any treatment
  // of the content as text would show.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  ASSERT_TRUE(fs_call("write_file", {{"path", "attachments/all.bin"}, {"options", {{"baseDir", kAppData}}}}, bytes).ok);
  // The file is written with the base folder given by number and read with it given by name; equal
  // bytes show that both lead to the same place.
  auto r = fs_call("read_file", {{"path", "attachments/all.bin"}, {"options", {{"baseDir", "AppData"}}}});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.bytes);
  EXPECT_EQ(*r.bytes, bytes);

  std::string big(20 * 1024 * 1024, '\0');
  // The first byte of each 4096-byte block holds the low byte of the block's index, so a lost
  // block or two swapped neighbours change the result. The 20 MiB make 5120 blocks, enough to need
  // more than one small buffer.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  ASSERT_TRUE(write(app_data() / "attachments/big.bin", big).ok);
  EXPECT_EQ(*read(app_data() / "attachments/big.bin").bytes, big);
}

TEST_F(FsServiceTest, RelativePathsDefaultToTheDataFolder) {
  // No options are sent at all, so the path is resolved without a `baseDir`; the file must then
  // turn up below the data folder.
  ASSERT_TRUE(fs_call("write_text_file", {{"path", "attachments/t.txt"}}, std::string("héllo")).ok);
  EXPECT_EQ(pennova::test::read_file(app_data() / "attachments/t.txt"), "héllo");
  EXPECT_EQ(fs_call("read_text_file", {{"path", "attachments/t.txt"}}).value, "héllo");
}

TEST_F(FsServiceTest, ReadTextFileReplacesInvalidSequences) {
  // EF BF BD is U+FFFD, the replacement character. A sequence cut short at the end becomes one of
  // them, while in the overlong and surrogate forms each byte becomes its own: two bytes give two,
  // three give three. The literals around "b" are split because "\xFFb" would be read as a single,
  // too large escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x93\x9D", "caf\xC3\xA9 \xF0\x9F\x93\x9D"},  // valid two- and four-byte forms
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                      // a byte that starts nothing
      {"a\xC3", "a\xEF\xBF\xBD"},                                 // cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // overlong form of '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}};  // a surrogate
  for (const auto& [raw, text] : cases) {
    pennova::test::write_file(app_data() / "attachments/t.txt", raw);
    auto r = fs_call("read_text_file", {{"path", "attachments/t.txt"}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, text);
    // Serialising a JSON string that holds invalid UTF-8 throws, so a reply with unrepaired text
    // could not be sent on.
    EXPECT_NO_THROW(r.value.dump());
  }
}

TEST_F(FsServiceTest, WriteOptionsAppendAndCreateNew) {
  const auto file = app_data() / "attachments/log.txt";
  ASSERT_TRUE(write(file, "a").ok);
  // Only `append` keeps the old content: "a" and then "b" give "ab", and the plain write of "c"
  // that follows replaces both letters.
  ASSERT_TRUE(write(file, "b", {{"append", true}}).ok);
  EXPECT_EQ(pennova::test::read_file(file), "ab");
  ASSERT_TRUE(write(file, "c").ok);
  EXPECT_EQ(pennova::test::read_file(file), "c");
  // `createNew` demands that the name is free, so the existing file makes the call fail with
  // EEXIST, number 17, instead of being emptied.
  auto r = write(file, "d", {{"createNew", true}});
  EXPECT_EQ(r.error, "failed to write " + file.string() + ": File exists (os error 17)");
  // With `create` off only an existing file may be written. The missing one must not appear, not
  // even empty.
  r = write(app_data() / "attachments/none.txt", "d", {{"create", false}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(app_data() / "attachments/none.txt"));
}

// Text in `data` stands in for a body. A call with neither is refused as an argument error, so it
// cannot pass for a wish to write an empty file.
TEST_F(FsServiceTest, WriteTextFileTakesTextFromArguments) {
  ASSERT_TRUE(fs_call("write_text_file", {{"path", (home / "a.md").string()}, {"data", "# Title"}}).ok);
  EXPECT_EQ(pennova::test::read_file(home / "a.md"), "# Title");
  EXPECT_EQ(fs_call("write_file", {{"path", (home / "b").string()}}).error,
            "invalid args `data` for command `write_file`: no content was sent");
}

TEST_F(FsServiceTest, FailuresReportTheReason) {
  auto r = write(home / "missing-folder/a.txt", "x");
  // a missing folder is refused by scope only when hidden; here the write itself fails
  EXPECT_EQ(r.error,
            "failed to write " + (home / "missing-folder/a.txt").string() + ": No such file or directory (os error 2)");
  r = fs_call("remove", {{"path", (home / "nothing.txt").string()}});
  EXPECT_EQ(r.error,
            "failed to remove " + (home / "nothing.txt").string() + ": No such file or directory (os error 2)");
  // The folder itself is within the scope, so the call gets as far as the file system and reports
  // EISDIR, number 21.
  r = read(home / "Documents");
  EXPECT_EQ(r.error, "failed to read " + (home / "Documents").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(fs_call("read_file", json::object()).error,
            "invalid args `path` for command `read_file`: missing required key path");
  // An unknown base number is an error of its own; it does not fall back to the data folder, as
  // leaving `baseDir` out does.
  EXPECT_EQ(fs_call("read_file", {{"path", "x"}, {"options", {{"baseDir", 99}}}}).error, "unknown base directory 99");
}

// The arguments are kept as JSON text, so a case can carry wrong types and leave out keys just as
// a page might send them.
struct BadArgsCase {
  const char* command;
  const char* args;  // "$H" stands for the home folder
  const char* error;
};

class FsBadArguments : public FsServiceTest, public ::testing::WithParamInterface<BadArgsCase> {};

TEST_P(FsBadArguments, AreRefusedBeforeAnythingIsTouched) {
  std::string text = GetParam().args;
  // Each search starts again from the front, so the loop ends only if the home path does not
  // itself contain "$H". The path is put into the JSON text unescaped and must therefore hold no
  // quotes or backslashes.
  for (auto at = text.find("$H"); at != std::string::npos; at = text.find("$H")) text.replace(at, 2, home.string());
  const auto r = fs_call(GetParam().command, json::parse(text));
  EXPECT_EQ(r.error, GetParam().error);
  // "made" is the target of the mkdir, write and copy cases, and "Documents" is what the rename
  // and remove cases name. Together the two checks show that a refused call neither created nor
  // took away anything it named.
  EXPECT_FALSE(fs::exists(home / "made"));
  EXPECT_TRUE(fs::exists(home / "Documents"));
}

// Values are not converted to the wanted type: 1 and "yes" do not count as true, -1 is no mode,
// and 300 does not fit into a byte. The message names the exact key, with `options.` in front for
// a nested one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FsBadArguments,
    ::testing::Values(
        BadArgsCase{"mkdir", R"({"path": "$H/made", "options": {"recursive": "yes"}})",
                    "invalid args `options.recursive` for command `mkdir`: expected true or false"},
        BadArgsCase{"mkdir", R"({"path": "$H/made", "options": [1]})",
                    "invalid args `options` for command `mkdir`: expected a record"},
        BadArgsCase{"write_text_file", R"({"path": "$H/made", "data": "x", "options": {"mode": -1}})",
                    "invalid args `options.mode` for command `write_text_file`: expected a whole number, 0 or more"},
        BadArgsCase{"write_text_file", R"({"path": "$H/made", "data": "x", "options": {"append": 1}})",
                    "invalid args `options.append` for command `write_text_file`: expected true or false"},
        BadArgsCase{"write_file", R"({"path": "$H/made", "data": [1, 300]})",
                    "invalid args `data` for command `write_file`: expected bytes"},
        BadArgsCase{"rename", R"({"oldPath": "$H/Documents"})",
                    "invalid args `newPath` for command `rename`: missing required key newPath"},
        BadArgsCase{"remove", R"({"path": "$H/Documents", "options": {"recursive": 1}})",
                    "invalid args `options.recursive` for command `remove`: expected true or false"},
        BadArgsCase{"copy_file", R"({"fromPath": 1, "toPath": "$H/made"})",
                    "invalid args `fromPath` for command `copy_file`: expected a text"}));

TEST_F(FsServiceTest, MkdirRecursiveAndExisting) {
  const auto deep = home / "Documents/export/2026/notes";
  // The parents are missing, so the plain call fails. With `recursive` the whole chain is made,
  // and repeating that call succeeds, while a plain call on the finished folder reports EEXIST.
  EXPECT_FALSE(fs_call("mkdir", {{"path", deep.string()}}).ok);
  ASSERT_TRUE(fs_call("mkdir", {{"path", deep.string()}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(fs_call("mkdir", {{"path", deep.string()}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_EQ(fs_call("mkdir", {{"path", deep.string()}}).error,
            "failed to create folder " + deep.string() + ": File exists (os error 17)");
}

TEST_F(FsServiceTest, RemoveFileAndFolderTree) {
  pennova::test::write_file(app_data() / "attachments/x/y.bin", "y");
  EXPECT_FALSE(fs_call("remove", {{"path", "attachments/x"}}).ok);  // not empty
  pennova::test::write_file(app_data() / "attachments/y.bin", "y");
  EXPECT_TRUE(fs_call("remove", {{"path", "attachments/y.bin"}}).ok);
  EXPECT_FALSE(fs::exists(app_data() / "attachments/y.bin"));
  EXPECT_TRUE(fs_call("remove", {{"path", "attachments/x"}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_FALSE(fs::exists(app_data() / "attachments/x"));
}

TEST_F(FsServiceTest, CopyChecksBothPaths) {
  pennova::test::write_file(app_data() / "attachments/a.pdf", "pdf");
  // The two paths are resolved apart from each other: the source takes its own base from
  // `fromPathBaseDir`, while the target is already absolute. The next copy leaves the base out and
  // its source still counts from the data folder.
  auto r = fs_call("copy_file", {{"fromPath", "attachments/a.pdf"},
                                 {"toPath", (env.folders.user.downloads / "a.pdf").string()},
                                 {"options", {{"fromPathBaseDir", kAppData}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pennova::test::read_file(env.folders.user.downloads / "a.pdf"), "pdf");
  r = fs_call("copy_file", {{"fromPath", "attachments/a.pdf"}, {"toPath", (outside / "a.pdf").string()}});
  EXPECT_EQ(r.error, "forbidden path: " + (outside / "a.pdf").string());
  EXPECT_FALSE(fs::exists(outside / "a.pdf"));
  // This source does not exist, as the check before has shown, yet the answer is "forbidden path"
  // and not "No such file". The scope decides first, so the reply gives no hint whether a file
  // outside is there.
  r = fs_call("copy_file", {{"fromPath", (outside / "a.pdf").string()}, {"toPath", (home / "a.pdf").string()}});
  EXPECT_EQ(r.error, "forbidden path: " + (outside / "a.pdf").string());
}

TEST_F(FsServiceTest, DanglingLinkCannotCreateAFileOutside) {
  // The target does not exist, so a check that only resolves existing links would see nothing
  // wrong. A plain creating open would follow the link and make the file outside.
  fs::create_symlink(outside / "planted.txt", home / "innocent.txt");
  auto r = write(home / "innocent.txt", "x");
  EXPECT_EQ(r.error, "forbidden path: " + (home / "innocent.txt").string());
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
}

TEST_F(FsServiceTest, RemovingALinkLeavesItsTarget) {
  pennova::test::write_file(home / "Documents/real/keep.md", "k");
  fs::create_directory_symlink(home / "Documents/real", home / "Documents/alias");
  fs::create_directory_symlink(outside, home / "Documents/out");
  // `recursive` is on so that a remove which followed the link would empty the real folder and
  // lose keep.md.
  ASSERT_TRUE(
      fs_call("remove", {{"path", (home / "Documents/alias").string()}, {"options", {{"recursive", true}}}}).ok);
  // symlink_status looks at the entry itself, so a link left behind would be noticed whether or
  // not its target is still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Documents/alias")));
  EXPECT_TRUE(fs::exists(home / "Documents/real/keep.md"));
  // a link to a place outside the scope can be removed; its target stays
  pennova::test::write_file(outside / "x.txt", "x");
  ASSERT_TRUE(fs_call("remove", {{"path", (home / "Documents/out").string()}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_TRUE(fs::exists(outside / "x.txt"));
}

TEST_F(FsServiceTest, ExistsAndReadDir) {
  // b.md is written before a.md, but the listing is compared as an ordered array, so entries must
  // come back sorted by name.
  pennova::test::write_file(home / "Documents/b.md", "b");
  pennova::test::write_file(home / "Documents/a.md", "a");
  fs::create_directory(home / "Documents/dir");
  EXPECT_EQ(fs_call("exists", {{"path", (home / "Documents/a.md").string()}}).value, true);
  // A missing file within the scope is an ordinary answer, false, and not an error.
  EXPECT_EQ(fs_call("exists", {{"path", (home / "Documents/zz.md").string()}}).value, false);
  EXPECT_EQ(fs_call("read_dir", {{"path", (home / "Documents").string()}}).value,
            json::parse(R"([{"name":"a.md","isDirectory":false,"isFile":true,"isSymlink":false},
                            {"name":"b.md","isDirectory":false,"isFile":true,"isSymlink":false},
                            {"name":"dir","isDirectory":true,"isFile":false,"isSymlink":false}])"));
  EXPECT_TRUE(fs_call("rename", {{"oldPath", (home / "Documents/a.md").string()},
                                 {"newPath", (home / "Documents/c.md").string()}})
                  .ok);
  EXPECT_TRUE(fs::exists(home / "Documents/c.md"));
}

TEST_F(FsServiceTest, FolderPickAdmitsOneLevelOnly) {
  const auto pick = outside / "export";
  fs::create_directories(pick);
  EXPECT_FALSE(write(pick / "a.md", "a").ok);
  // The grant is made on the scope object the service already holds, so the same write that was
  // refused a line earlier now passes without a new service.
  scope->allow_picked(pick, PathScope::Pick::Folder);
  EXPECT_TRUE(write(pick / "a.md", "a").ok);
  // letters compare exactly: another folder on this file system
  fs::create_directories(outside / "EXPORT");
  EXPECT_EQ(write(outside / "EXPORT/a.md", "a").error, "forbidden path: " + (outside / "EXPORT/a.md").string());
  // "sub" lies directly in the picked folder, so it may be made, but a file in it is one level too
  // deep. A hidden name is refused even on the first level.
  EXPECT_TRUE(fs_call("mkdir", {{"path", (pick / "sub").string()}}).ok);
  EXPECT_EQ(write(pick / "sub/b.md", "b").error, "forbidden path: " + (pick / "sub/b.md").string());
  EXPECT_EQ(write(pick / ".hidden", "b").error, "forbidden path: " + (pick / ".hidden").string());

  // The folder need not exist when it is granted. The recursive mkdir then creates "tree", "a" and
  // "b" in one call, and files are admitted at that depth too.
  scope->allow_picked(outside / "tree", PathScope::Pick::FolderRecursive);
  EXPECT_TRUE(fs_call("mkdir", {{"path", (outside / "tree/a/b").string()}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_TRUE(write(outside / "tree/a/b/c.md", "c").ok);

  // A file grant covers exactly one name, here before the file exists; its neighbour "saved2.md"
  // stays refused although its name starts the same way.
  scope->allow_picked(outside / "saved.md", PathScope::Pick::File);
  EXPECT_TRUE(write(outside / "saved.md", "s").ok);
  EXPECT_FALSE(write(outside / "saved2.md", "s").ok);
}

// Hidden files a page must never reach, and a snapshot of everything in the
// home folder and beside it, to show that a refused call changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by relative path, so comparing two snapshots does not depend on the order in which the
  // file system lists entries. Only names and contents are compared, not modes or times.
  std::map<std::string, std::string> out;
  // By default the iterator does not descend into linked folders, so a link cannot lead the walk
  // in a circle.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), root).string();
    out[rel] = it->is_regular_file() ? pennova::test::read_file(it->path()) : std::string("<folder>");
  }
  return out;
}

// A call with one unfit path. The suffix is a C string and could not carry a NUL in its middle,
// which is why a null pointer stands for that case.
struct ControlCase {
  const char* command;
  const char* path_key;
  const char* suffix;  // appended to the home folder; none: "/\0x"
};

std::ostream& operator<<(std::ostream& os, const ControlCase& c) { return os << c.command << " " << c.path_key; }

class FsControlCharacters : public FsServiceTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(FsControlCharacters, AreRefusedBeforeAnyCheck) {
  const auto& c = GetParam();
  pennova::test::write_file(home / ".bashrc", "decoy");
  pennova::test::write_file(home / ".ssh/id_ed25519", "secret");
  pennova::test::write_file(home / "Documents/kept.md", "kept");
  const auto before = snapshot(env.root);

  // The length 3 keeps the "x" behind the NUL. Built as a C string the suffix would be just "/",
  // and the path would hold no control character.
  const std::string bad = home.string() + (c.suffix ? std::string(c.suffix) : std::string("/\0x", 3));
  // With `recursive` on, a remove that read the path only up to the NUL would take the whole home
  // folder, and the snapshot would show it.
  json args = {{"options", {{"recursive", true}}}};
  args[c.path_key] = bad;
  // Commands with two paths get a valid second one, so the error can only come from the path under
  // test and not from a missing key.
  if (std::string(c.path_key) == "fromPath") args["toPath"] = (home / "Documents/copy.md").string();
  if (std::string(c.path_key) == "toPath") args["fromPath"] = (home / "Documents/kept.md").string();
  if (std::string(c.path_key) == "oldPath") args["newPath"] = (home / "Documents/moved").string();
  auto r = fs_call(c.command, args, std::string("x"));
  EXPECT_EQ(r.error, std::string("invalid args `") + c.path_key + "`: the path holds a control character");
  EXPECT_EQ(snapshot(env.root), before);
}

// "\0x" after the home folder: the text up to the NUL names the home folder.
INSTANTIATE_TEST_SUITE_P(
    Calls, FsControlCharacters,
    ::testing::Values(ControlCase{"remove", "path", nullptr}, ControlCase{"read_dir", "path", nullptr},
                      ControlCase{"read_file", "path", "/.bashrc\n"}, ControlCase{"write_file", "path", "/\ta.md"},
                      ControlCase{"mkdir", "path", "/Documents/\x7f"}, ControlCase{"exists", "path", nullptr},
                      ControlCase{"copy_file", "fromPath", nullptr}, ControlCase{"copy_file", "toPath", nullptr},
                      ControlCase{"rename", "oldPath", nullptr}));

TEST_F(FsServiceTest, ANulInThePathCannotRemoveTheHomeFolder) {
  pennova::test::write_file(home / ".profile", "decoy");
  const auto before = snapshot(env.root);
  // The same path as in the cases above, but here the wording of the error does not matter:
  // whatever the reason given, the call must fail and leave the home folder as it was.
  auto r = fs_call("remove", {{"path", home.string() + std::string("/\0x", 3)}, {"options", {{"recursive", true}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(snapshot(env.root), before);
}

TEST_F(FsServiceTest, WrittenFilesKeepPermissionBitsOnly) {
  // The first number is the mode asked for, the second what remains before the mask. 06777 loses
  // its setuid and setgid bits and 01755 its sticky bit; under a mask of 022, 0777 then becomes
  // 0755.
  const std::pair<unsigned, unsigned> cases[] = {{06777, 0777}, {01755, 0755}, {0600, 0600}};
  for (const auto& [asked, kept] : cases) {
    // Each case has its own file, so each is newly created and cannot keep the mode of an earlier
    // one. The number in the name is decimal: 06777 gives "mode-3583".
    const auto file = home / ("mode-" + std::to_string(asked));
    ASSERT_TRUE(write(file, "x", {{"mode", asked}}).ok);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u) << std::oct << asked;
    EXPECT_EQ(st.st_mode & 0777, kept & ~current_umask()) << std::oct << asked;
  }
}

// lstat reports on the entry itself and not on a link's target. The result includes the setuid,
// setgid and sticky bits, so comparing it with a plain mode also shows that none of them is set.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The host runs under the private mask; what it makes outside the data
// folder (an export, a saved copy) follows the mask the user started it with,
// what it makes inside stays the user's alone.
class FsUserUmask : public ::testing::TestWithParam<unsigned> {
 protected:
  // The fixture's members are built before this runs, so the fake home is still made under the
  // outer mask; from here on the private one applies, also to files the tests create themselves.
  // The mask belongs to the whole process, so TearDown has to put it back for the tests that
  // follow.
  void SetUp() override { saved_ = ::umask(kPrivateUmask); }
  void TearDown() override { ::umask(saved_); }
  Response call(const std::string& command, const fs::path& path, json options = json::object()) {
    return call_service(service, command, {{"path", path.string()}, {"options", std::move(options)}}, "x");
  }
  // The bits an ordinary new file should have, worked out from the user's mask: 022 gives 0644 for
  // files and 0755 for folders, 077 gives 0600 and 0700.
  unsigned file_mode() const { return 0666 & ~GetParam(); }
  unsigned folder_mode() const { return 0777 & ~GetParam(); }

  pennova::test::FakeHome env;
  pennova::test::TableScopes table;
  // The user's mask is handed over as a number, because by the time a call runs the process itself
  // has the private mask and could no longer tell.
  FsService service{env.folders, std::make_shared<PathScope>(), &table, GetParam()};
  fs::path docs = env.folders.user.documents;
  fs::path attachments = env.folders.user.app_data / "attachments";
  mode_t saved_ = 0;
};

TEST_P(FsUserUmask, NewFilesOutsideTheDataFolderFollowTheUsersMask) {
  ASSERT_TRUE(call("write_file", docs / "export.md").ok);
  EXPECT_EQ(mode_of(docs / "export.md"), file_mode());
  // `createNew` must yield the same mode as the ordinary write above, although it refuses names
  // that already exist.
  ASSERT_TRUE(call("write_text_file", docs / "only-new.md", {{"createNew", true}}).ok);
  EXPECT_EQ(mode_of(docs / "only-new.md"), file_mode());
  // An asked mode is narrowed by the user's mask, as open(2) would.
  ASSERT_TRUE(call("write_file", docs / "script.sh", {{"mode", 0755}}).ok);
  EXPECT_EQ(mode_of(docs / "script.sh"), 0755 & ~GetParam());
  // A copy starts from its original's bits.
  ASSERT_TRUE(call_service(service, "copy_file",
                           {{"fromPath", (docs / "export.md").string()}, {"toPath", (docs / "copy.md").string()}})
                  .ok);
  // The original already has the mask applied, so applying it again to the copy takes nothing more
  // away and both modes are equal.
  EXPECT_EQ(mode_of(docs / "copy.md"), file_mode());

  ASSERT_TRUE(call("write_file", attachments / "a.png").ok);
  // The same for all masks: even under 000, where an export gets 0666, an attachment is readable
  // by its owner alone.
  EXPECT_EQ(mode_of(attachments / "a.png"), 0600u);
}

TEST_P(FsUserUmask, NewFoldersOutsideTheDataFolderFollowTheUsersMask) {
  ASSERT_TRUE(call("mkdir", docs / "Export").ok);
  EXPECT_EQ(mode_of(docs / "Export"), folder_mode());
  ASSERT_TRUE(call("mkdir", docs / "Deep/er/est", {{"recursive", true}}).ok);
  // All levels made on the way are checked, because a mode set only on the last folder would leave
  // its new parents with the private one.
  for (const char* made : {"Deep", "Deep/er", "Deep/er/est"}) EXPECT_EQ(mode_of(docs / made), folder_mode()) << made;

  ASSERT_TRUE(call("mkdir", attachments / "2026").ok);
  EXPECT_EQ(mode_of(attachments / "2026"), 0700u);
}

TEST_P(FsUserUmask, WhatAlreadyExistedKeepsItsMode) {
  pennova::test::write_file(docs / "kept.md", "old");
  // Modes are set explicitly, since what the test itself creates falls under the private mask.
  // 0640 and 0750 match none of the modes that the three masks give to new files and folders, so
  // any change to the existing ones would show.
  fs::permissions(docs / "kept.md", fs::perms(0640), fs::perm_options::replace);
  fs::create_directories(docs / "Kept");
  fs::permissions(docs / "Kept", fs::perms(0750), fs::perm_options::replace);
  ASSERT_TRUE(call("write_file", docs / "kept.md").ok);
  // The call passes through an existing folder and creates one below it: only "new" may get a
  // fresh mode, "Kept" has to stay at 0750.
  ASSERT_TRUE(call("mkdir", docs / "Kept/new", {{"recursive", true}}).ok);
  EXPECT_EQ(mode_of(docs / "kept.md"), 0640u);
  EXPECT_EQ(mode_of(docs / "Kept"), 0750u);
  EXPECT_EQ(mode_of(docs / "Kept/new"), folder_mode());
}

INSTANTIATE_TEST_SUITE_P(Masks, FsUserUmask, ::testing::Values(022u, 077u, 000u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           // Turns the mask back into octal digits for the test name: 022 is 18,
                           // and 18 / 8 and 18 % 8 are both 2, which gives "umask_022". Two digits
                           // suffice for masks up to 077, and GoogleTest accepts only letters,
                           // digits and underscores here.
                           return "umask_0" + std::to_string(info.param / 8) + std::to_string(info.param % 8);
                         });

TEST_F(FsServiceTest, ALinkToTheWorkingFolderIsNamedAsGiven) {
  // On Linux this link leads to the working folder of whichever process follows it, so resolving
  // it would bring a path of the host into play.
  fs::create_directory_symlink("/proc/self/cwd", home / "Documents/here");
  const std::string given = (home / "Documents/here/secret.txt").string();
  auto r = read(given);
  EXPECT_EQ(r.error, "forbidden path: " + given);
  // The resolved location must not leak into the message, as it would tell the page where the host
  // is running.
  EXPECT_EQ(r.error.find(fs::current_path().string() + "/secret"), std::string::npos);
}

TEST_F(FsServiceTest, AFifoIsRefusedWithoutBlockingTheWorker) {
  // A plain open of a pipe for reading waits until someone opens it for writing. Nobody does here,
  // so a service that waited would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  const auto path = (home / "pipe").string();
  EXPECT_EQ(read(path).error, "failed to read " + path + ": Invalid argument (os error 22)");
  EXPECT_EQ(fs_call("read_text_file", {{"path", path}}).error,
            "failed to read " + path + ": Invalid argument (os error 22)");
  // No reader on the other end: a write fails at once instead of waiting.
  EXPECT_FALSE(write(path, "x").ok);
  EXPECT_FALSE(fs_call("copy_file", {{"fromPath", path}, {"toPath", (home / "copy").string()}}).ok);
  // The worker is free for the next call.
  ASSERT_TRUE(write(home / "after.txt", "ok").ok);
  EXPECT_EQ(*read(home / "after.txt").bytes, "ok");
}

TEST_F(FsServiceTest, ReadDirReportsLinksWithoutFollowingThem) {
  pennova::test::write_file(home / "Documents/a.md", "a");
  // The link points to a folder, yet its entry has isDirectory and isFile both false: the listing
  // describes the link, not what lies behind it.
  fs::create_directory_symlink(outside, home / "Documents/out");
  EXPECT_EQ(fs_call("read_dir", {{"path", (home / "Documents").string()}}).value,
            json::parse(R"([{"name":"a.md","isDirectory":false,"isFile":true,"isSymlink":false},
                            {"name":"out","isDirectory":false,"isFile":false,"isSymlink":true}])"));
}

// Attachment paths arrive in records synced from other devices. Of the data
// folder only `attachments` and the files directly in it are reached, in any
// spelling and through any link; everything else there stays untouched.
struct DataFolderCase {
  const char* what;
  const char* command;
  // A std::string and not a C string, because one case holds a NUL in the middle that has to
  // survive.
  std::string path;  // relative to the data folder; "@" at the start: the data folder as an absolute path
  bool admitted;
};

std::ostream& operator<<(std::ostream& os, const DataFolderCase& c) { return os << c.what; }

class FsDataFolder : public FsServiceTest, public ::testing::WithParamInterface<DataFolderCase> {};

// Each case runs in a data folder that holds a database, one attachment, a subfolder and links to
// a file outside, to the database and to a folder outside. The database and the outside file are
// compared at the end for admitted calls as well, so a permitted call may not change them either.
TEST_P(FsDataFolder, ReachesOnlyTheAttachments) {
  const auto& c = GetParam();
  pennova::test::write_file(app_data() / "notes.db", "database");
  pennova::test::write_file(app_data() / "attachments/kept.png", "png");
  pennova::test::write_file(outside / "x.txt", "outside");
  fs::create_directory(app_data() / "attachments/sub");
  fs::create_symlink(outside / "x.txt", app_data() / "attachments/out-link");
  fs::create_symlink(app_data() / "notes.db", app_data() / "attachments/db-link");
  fs::create_directory_symlink(outside, app_data() / "attachments/dir-out");
  // Taken after the preparation and before the call, so any difference found later comes from the
  // call.
  const auto before = snapshot(env.root);

  // Searching backwards from position 0 can only match at the start, so this tests for a leading
  // "@" without scanning the rest.
  const bool absolute = c.path.rfind('@', 0) == 0;
  // "@/notes.db" becomes the data folder followed by "/notes.db", and "@" alone the data folder
  // itself. Other paths stay relative and get the data folder as their base below.
  const std::string path = absolute ? app_data().string() + c.path.substr(1) : c.path;
  json options = {{"recursive", true}};
  if (!absolute) options["baseDir"] = kAppData;
  auto r = fs_call(c.command, {{"path", path}, {"options", options}}, std::string("new bytes"));
  if (c.admitted) {
    EXPECT_TRUE(r.ok) << r.error;
  } else {
    ASSERT_FALSE(r.ok);
    // A path with a NUL is turned away as a bad argument before the scope is asked, hence the
    // different message. The search covers the whole string, including what follows the NUL.
    const bool control = path.find('\0') != std::string::npos;
    EXPECT_EQ(r.error, control ? "invalid args `path`: the path holds a control character" : "forbidden path: " + path);
    EXPECT_EQ(snapshot(env.root), before);
  }
  EXPECT_EQ(pennova::test::read_file(app_data() / "notes.db"), "database");
  EXPECT_EQ(pennova::test::read_file(outside / "x.txt"), "outside");
}

// In the NUL case the length 33 is made up of 17 characters for "attachments/a.png", the NUL and
// 15 for the rest. Cut at the NUL the path would name a permitted attachment; read in full it
// climbs to the database. Links are told apart by the command: removing one touches only the link
// and is admitted, while reading or writing through it reaches the target and is refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, FsDataFolder,
    ::testing::Values(
        DataFolderCase{"a new attachment", "write_file", "attachments/new.png", true},
        DataFolderCase{"an attachment read back", "read_file", "attachments/kept.png", true},
        DataFolderCase{"the attachments folder made", "mkdir", "attachments", true},
        DataFolderCase{"the attachments folder listed", "read_dir", "attachments/", true},
        DataFolderCase{"a link in the attachments folder removed, not its target", "remove", "attachments/out-link",
                       true},
        DataFolderCase{"an attachment by its absolute path", "read_file", "@/attachments/kept.png", true},
        DataFolderCase{"the database", "read_file", "notes.db", false},
        DataFolderCase{"the database by its absolute path", "read_file", "@/notes.db", false},
        DataFolderCase{"the data folder itself", "read_dir", ".", false},
        DataFolderCase{"the data folder removed by its absolute path", "remove", "@", false},
        DataFolderCase{"back out of the attachments folder", "write_file", "attachments/../notes.db", false},
        DataFolderCase{"a new file beside the attachments folder", "write_file", "attachments/../x", false},
        DataFolderCase{"up and into the data folder again", "read_file", "../co.kavri.pennova/notes.db", false},
        DataFolderCase{"up and out of the home folder", "read_file", "../../../../../outside/x.txt", false},
        DataFolderCase{"a file in a subfolder", "write_file", "attachments/sub/a.png", false},
        DataFolderCase{"the attachments folder removed through its parent", "remove", "attachments/..", false},
        DataFolderCase{"a hidden name", "write_file", "attachments/.hidden", false},
        DataFolderCase{"a NUL that would cut the path short", "write_file",
                       std::string("attachments/a.png\0/../../notes.db", 33), false},
        DataFolderCase{"an absolute path given with the data folder as base", "read_file",
                       "@/../../../../outside/x.txt", false},
        DataFolderCase{"a link to a file outside", "read_file", "attachments/out-link", false},
        DataFolderCase{"a link to the database", "read_file", "attachments/db-link", false},
        DataFolderCase{"a write through a link to the database", "write_file", "attachments/db-link", false},
        DataFolderCase{"a file behind a folder link", "read_file", "attachments/dir-out/x.txt", false},
        DataFolderCase{"a new file behind a folder link", "write_file", "attachments/dir-out/new.txt", false}));

TEST_F(FsServiceTest, CopyAndRenameHoldBothPathsToTheAttachments) {
  pennova::test::write_file(app_data() / "notes.db", "database");
  pennova::test::write_file(app_data() / "attachments/a.png", "png");
  const auto downloads = (env.folders.user.downloads / "copy").string();
  // Here the source is the forbidden side and the target in the downloads folder would be fine;
  // the rename below has it the other way round. Either path alone must be enough to stop the
  // call, and the message names the one at fault as it was given.
  auto r = fs_call("copy_file",
                   {{"fromPath", "notes.db"}, {"toPath", downloads}, {"options", {{"fromPathBaseDir", kAppData}}}});
  EXPECT_EQ(r.error, "forbidden path: notes.db");
  r = fs_call("rename", {{"oldPath", "attachments/a.png"}, {"newPath", "attachments/../notes.db"}});
  EXPECT_EQ(r.error, "forbidden path: attachments/../notes.db");
  EXPECT_EQ(pennova::test::read_file(app_data() / "notes.db"), "database");
  // The refusal must come before the target is opened, or an empty file would be left in the
  // downloads folder.
  EXPECT_FALSE(fs::exists(downloads));
  // A rename with both ends in the attachments folder passes, so the refusals above come from the
  // paths and not from the command.
  ASSERT_TRUE(fs_call("rename", {{"oldPath", "attachments/a.png"}, {"newPath", "attachments/b.png"}}).ok);
  EXPECT_EQ(pennova::test::read_file(app_data() / "attachments/b.png"), "png");
}

// A data folder that is not hidden (XDG_DATA_HOME=~/data) lies within the grant
// of the home folder; still only its attachments are reached.
TEST(FsDataFolderInTheHomeGrant, ReachesOnlyTheAttachments) {
  pennova::test::FakeHome env;
  pennova::test::TableScopes table;
  // The data folder is put below the visible "data" folder of the home folder, so the rule against
  // hidden names no longer covers it and its own rule has to keep the database out of reach.
  UserFolders user{env.home / "data/co.kavri.pennova", env.home, env.home / "Desktop", env.home / "Documents",
                   env.home / "Downloads"};
  fs::create_directories(user.app_data / "attachments");
  pennova::test::write_file(user.app_data / "notes.db", "database");
  pennova::test::write_file(env.home / "note.txt", "note");
  FsService service{SystemFolders::from_environment(user, "co.kavri.pennova"), std::make_shared<PathScope>(), &table,
                    current_umask()};
  auto call = [&](const std::string& command, const std::string& path, json options, std::string body = "x") {
    return call_service(service, command, {{"path", path}, {"options", options}}, body);
  };
  constexpr int kHome = 21;
  const std::string db = (user.app_data / "notes.db").string();
  EXPECT_EQ(call("read_file", db, json::object()).error, "forbidden path: " + db);
  EXPECT_EQ(call("write_file", db, json::object()).error, "forbidden path: " + db);
  // The same database as before, now named relative to the home folder; the choice of base must
  // not open another way to it.
  EXPECT_FALSE(call("read_file", "data/co.kavri.pennova/notes.db", {{"baseDir", kHome}}).ok);
  // "data" is not the data folder but its parent. Removing it recursively would take the database
  // along, so a folder that contains the data folder has to be refused too.
  EXPECT_FALSE(call("remove", "data", {{"baseDir", kHome}, {"recursive", true}}).ok);
  EXPECT_EQ(pennova::test::read_file(user.app_data / "notes.db"), "database");
  // The other side of the rule: attachments stay writable and a file directly in the home folder
  // stays readable, so the refusals do not come from shutting out the home folder as a whole.
  EXPECT_TRUE(call("write_file", (user.app_data / "attachments/a.png").string(), json::object()).ok);
  EXPECT_TRUE(call("read_file", (env.home / "note.txt").string(), json::object()).ok);
}

TEST(FsServiceCommands, OffersTheFileCommands) {
  pennova::test::FakeHome env;
  // A null table is accepted and grants nothing. The read below names a file directly in the home
  // folder, a place that the other tests reach with a table, and is still answered with "forbidden
  // path".
  FsService service(env.folders, std::make_shared<PathScope>(), nullptr, current_umask());
  for (const char* c : {"mkdir", "write_file", "write_text_file", "copy_file", "read_file", "remove"})
    EXPECT_TRUE(service.has_command(c)) << c;
  EXPECT_FALSE(service.has_command("watch"));
  // without a permission table nothing is admitted
  auto r = call_service(service, "read_file", {{"path", (env.home / "x").string()}});
  EXPECT_EQ(r.error, "forbidden path: " + (env.home / "x").string());
}

}  // namespace fs_service_test
