// `plugin:sql|load`, `execute`, `select`, `batch`, `close`: SQLite databases
// in the application's data folder. Each database has one connection, shared
// by every window and owned by a worker thread of its own, so statements of
// all windows run one after another in the order they arrive.
//
// Pages are not trusted with more than their own tables: every connection is
// opened without URI names, in defensive mode, with no attached databases and
// an authorizer that refuses whatever reaches other files or the engine's
// internals (see `authorize` in sql_service.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "shell/core/service.hpp"
#include "shell/core/sql_migrations.hpp"

struct sqlite3_stmt;

namespace pennova::shell {

class SqlConnection;

struct SqlLimits {
  // The most one answer may hold, as JSON text; also the longest text or
  // blob a statement may make.
  std::size_t max_result_bytes = 64u * 1024u * 1024u;
  // Test switch: a pause between the statements of a batch, so that a test
  // can stop the program in the middle of one.
  std::chrono::milliseconds batch_pause{0};
};

class SqlService final : public Service {
 public:
  // `folder`: where "sqlite:<name>" databases live (created when missing).
  // `migrations`: per database URL, the migrations applied when it opens.
  SqlService(std::filesystem::path folder, std::map<std::string, std::vector<Migration>> migrations,
             SqlLimits limits = {});
  ~SqlService() override;

  std::string_view name() const override { return "sql"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

  // Opens a database and applies its migrations before returning (start-up,
  // before any window exists).
  Result<void> preload(const std::string& url);

  // The file a database URL names; fails for a URL that does not name a file
  // directly inside the folder.
  Result<std::filesystem::path> database_file(const std::string& url) const;

 private:
  std::shared_ptr<SqlConnection> find(const std::string& url);
  Result<std::shared_ptr<SqlConnection>> open(const std::string& url);

  std::filesystem::path folder_;
  std::map<std::string, std::vector<Migration>> migrations_;
  SqlLimits limits_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqlConnection>> connections_;
};

// Restricts a connection to what pages may do (see above). Fails when the
// engine refuses a setting.
Result<void> restrict_connection(sqlite3* db, std::size_t max_value_bytes);

// Binds `values` to the positional parameters ($1, ?1, ?) of the one
// statement in `query`, runs it and, with `rows_json`, writes every row as a
// JSON object into it (a JSON list once finished). Blobs are written as
// base64 texts. Exposed for tests of the value mapping.
struct SqlResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// The compiled statements of one connection, kept by their text: the pages
// send the same few statements again and again (every search, every note
// written), and compiling a statement can cost as much as running it. A kept
// statement whose tables changed since is compiled again by the engine when
// it next runs (or fails then with the engine's text, and is dropped). The
// least recently used statement goes beyond `capacity`. One thread at a time.
class SqlStatementCache {
 public:
  explicit SqlStatementCache(std::size_t capacity = 128) : capacity_(capacity) {}
  ~SqlStatementCache() { clear(); }
  SqlStatementCache(const SqlStatementCache&) = delete;
  SqlStatementCache& operator=(const SqlStatementCache&) = delete;

  // The statement of `query`, ready to bind: a kept one (taken out while in
  // use) or one compiled now. A text holding more than one statement fails.
  Result<sqlite3_stmt*> take(sqlite3* db, const std::string& query);
  // Hands a statement taken for `query` back: reset, its values cleared, and
  // kept when `keep`; finalized otherwise.
  void give_back(const std::string& query, sqlite3_stmt* stmt, bool keep);
  std::size_t size() const { return entries_.size(); }
  // Finalizes every kept statement (before the connection closes).
  void clear();

 private:
  struct Entry {
    std::string query;
    sqlite3_stmt* stmt;
  };
  std::size_t capacity_;
  std::list<Entry> entries_;                                                   // the most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_query_;  // keys view Entry::query
};

// With `cache`, the statement is taken from it and handed back afterwards.
Result<SqlResult> run_statement(sqlite3* db, const std::string& query, const json& values, std::string* rows_json,
                                std::size_t max_result_bytes = SIZE_MAX, SqlStatementCache* cache = nullptr);

}  // namespace pennova::shell
