// `plugin:sql|load`, `execute`, `select`, `close`: SQLite databases in the
// application's data folder. Each database has one connection, shared by
// every window and owned by a worker thread of its own, so statements of all
// windows run one after another in the order they arrive.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/service.hpp"
#include "shell/core/sql_migrations.hpp"

namespace pennova::shell {

class SqlConnection;

class SqlService final : public Service {
 public:
  // `folder`: where "sqlite:<name>" databases live (created when missing).
  // `migrations`: per database URL, the migrations applied when it opens.
  SqlService(std::filesystem::path folder, std::map<std::string, std::vector<Migration>> migrations);
  ~SqlService() override;

  std::string_view name() const override { return "sql"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

  // Opens a database and applies its migrations before returning (start-up,
  // before any window exists). Answers the error text on failure.
  std::optional<std::string> preload(const std::string& url);

  // The file a database URL names, or an error text for a URL that does not
  // name a file directly inside the folder.
  std::optional<std::filesystem::path> database_file(const std::string& url, std::string& error) const;

 private:
  std::shared_ptr<SqlConnection> find(const std::string& url);
  std::shared_ptr<SqlConnection> open(const std::string& url, std::string& error);

  std::filesystem::path folder_;
  std::map<std::string, std::vector<Migration>> migrations_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqlConnection>> connections_;
};

// Binds `values` to the positional parameters ($1, ?1, ?) of `query`, runs it
// and reads every row. Exposed for tests of the value mapping.
struct SqlResult {
  json rows = json::array();
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};
std::optional<std::string> run_statement(sqlite3* db, const std::string& query, const json& values, bool want_rows,
                                         SqlResult& result);

}  // namespace pennova::shell
