/*
 * Checks how a notes database is judged before it is opened, how it is moved aside, and how
 * SqlService backs it up or opens it read-only. NotesFile builds real SQLite files; the tests then
 * copy, overwrite or protect them in a temporary folder and compare the verdict of
 * inspect_database with the bytes left on disk. Many cases depend on a connection staying open
 * while its files are copied, because closing the last one empties and removes the write-ahead
 * log. The service tests go through preload, which runs the migrations.
 */
#include "shell/core/database_guard.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "lib/migrations.hpp"
#include "services_support.hpp"
#include "shell/core/sql_migrations.hpp"
#include "shell/core/sql_service.hpp"

namespace database_guard_test {

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;
using pennova::test::read_file;
using pennova::test::write_file;
using Verdict = DatabaseInspection::Verdict;

const std::string kUrl(pennova::kNotesDatabaseUrl);

// A notes database made the way the program makes one, kept open so that its
// write-ahead log stays as it is until `close`.
class NotesFile {
 public:
  NotesFile(const fs::path& file, std::int64_t up_to = 1000, int page_size = 4096) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    // The order matters: SQLite cannot change the page size once the database is in WAL mode. With
    // automatic checkpoints off, changes stay in the log until checkpoint or close moves them, so
    // a test decides what is in the file and what is only in the log.
    exec("PRAGMA page_size = " + std::to_string(page_size) +
         "; PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; PRAGMA foreign_keys = ON;");
    std::vector<Migration> list;
    for (const auto& m : pennova::notes_database_migrations())
      if (m.version <= up_to) list.push_back(m);
    if (auto outcome = apply_migrations(db_, list); outcome.error) throw std::runtime_error(*outcome.error);
  }
  ~NotesFile() { close(); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // The text is copied before sqlite3_free releases the buffer that SQLite allocated for it.
      std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(text + " in " + sql);
    }
  }
  void add_note(const std::string& id, const std::string& title) {
    exec("INSERT INTO notes (id, title, created_at, updated_at) VALUES ('" + id + "', '" + title + "', 'x', 'x')");
  }
  // Everything into the file itself; the log is emptied.
  void checkpoint() { exec("PRAGMA wal_checkpoint(TRUNCATE)"); }
  void close() {
    if (db_) sqlite3_close_v2(db_);
    // Cleared so that the destructor does nothing after an explicit close.
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string single_value(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // Opened read-only so that a missing file is not created by looking at it. SQLite still reads a
  // log lying beside the file, so the answer includes changes not yet checkpointed.
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<error>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    out = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)
              ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
              : "<none>";
  } else {
    out = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to be comparable with a list.
  std::sort(names.begin(), names.end());
  return names;
}

class DatabaseGuard : public ::testing::Test {
 protected:
  pennova::test::TempDir tmp;
  fs::path file() const { return tmp.path() / "notes.db"; }
  fs::path other(const std::string& name) const { return tmp.path() / "elsewhere" / name; }

  // This device's notes database, every change in the file itself, its
  // migrations recorded at a moment of its own.
  void make_own_database() {
    NotesFile own(file());
    own.add_note("n1", "Shopping list");
    own.exec("UPDATE _pennova_migrations SET applied_at = '2025-03-01T10:00:00.000Z'");
    // Comes last so that the new timestamp reaches the file as well. When the connection then
    // closes, its log is removed, leaving the name free for a log copied in from elsewhere;
    // copy_file fails if the target exists.
    own.checkpoint();
  }
};

// Which write-ahead log lies beside notes.db when the program starts.
struct LogCase {
  std::string name;
  Verdict verdict;
  std::string reason;  // a part of the reason given
};

class DatabaseGuardLogs : public DatabaseGuard, public ::testing::WithParamInterface<LogCase> {};

TEST_P(DatabaseGuardLogs, AreTakenOnlyWhenTheyBelongToTheFile) {
  const LogCase& c = GetParam();
  fs::create_directories(other(""));
  if (c.name == "own") {
    // A crash image: the file and a log of changes not yet in it.
    NotesFile own(other("notes.db"));
    own.add_note("n1", "Shopping list");
    own.checkpoint();
    // Written after the checkpoint, so this note exists only in the log. Finding it later proves
    // that the log was used.
    own.add_note("n2", "Typed just before the crash");
    fs::copy_file(other("notes.db"), file());
    fs::copy_file(other("notes.db-wal"), tmp.path() / "notes.db-wal");
  } else {
    make_own_database();
    // A fresh database elsewhere, its whole content still in its log.
    NotesFile foreign(other("notes.db"), 1000, c.name == "other page size" ? 8192 : 4096);
    if (c.name == "a note of another database") foreign.add_note("x1", "Not ours");
    // Copied while the foreign connection is still open; once it closed there would be no log left
    // to copy.
    fs::copy_file(other("notes.db-wal"), tmp.path() / "notes.db-wal");
  }
  // Both files are read before the inspection and compared straight after it, ahead of
  // single_value, whose own connection may touch the files beside the database.
  const std::string before = read_file(file());
  const std::string log_before = read_file(tmp.path() / "notes.db-wal");

  const DatabaseInspection seen = inspect_database(file());
  EXPECT_EQ(seen.verdict, c.verdict) << seen.reason;
  EXPECT_NE(seen.reason.find(c.reason), std::string::npos) << seen.reason;
  // Looking changes neither file.
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(read_file(tmp.path() / "notes.db-wal"), log_before);
  if (c.verdict == Verdict::fine) {
    EXPECT_EQ(single_value(file(), "SELECT group_concat(title, '|') FROM notes ORDER BY id"),
              "Shopping list|Typed just before the crash");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseGuardLogs,
    ::testing::Values(LogCase{"own", Verdict::fine, ""},
                      LogCase{"a fresh database's", Verdict::damaged, "notes.db-wal belongs to another database"},
                      LogCase{"a note of another database", Verdict::damaged, "belongs to another database"},
                      LogCase{"other page size", Verdict::damaged, "its page size is 8192 bytes"}),
    [](const auto& info) {
      std::string n;
      // Test names may hold only letters, digits and underscores, so "other page size" becomes
      // "other_page_size".
      for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(DatabaseGuard, AStaleLogIndexIsNotedAndTheNotesStay) {
  fs::create_directories(other(""));
  {
    NotesFile own(other("notes.db"));
    own.add_note("n1", "Shopping list");
    // No checkpoint has run, so the note is still in the log and the file alone would not show it.
    fs::copy_file(other("notes.db"), file());
    fs::copy_file(other("notes.db-wal"), tmp.path() / "notes.db-wal");
  }
  {
    NotesFile foreign(tmp.path() / "elsewhere" / "b.db");
    foreign.add_note("x1", "Not ours");
    // The -shm file exists while a WAL connection is open. This one was built for the log of b.db,
    // so its entries do not fit the log copied above; the log itself is sound, which is why the
    // verdict stays fine.
    fs::copy_file(other("b.db-shm"), tmp.path() / "notes.db-shm");
  }
  const DatabaseInspection seen = inspect_database(file());
  EXPECT_EQ(seen.verdict, Verdict::fine) << seen.reason;
  ASSERT_EQ(seen.notes.size(), 1u);
  EXPECT_NE(seen.notes[0].find("notes.db-shm indexes another write-ahead log"), std::string::npos) << seen.notes[0];
  EXPECT_EQ(single_value(file(), "SELECT title FROM notes"), "Shopping list");
}

TEST_F(DatabaseGuard, RandomBytesInTheMiddleOfTheFileAreFound) {
  {
    NotesFile own(file());
    // 60 titles of 900 bytes make 54000 bytes, more than 13 pages of 4096, so the middle of the
    // file is well filled.
    for (int i = 0; i < 60; ++i) own.add_note("n" + std::to_string(i), std::string(900, 'a' + i % 26));
    own.checkpoint();
  }
  // The file must be sound first, or the later verdict would say nothing about the overwritten
  // bytes.
  ASSERT_EQ(inspect_database(file()).verdict, Verdict::fine);
  // 512 random bytes at the start of a page in the middle of the file.
  std::string bytes = read_file(file());
  const std::size_t pages = bytes.size() / 4096;
  std::mt19937 random(7);
  // Dividing before multiplying lands on a page boundary: with 21 pages the damage starts at byte
  // 10 * 4096 = 40960. The fixed seed gives the same bytes on every run.
  for (std::size_t i = 0; i < 512; ++i) bytes[(pages / 2) * 4096 + i] = static_cast<char>(random());
  write_file(file(), bytes);

  const DatabaseInspection seen = inspect_database(file());
  EXPECT_EQ(seen.verdict, Verdict::damaged);
  EXPECT_NE(seen.reason.find("notes.db"), std::string::npos) << seen.reason;
  EXPECT_EQ(read_file(file()), bytes);
  // The inspection must leave no log or index of its own behind.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"notes.db"});
}

TEST_F(DatabaseGuard, AFileThatIsNoDatabaseIsLeftToTheOpenAndNothingIsMadeBesideIt) {
  const std::string garbage(8192, 'Z');
  write_file(file(), garbage);
  const DatabaseInspection seen = inspect_database(file());
  // A verdict apart from damaged: the inspection could not open the file at all, and the reason is
  // SQLite's own message.
  EXPECT_EQ(seen.verdict, Verdict::unopened);
  EXPECT_EQ(seen.reason, "file is not a database");
  EXPECT_EQ(read_file(file()), garbage);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"notes.db"});
}

TEST_F(DatabaseGuard, AMissingFileIsFineUnlessALogWaitsForIt) {
  EXPECT_EQ(inspect_database(file()).verdict, Verdict::fine);
  fs::create_directories(other(""));
  // Only the log is copied, so notes.db itself is still missing. The log then holds data with no
  // file to belong to, which must not pass as a new, empty start.
  NotesFile foreign(other("notes.db"));
  fs::copy_file(other("notes.db-wal"), tmp.path() / "notes.db-wal");
  EXPECT_EQ(inspect_database(file()).verdict, Verdict::damaged);
}

TEST_F(DatabaseGuard, MovingAsideRenamesEveryFileWithItsStampAndDeletesNothing) {
  write_file(file(), "main");
  write_file(tmp.path() / "notes.db-wal", "log");
  write_file(tmp.path() / "notes.db-shm", "index");
  auto moved = move_database_aside(file(), "20261218T014500Z");
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_EQ(moved->size(), 3u);
  // The database itself comes first in the answer. In the sorted listing below it comes last,
  // since '-' sorts before '.'.
  EXPECT_EQ((*moved)[0].to, tmp.path() / "notes.db.damaged-20261218T014500Z");
  EXPECT_EQ(names_in(tmp.path()),
            (std::vector<std::string>{"notes.db-shm.damaged-20261218T014500Z", "notes.db-wal.damaged-20261218T014500Z",
                                      "notes.db.damaged-20261218T014500Z"}));
  EXPECT_EQ(read_file(tmp.path() / "notes.db-wal.damaged-20261218T014500Z"), "log");
  // A second move with the same stamp would go over them: refused.
  write_file(file(), "again");
  // Only notes.db exists this time, and its target name is taken. The refusal has to leave both
  // the earlier copy and the new file as they are.
  EXPECT_FALSE(move_database_aside(file(), "20261218T014500Z"));
  EXPECT_EQ(read_file(tmp.path() / "notes.db.damaged-20261218T014500Z"), "main");
  EXPECT_EQ(read_file(file()), "again");
}

class DatabaseGuardService : public DatabaseGuard {
 protected:
  // Each call makes a new service over the same folder, which stands for another start of the
  // program.
  std::unique_ptr<SqlService> service() {
    return std::make_unique<SqlService>(
        tmp.path(), std::map<std::string, std::vector<Migration>>{{kUrl, pennova::notes_database_migrations()}});
  }
  static Response run(SqlService& sql, const std::string& command, const std::string& query) {
    return call_service(sql, command, {{"db", kUrl}, {"query", query}, {"values", json::array()}});
  }
};

TEST_F(DatabaseGuardService, ABackupIsTakenBeforeTheSchemaChangesAndOnlyTheNewestStay) {
  {
    NotesFile old(file(), 7);
    old.add_note("n1", "Kept");
  }
  // These hold plain text, not databases: only their names matter for which backups are kept.
  for (const char* stamp : {"20240101T000000Z", "20240201T000000Z", "20240301T000000Z"})
    write_file(tmp.path() / ("notes.db.backup-" + std::string(stamp) + "-v5"), "older");

  auto sql = service();
  ASSERT_TRUE(sql->preload(kUrl));
  const auto backups = database_backups(file());
  // Three older backups and the new one make four; the one of January is dropped. The list runs
  // from oldest to newest, so February is now first and the new copy last.
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0].filename(), "notes.db.backup-20240201T000000Z-v5");
  const fs::path taken = backups.back();
  // The suffix is the version before the migration, not the one it leads to.
  EXPECT_TRUE(taken.filename().string().ends_with("-v7")) << taken;
  // The copy is the database as it was: version 7, the note in it.
  EXPECT_EQ(single_value(taken, "SELECT max(version) FROM _pennova_migrations"), "7");
  EXPECT_EQ(single_value(taken, "SELECT title FROM notes"), "Kept");
  EXPECT_EQ(single_value(taken, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(fs::status(taken).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(single_value(file(), "SELECT max(version) FROM _pennova_migrations"),
            std::to_string(pennova::notes_database_migrations().back().version));

  // A later start with nothing to migrate, and a new database, take none.
  sql.reset();
  ASSERT_TRUE(service()->preload(kUrl));
  EXPECT_EQ(database_backups(file()).size(), 3u);
  fs::remove(file());
  ASSERT_TRUE(service()->preload(kUrl));
  EXPECT_EQ(database_backups(file()).size(), 3u);
}

TEST_F(DatabaseGuardService, AReadOnlyFileOpensReadOnlyAndStaysAsItWas) {
  {
    auto sql = service();
    ASSERT_TRUE(sql->preload(kUrl));
    ASSERT_TRUE(
        run(*sql, "execute", "INSERT INTO notes (id, title, created_at, updated_at) VALUES ('n1', 'Kept', 'x', 'x')")
            .ok);
  }
  fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  const std::string before = read_file(file());
  // The schema is already current, so nothing has to be written and the file can still be opened;
  // the next test covers the opposite case.
  EXPECT_EQ(inspect_database(file()).verdict, Verdict::read_only);

  auto sql = service();
  ASSERT_TRUE(sql->preload(kUrl));
  // The page can tell, and reads what is there.
  EXPECT_EQ(run(*sql, "select", "PRAGMA query_only").value, json::parse(R"([{"query_only":1}])"));
  EXPECT_EQ(run(*sql, "select", "SELECT title FROM notes").value, json::parse(R"([{"title":"Kept"}])"));
  const Response write = run(*sql, "execute", "UPDATE notes SET title = 'Changed'");
  EXPECT_FALSE(write.ok);
  // The service is released before comparing, so that a write made on closing would be noticed
  // too.
  sql.reset();
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(DatabaseGuardService, AReadOnlyFileThatNeedsAnUpdateIsNotOpened) {
  { NotesFile old(file(), 7); }
  fs::permissions(file(), fs::perms::owner_read, fs::perm_options::replace);
  const std::string before = read_file(file());
  // Version 7 needs migrating, which a read-only file cannot take, so preload fails instead of
  // opening an old schema. No backup is made either, as nothing was going to change.
  auto opened = service()->preload(kUrl);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("notes.db may not be written"), std::string::npos) << opened.error();
  EXPECT_EQ(read_file(file()), before);
  EXPECT_TRUE(database_backups(file()).empty());
}

}  // namespace database_guard_test
