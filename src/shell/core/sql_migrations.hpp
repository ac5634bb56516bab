// Forward-only schema migrations applied by the SQL service when it opens a
// database. Each applied version is recorded in the database's own
// bookkeeping table `_pennova_migrations`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace pennova::shell {

struct Migration {
  std::int64_t version;
  std::string description;
  std::string sql;  // one script of several statements
};

struct MigrationOutcome {
  std::vector<std::int64_t> applied;  // versions applied by this run, in order
  std::optional<std::string> error;   // set when a migration failed
};

// Applies every migration of `migrations` whose version is not yet recorded,
// in ascending version order. Each migration and its bookkeeping row commit
// together in one transaction, so a failing migration leaves the database at
// the previous version; the run stops at the first failure.
MigrationOutcome apply_migrations(sqlite3* db, std::vector<Migration> migrations);

// The versions recorded as applied, ascending.
std::vector<std::int64_t> applied_migration_versions(sqlite3* db);

}  // namespace pennova::shell
