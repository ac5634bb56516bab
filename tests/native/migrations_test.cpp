/*
 * Runs the schema migrations of the notes database against real SQLite files and inspects the
 * result with plain SQL. Database wraps one connection and returns all values as text, so
 * expectations are lists of strings. The tests cover a fresh start, a repeated start, upgrades
 * from older versions that already hold rows, the constraints of the final schema, and failures.
 * An upgrade is staged by applying a shortened list from up_to(), inserting rows in the old schema
 * and then applying the full list on the same connection.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>

#include "lib/migrations.hpp"
#include "services_support.hpp"
#include "shell/core/sql_migrations.hpp"

namespace migrations_test {

namespace fs = std::filesystem;
using pennova::shell::applied_migration_versions;
using pennova::shell::apply_migrations;
using pennova::shell::Migration;

// A real database file, opened the way the SQL service opens it.
class Database {
 public:
  // Creates the file if it does not exist yet.
  explicit Database(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
  }
  ~Database() { sqlite3_close_v2(db_); }
  // Lends the connection to the migration code; this object still closes it.
  sqlite3* handle() const { return db_; }

  // Runs statements; answers the engine's error text, or "" on success.
  std::string exec(const std::string& sql) {
    char* message = nullptr;
    // Runs the statements one after another and stops at the first that fails. Statements before
    // it keep their effect unless the SQL opened a transaction.
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    std::string text = message ? message : "";
    // SQLite allocated the message, so it has to be released by SQLite too; a null pointer is fine
    // here. The text was copied on the line above.
    sqlite3_free(message);
    return rc == SQLITE_OK ? "" : text;
  }

  // Reads the whole result as text: numbers arrive as digits and SQL NULL as "<null>", which keeps
  // NULL apart from an empty string.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        auto* text = sqlite3_column_text(stmt, c);
        // The pointer belongs to the statement and is valid only until the next step, so the text
        // is copied at once.
        row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string value(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "<none>" : r.front().front();
  }

  // Takes just the first column of each row, so the order of the query's select list matters.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& r : rows(sql)) out.push_back(r.front());
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Copies the list up to and including the given version, which stands for an older release and
// leaves the shared list untouched when a test alters a script.
std::vector<Migration> up_to(std::int64_t last) {
  std::vector<Migration> out;
  for (const auto& m : pennova::notes_database_migrations())
    if (m.version <= last) out.push_back(m);
  return out;
}

// Both ends are included: range(10, 13) gives 10, 11, 12, 13.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (auto v = first; v <= last; ++v) out.push_back(v);
  return out;
}

class Migrations : public ::testing::Test {
 protected:
  // A fresh directory for each test, so no database carries over. Database objects are locals of
  // the test body and therefore close before this member is destroyed.
  pennova::test::TempDir tmp;
  fs::path file() const { return tmp.path() / "notes.db"; }
};

// Pins the published history: versions count up from 1 without a gap, so a new migration belongs
// at the end of this list and needs its own SQL file.
TEST_F(Migrations, ListHoldsTheThirteenVersionsInOrder) {
  const std::vector<std::string> descriptions{"create_initial_local_tables",
                                              "add_note_lock_local_settings",
                                              "create_notes_search_index",
                                              "create_auth_sessions",
                                              "remove_refresh_token_from_auth_sessions",
                                              "remove_access_token_from_auth_sessions",
                                              "create_note_attachments",
                                              "add_organization_scoped_local_data",
                                              "add_soft_delete_to_note_attachments",
                                              "add_vault_encryption_fields",
                                              "add_local_sync_infrastructure",
                                              "seed_default_note_show_toc_setting",
                                              "add_parent_folder_id"};
  const auto& list = pennova::notes_database_migrations();
  // Has to stop on a difference, because the loop indexes descriptions by positions of the other
  // list.
  ASSERT_EQ(list.size(), descriptions.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(list[i].description, descriptions[i]);
    // the embedded script is the file's text
    char name[64];
    // Version 1 gives "0001_create_initial_local_tables.sql". The longest name in the list,
    // version 5, needs 48 characters and the terminator, which fits the 64 bytes.
    std::snprintf(name, sizeof name, "%04lld_%s.sql", static_cast<long long>(list[i].version), descriptions[i].c_str());
    // A full text comparison, so an SQL file edited without renewing the embedded copy is noticed.
    EXPECT_EQ(list[i].sql, pennova::test::read_file(fs::path(PENNOVA_SOURCE_DIR) / "migrations" / name));
  }
}

TEST_F(Migrations, FreshDatabaseHasTheFullSchemaAndSeeds) {
  Database db(file());
  // The versions applied are those of this call, here all thirteen because the file is new.
  auto outcome = apply_migrations(db.handle(), pennova::notes_database_migrations());
  ASSERT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.applied, range(1, 13));

  // Leaves out SQLite's own tables, the migration record and the tables whose names start with
  // "notes_search_", but keeps notes_search itself. In LIKE an underscore matches any character,
  // so it is escaped, and C++ needs the backslash doubled.
  const auto tables = db.column(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
      " AND name NOT LIKE 'notes\\_search\\_%' ESCAPE '\\' AND name <> '_pennova_migrations' ORDER BY name");
  EXPECT_EQ(tables,
            (std::vector<std::string>{"auth_sessions", "folders", "note_attachments", "notes", "notes_search",
                                      "settings", "sync_devices", "sync_operations", "sync_state", "window_sessions"}));

  // The filter drops the indexes that SQLite makes by itself for keys and unique constraints.
  // There is no ORDER BY, so the names are compared as a set.
  const auto indexes = db.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'");
  const std::set<std::string> expected_indexes{"idx_notes_folder_id",
                                               "idx_notes_updated_at",
                                               "idx_window_sessions_kind",
                                               "idx_note_attachments_note_id",
                                               "idx_note_attachments_checksum_sha256",
                                               "idx_folders_org_updated_at",
                                               "idx_notes_org_updated_at",
                                               "idx_notes_org_folder_id",
                                               "idx_note_attachments_org_note_id",
                                               "idx_note_attachments_org_updated_at",
                                               "idx_window_sessions_org_updated_at",
                                               "idx_window_sessions_org_kind",
                                               "idx_note_attachments_org_note_deleted_at",
                                               "idx_note_attachments_org_deleted_at",
                                               "idx_notes_org_encryption_version",
                                               "idx_notes_org_deleted_at",
                                               "idx_folders_org_deleted_at",
                                               "idx_sync_operations_org_created_at",
                                               "idx_sync_operations_org_entity",
                                               "idx_folders_org_parent"};
  EXPECT_EQ(indexes.size(), 20u);
  EXPECT_EQ(std::set<std::string>(indexes.begin(), indexes.end()), expected_indexes);

  // The fourteen seeds split into the four note defaults under "__legacy__" and ten others with an
  // empty organization_id, as the next checks show.
  EXPECT_EQ(db.value("SELECT count(*) FROM settings"), "14");
  EXPECT_EQ(db.column("SELECT key FROM settings WHERE organization_id = '__legacy__' ORDER BY key"),
            (std::vector<std::string>{"page_width", "show_last_edited", "show_outline", "show_toc"}));
  EXPECT_EQ(db.value("SELECT count(*) FROM settings WHERE organization_id = '__legacy__'"
                     " AND type = 'default_note_settings'"),
            "4");
  EXPECT_EQ(db.value("SELECT count(*) FROM settings WHERE organization_id = ''"), "10");
  // Values are stored as JSON text, so a string keeps its quotation marks inside the column.
  EXPECT_EQ(db.rows("SELECT type, value FROM settings WHERE key = 'theme'"),
            (std::vector<std::vector<std::string>>{{"local_settings", "\"system\""}}));
  EXPECT_EQ(db.value("SELECT value FROM settings WHERE key = 'note_lock_per_org_vault_config_cache'"), "{}");
  // time stamps have the ISO form with milliseconds and Z
  for (const auto& stamp : db.column("SELECT updated_at FROM settings")) EXPECT_EQ(stamp.size(), 24u) << stamp;

  // Seeding is confined to settings; these tables must start empty.
  for (const char* table : {"notes", "folders", "window_sessions", "auth_sessions", "note_attachments",
                            "sync_operations", "sync_state", "sync_devices", "notes_search"})
    EXPECT_EQ(db.value(std::string("SELECT count(*) FROM ") + table), "0") << table;

  // columns in table order, later additions at the end
  EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('folders')"),
            (std::vector<std::string>{"id", "title", "metadata_json", "created_at", "updated_at", "organization_id",
                                      "deleted_at", "sync_revision", "last_synced_at", "parent_folder_id"}));
  // organization_id stands third and not at the end, because version 8 rebuilds this table instead
  // of adding a column: the id is part of the unique key together with type and key.
  EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('settings')"),
            (std::vector<std::string>{"type", "key", "organization_id", "value", "updated_at", "sync_revision",
                                      "last_synced_at"}));
  // No token column is left from the early versions; memberships_json and active_organization_id
  // came later and stand at the end.
  EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('auth_sessions')"),
            (std::vector<std::string>{"id", "expires_at", "scope", "user_id", "user_email", "user_first_name",
                                      "user_last_name", "user_name", "user_image", "created_at", "updated_at",
                                      "active_organization_id", "memberships_json"}));
  EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('notes_search')"),
            (std::vector<std::string>{"note_id", "title", "body_text"}));
}

TEST_F(Migrations, SecondStartAppliesNothingAndKeepsSeedTimes) {
  std::vector<std::vector<std::string>> before;
  {
    // The inner block closes the connection, so the second Database below behaves like a new start
    // of the program on an existing file.
    Database db(file());
    ASSERT_FALSE(apply_migrations(db.handle(), pennova::notes_database_migrations()).error);
    before = db.rows("SELECT type, key, organization_id, value, updated_at FROM settings ORDER BY type, key");
  }
  // The seed times have millisecond resolution. After this pause a script that seeded again would
  // write different times, and the comparison below would show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Database db(file());
  auto outcome = apply_migrations(db.handle(), pennova::notes_database_migrations());
  ASSERT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.applied.empty());
  EXPECT_EQ(db.rows("SELECT type, key, organization_id, value, updated_at FROM settings ORDER BY type, key"), before);
  // Reads the versions recorded in the file, not those of the last call, which applied none.
  EXPECT_EQ(applied_migration_versions(db.handle()), range(1, 13));
}

TEST_F(Migrations, DatabaseAtVersionNineGetsTenToThirteenInOrder) {
  Database db(file());
  ASSERT_EQ(apply_migrations(db.handle(), up_to(9)).applied, range(1, 9));
  // The full list is passed again; versions already recorded in the file are skipped and just the
  // remaining four run.
  auto outcome = apply_migrations(db.handle(), pennova::notes_database_migrations());
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.applied, range(10, 13));
  EXPECT_EQ(db.column("SELECT version FROM _pennova_migrations ORDER BY rowid"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}));
}

TEST_F(Migrations, VersionSevenDataBecomesLegacyData) {
  Database db(file());
  ASSERT_FALSE(apply_migrations(db.handle(), up_to(7)).error);
  // These rows use the version 7 schema, which has no organization_id yet. The folder comes before
  // its note and the note before its attachment, since foreign keys are enforced at once. The
  // changed page_width tells a kept value from a seed written afresh.
  ASSERT_EQ(
      db.exec("INSERT INTO auth_sessions (id, expires_at, user_id, user_email, created_at, updated_at)"
              " VALUES ('native_oauth', '2030-01-01T00:00:00.000Z', 'u1', 'a@b.c', 'x', 'x');"
              "INSERT INTO folders (id, title, created_at, updated_at) VALUES ('f1', 'F', 'x', 'x');"
              "INSERT INTO notes (id, title, folder_id, created_at, updated_at) VALUES ('n1', 'N', 'f1', 'x', 'x');"
              "INSERT INTO note_attachments (id, note_id, file_name, mime_type, size_bytes, relative_path,"
              " created_at, updated_at) VALUES ('a1', 'n1', 'f.png', 'image/png', 3, 'attachments/a1.png', 'x', 'x');"
              "INSERT INTO window_sessions (id, kind, created_at, updated_at) VALUES ('w1', 'main', 'x', 'x');"
              "UPDATE settings SET value = '\"narrow\"' WHERE key = 'page_width';"),
      "");
  auto outcome = apply_migrations(db.handle(), pennova::notes_database_migrations());
  ASSERT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.applied, range(8, 13));

  for (const char* table : {"notes", "folders", "note_attachments", "window_sessions"})
    EXPECT_EQ(db.value(std::string("SELECT organization_id FROM ") + table), "__legacy__") << table;
  // A single row must come back: the user's value moved to "__legacy__", with no second row
  // holding the default beside it.
  EXPECT_EQ(db.rows("SELECT organization_id, value FROM settings WHERE key = 'page_width'"),
            (std::vector<std::vector<std::string>>{{"__legacy__", "\"narrow\""}}));
  // Just the note defaults move to "__legacy__"; local settings such as the theme get an empty
  // organization_id.
  EXPECT_EQ(db.rows("SELECT organization_id FROM settings WHERE key = 'theme'"),
            (std::vector<std::vector<std::string>>{{""}}));
  // The old session gets an empty JSON list of memberships and no active organisation, while its
  // own data stays.
  EXPECT_EQ(db.rows("SELECT user_email, memberships_json, active_organization_id FROM auth_sessions"),
            (std::vector<std::vector<std::string>>{{"a@b.c", "[]", "<null>"}}));
  // The same total as in a fresh database, so the upgrade has neither lost nor doubled a setting.
  EXPECT_EQ(db.value("SELECT count(*) FROM settings"), "14");
}

TEST_F(Migrations, SessionRowLosesItsTokensButSurvives) {
  Database db(file());
  ASSERT_FALSE(apply_migrations(db.handle(), up_to(4)).error);
  // Version 4 still has both token columns. Version 5 removes the refresh token and version 6 the
  // access token, so the row passes through both changes.
  ASSERT_EQ(db.exec("INSERT INTO auth_sessions (id, access_token, refresh_token, expires_at, user_id, user_email,"
                    " user_name, created_at, updated_at) VALUES ('native_oauth', 'acc', 'ref', 'e', 'u1', 'a@b.c',"
                    " 'Ann', 'c', 'u')"),
            "");
  ASSERT_FALSE(apply_migrations(db.handle(), pennova::notes_database_migrations()).error);
  // Each text column has a different value where it matters, such as 'c' and 'u' for the two
  // times, so a copy that swapped columns would show up.
  EXPECT_EQ(db.rows("SELECT id, expires_at, user_id, user_email, user_name, created_at, updated_at FROM auth_sessions"),
            (std::vector<std::vector<std::string>>{{"native_oauth", "e", "u1", "a@b.c", "Ann", "c", "u"}}));
  // Asks the schema itself, so a token column left behind with empty content fails as well.
  EXPECT_EQ(db.value("SELECT count(*) FROM pragma_table_info('auth_sessions') WHERE name LIKE '%token%'"), "0");
}

struct Refusal {
  const char* what;
  const char* sql;
  const char* error;  // the engine's text, or "" when the statement must pass
};

// GoogleTest finds this operator through the namespace of Refusal and prints the short label for a
// case; without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const Refusal& r) { return os << r.what; }

class SchemaRules : public ::testing::TestWithParam<Refusal> {
 protected:
  pennova::test::TempDir tmp;
};

// Applies all migrations to a new file for each case, so no statement sees the effect of another.
TEST_P(SchemaRules, DatabaseDecides) {
  Database db(tmp.path() / "notes.db");
  ASSERT_FALSE(apply_migrations(db.handle(), pennova::notes_database_migrations()).error);
  // The rows that the cases lean on: a folder that is marked deleted but still present, and a note
  // without a folder.
  ASSERT_EQ(db.exec("INSERT INTO folders (id, title, created_at, updated_at, deleted_at)"
                    " VALUES ('gone', 'Old', 'x', 'x', 'x');"
                    "INSERT INTO notes (id, title, created_at, updated_at) VALUES ('n1', 'N', 'x', 'x');"),
            "");
  // Compares the whole error text, so a statement refused for a different reason than the expected
  // one fails too.
  EXPECT_EQ(db.exec(GetParam().sql), GetParam().error);
}

// A soft-deleted folder still has its row, so a note may point to it; the foreign key asks for
// existence only. The unique key spans type, key and organisation: the theme with an empty
// organisation repeats a seed and is refused, while show_toc for 'org-1' differs from the
// "__legacy__" row and passes. For a CHECK, SQLite quotes the expression as written in the schema,
// so rewording it in a migration changes the text expected here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaRules,
    ::testing::Values(
        Refusal{"note in a missing folder",
                "INSERT INTO notes (id, title, folder_id, created_at, updated_at) VALUES ('n2', 'T', 'nope', 'x', 'x')",
                "FOREIGN KEY constraint failed"},
        Refusal{"note in a soft-deleted folder",
                "INSERT INTO notes (id, title, folder_id, created_at, updated_at) VALUES ('n2', 'T', 'gone', 'x', 'x')",
                ""},
        Refusal{"folder under a missing parent",
                "INSERT INTO folders (id, title, parent_folder_id, created_at, updated_at)"
                " VALUES ('f2', 'T', 'nope', 'x', 'x')",
                "FOREIGN KEY constraint failed"},
        Refusal{"window session of a missing folder",
                "INSERT INTO window_sessions (id, kind, folder_id, created_at, updated_at)"
                " VALUES ('w', 'folder', 'nope', 'x', 'x')",
                "FOREIGN KEY constraint failed"},
        Refusal{"attachment of a missing note",
                "INSERT INTO note_attachments (id, note_id, file_name, mime_type, size_bytes, relative_path,"
                " created_at, updated_at) VALUES ('a', 'nope', 'f', 'm', 1, 'p', 'x', 'x')",
                "FOREIGN KEY constraint failed"},
        Refusal{"settings type outside the three",
                "INSERT INTO settings (type, key, value, updated_at) VALUES ('other_settings', 'k', '1', 'x')",
                "CHECK constraint failed: type IN ('local_settings', 'account_settings', 'default_note_settings')"},
        Refusal{"window session kind outside the three",
                "INSERT INTO window_sessions (id, kind, created_at, updated_at) VALUES ('w', 'bubble', 'x', 'x')",
                "CHECK constraint failed: kind IN ('main', 'folder', 'focused')"},
        Refusal{"boolean holding 2", "UPDATE notes SET pinned = 2 WHERE id = 'n1'",
                "CHECK constraint failed: pinned IN (0, 1)"},
        Refusal{"window session boolean holding 2",
                "INSERT INTO window_sessions (id, kind, always_on_top, created_at, updated_at)"
                " VALUES ('w', 'main', 2, 'x', 'x')",
                "CHECK constraint failed: always_on_top IN (0, 1)"},
        Refusal{"sync entity type outside the list",
                "INSERT INTO sync_operations (id, organization_id, entity_type, entity_id, operation_type,"
                " payload_json, created_at, updated_at) VALUES ('o', 'org', 'tag', 'e', 'create', '{}', 'x', 'x')",
                "CHECK constraint failed: entity_type IN ('note', 'folder', 'note_attachment', 'setting', "
                "'organization_vault_config')"},
        Refusal{"note without title", "INSERT INTO notes (id, created_at, updated_at) VALUES ('n3', 'x', 'x')",
                "NOT NULL constraint failed: notes.title"},
        Refusal{"same setting twice for one organisation",
                "INSERT INTO settings (type, key, organization_id, value, updated_at)"
                " VALUES ('local_settings', 'theme', '', '\"dark\"', 'x')",
                "UNIQUE constraint failed: settings.type, settings.key, settings.organization_id"},
        Refusal{"the same setting for another organisation",
                "INSERT INTO settings (type, key, organization_id, value, updated_at)"
                " VALUES ('default_note_settings', 'show_toc', 'org-1', 'true', 'x')",
                ""}));

TEST_F(Migrations, FailingMigrationLeavesThePreviousVersion) {
  Database db(file());
  ASSERT_FALSE(apply_migrations(db.handle(), up_to(7)).error);
  // Marks the old settings table, so that its return after the failure can be told from a newly
  // seeded one.
  ASSERT_EQ(db.exec("UPDATE settings SET value = '\"narrow\"' WHERE key = 'page_width'"), "");

  // Version 8 breaks after its settings rebuild has dropped the old table.
  auto broken = up_to(8);
  // up_to() returned a copy, so the shared list stays intact. The added statement comes last,
  // after all real steps of version 8 have run, which makes the rollback undo as much as possible.
  broken.back().sql += "\nINSERT INTO no_such_table VALUES (1);\n";
  auto outcome = apply_migrations(db.handle(), broken);
  ASSERT_TRUE(outcome.error);
  // The message joins the version, the description and the engine's own text.
  EXPECT_EQ(*outcome.error, "migration 8 (add_organization_scoped_local_data) failed: no such table: no_such_table");
  // Versions 1 to 7 came from the earlier call, so this run has nothing to report.
  EXPECT_TRUE(outcome.applied.empty());
  EXPECT_EQ(applied_migration_versions(db.handle()), range(1, 7));
  // The old settings table must be back without the new column, and notes likewise, which shows
  // that the script and its version record are undone as one unit.
  EXPECT_EQ(db.value("SELECT count(*) FROM pragma_table_info('settings') WHERE name = 'organization_id'"), "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM pragma_table_info('notes') WHERE name = 'organization_id'"), "0");
  // The table used for the rebuild must not be left behind either.
  EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE name = 'settings_v8'"), "0");
  EXPECT_EQ(db.value("SELECT value FROM settings WHERE key = 'page_width'"), "\"narrow\"");

  // The next start with the sound migration list carries on from version 7.
  outcome = apply_migrations(db.handle(), pennova::notes_database_migrations());
  ASSERT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.applied, range(8, 13));
  // The edited value has come through the failed attempt and the repeated upgrade, now under
  // "__legacy__".
  EXPECT_EQ(db.value("SELECT value FROM settings WHERE key = 'page_width' AND organization_id = '__legacy__'"),
            "\"narrow\"");
}

TEST_F(Migrations, RunStopsAtTheFirstFailure) {
  Database db(file());
  std::vector<Migration> list{{1, "one", "CREATE TABLE a (x);"},
                              {2, "two", "CREATE TABLE b (x); SELECT nonsense FROM;"},
                              {3, "three", "CREATE TABLE c (x);"}};
  auto outcome = apply_migrations(db.handle(), list);
  ASSERT_TRUE(outcome.error);
  // Version 1 keeps its own success although the run ended in an error: a rollback reaches back
  // over the failing version alone.
  EXPECT_EQ(outcome.applied, (std::vector<std::int64_t>{1}));
  // b is missing because it was undone, c because version 3 was not tried.
  EXPECT_EQ(db.column("SELECT name FROM sqlite_master WHERE name IN ('a', 'b', 'c') ORDER BY name"),
            (std::vector<std::string>{"a"}));
}

}  // namespace migrations_test
