/*
 * Brings a database up to date by running the scripts whose versions its bookkeeping table lacks.
 * The table is created first, then read once, and the sorted migrations are compared with that
 * snapshot. Each pending script shares a transaction with its bookkeeping row, so the two can't
 * disagree after a failure. Errors travel as Result values until the run turns the first one into
 * the outcome's text.
 */
#include "shell/core/sql_migrations.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "common/result.hpp"

namespace pennova::shell {

namespace {

// The primary key refuses a second row for the same version.
constexpr const char* kCreateBookkeeping =
    "CREATE TABLE IF NOT EXISTS _pennova_migrations ("
    " version INTEGER PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"
    ")";

Result<void> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  // The message is copied before it is freed, since SQLite allocated it.
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return fail(std::move(text));
}

// Opens no transaction itself; the caller's makes this row commit or vanish with the script.
Result<void> record(sqlite3* db, const Migration& m) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO _pennova_migrations (version, description) VALUES (?1, ?2)", -1, &stmt,
                         nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  sqlite3_bind_int64(stmt, 1, m.version);
  sqlite3_bind_text(stmt, 2, m.description.c_str(), static_cast<int>(m.description.size()), SQLITE_TRANSIENT);
  Result<void> done;
  if (sqlite3_step(stmt) != SQLITE_DONE) done = fail(sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return done;
}

}  // namespace

std::vector<std::int64_t> applied_migration_versions(sqlite3* db) {
  std::vector<std::int64_t> versions;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT version FROM _pennova_migrations ORDER BY version", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return versions;  // no bookkeeping table yet: nothing applied
  while (sqlite3_step(stmt) == SQLITE_ROW) versions.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  return versions;
}

MigrationOutcome apply_migrations(sqlite3* db, std::vector<Migration> migrations) {
  MigrationOutcome outcome;
  if (auto made = exec(db, kCreateBookkeeping); !made) {
    outcome.error = "cannot record migrations: " + made.error();
    return outcome;
  }
  // With versions 3, 1, 2 given and 1 recorded, 2 runs and then 3.
  std::stable_sort(migrations.begin(), migrations.end(),
                   [](const Migration& a, const Migration& b) { return a.version < b.version; });
  const auto done = applied_migration_versions(db);
  // Not updated in the loop, so a version listed twice fails the second time and ends the run.
  const std::set<std::int64_t> applied(done.begin(), done.end());

  for (const auto& m : migrations) {
    if (applied.count(m.version)) continue;
    const auto failed = [&](const std::string& what) {
      // Versions committed earlier in this run stay listed beside the error.
      outcome.error = "migration " + std::to_string(m.version) + " (" + m.description + ") failed: " + what;
      return outcome;
    };
    // Takes the write lock before the script starts. A script with its own BEGIN fails, as SQLite
    // doesn't nest transactions.
    if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun) return failed(begun.error());
    // Each step runs only when the one before it succeeded; the first failure rolls back.
    Result<void> step = exec(db, m.sql.c_str());
    if (step) step = record(db, m);
    if (step) step = exec(db, "COMMIT");
    // A failed COMMIT can leave the transaction open, so it is rolled back too.
    if (!step) {
      (void)exec(db, "ROLLBACK");
      return failed(step.error());
    }
    outcome.applied.push_back(m.version);
  }
  return outcome;
}

}  // namespace pennova::shell
