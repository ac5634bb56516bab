#include "shell/core/sql_service.hpp"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <future>

#include "shell/core/serial_worker.hpp"
#include "shell/core/service_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::string_view kUrlPrefix = "sqlite:";

}  // namespace

// One open database: the connection and the worker thread that owns it.
// Tasks run in the order posted; the first thing the worker does is open the
// file and apply the migrations.
class SqlConnection {
 public:
  using Task = std::function<void(sqlite3* db, const std::string& open_error)>;

  SqlConnection(fs::path file, std::vector<Migration> migrations)
      : file_(std::move(file)), migrations_(std::move(migrations)) {
    worker_.post([this] {
      open_error_ = open();
      failed_ = !open_error_.empty();
    });
  }

  ~SqlConnection() {
    worker_.stop();
    if (db_) sqlite3_close_v2(db_);
  }

  // True once opening failed; the service then replaces the connection.
  bool failed() const { return failed_.load(); }

  void post(Task task) {
    worker_.post([this, task = std::move(task)] { task(db_, open_error_); });
  }

 private:
  std::string open() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
      close();
      return "unable to open database file " + file_.string() + ": " + error;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    char* message = nullptr;
    if (sqlite3_exec(db_, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;",
                     nullptr, nullptr, &message) != SQLITE_OK) {
      std::string error = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      close();
      return error;
    }
    auto outcome = apply_migrations(db_, migrations_);
    if (outcome.error) {
      close();
      return *outcome.error;
    }
    return {};
  }

  void close() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  fs::path file_;
  std::vector<Migration> migrations_;
  sqlite3* db_ = nullptr;
  std::string open_error_;
  std::atomic<bool> failed_{false};
  SerialWorker worker_;  // last: destroyed (drained) first
};

namespace {

// The index into `values` of a positional parameter: "$3" and "?3" are the
// third value, a bare "?" takes the next one in order.
std::optional<std::size_t> parameter_index(const char* name, int position) {
  if (!name) return static_cast<std::size_t>(position - 1);
  std::string_view n(name);
  if (n.size() < 2 || (n[0] != '$' && n[0] != '?')) return std::nullopt;
  std::size_t number = 0;
  for (char c : n.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
    if (number > 1000000) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  return number - 1;
}

std::optional<std::string> bind_value(sqlite3_stmt* stmt, int position, const json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case json::value_t::null:
      rc = sqlite3_bind_null(stmt, position);
      break;
    case json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt, position, value.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, position, value.get<std::int64_t>());
      break;
    case json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      rc = u <= static_cast<std::uint64_t>(INT64_MAX) ? sqlite3_bind_int64(stmt, position, static_cast<std::int64_t>(u))
                                                     : sqlite3_bind_double(stmt, position, static_cast<double>(u));
      break;
    }
    case json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, position, value.get<double>());
      break;
    case json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, position, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Lists and records are stored as their JSON text.
      std::string text = value.dump();
      rc = sqlite3_bind_text64(stmt, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return std::string(sqlite3_errstr(rc));
  return std::nullopt;
}

json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      json list = json::array();
      for (int i = 0, n = sqlite3_column_bytes(stmt, column); i < n; ++i) list.push_back(bytes[i]);
      return list;
    }
    default:
      return nullptr;
  }
}

}  // namespace

std::optional<std::string> run_statement(sqlite3* db, const std::string& query, const json& values, bool want_rows,
                                         SqlResult& result) {
  if (!values.is_null() && !values.is_array()) return std::string("values must be a list");
  const json empty = json::array();
  const json& list = values.is_array() ? values : empty;

  const char* rest = query.c_str();
  const char* end = rest + query.size();
  bool ran_any = false;
  while (rest < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &stmt, &tail) != SQLITE_OK)
      return std::string(sqlite3_errmsg(db));
    rest = tail;
    if (!stmt) continue;  // white space or a comment
    ran_any = true;

    std::optional<std::string> error;
    for (int p = 1, n = sqlite3_bind_parameter_count(stmt); p <= n && !error; ++p) {
      const char* name = sqlite3_bind_parameter_name(stmt, p);
      auto index = parameter_index(name, p);
      if (!index) {
        error = "unsupported parameter " + std::string(name) + ": use $1, $2, ...";
      } else if (*index >= list.size()) {
        error = "no value for parameter " + (name ? std::string(name) : "?" + std::to_string(p)) + " (" +
                std::to_string(list.size()) + " values given)";
      } else {
        error = bind_value(stmt, p, list[*index]);
      }
    }
    if (error) {
      sqlite3_finalize(stmt);
      return error;
    }

    const int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!want_rows) continue;
      json row = json::object();
      for (int c = 0; c < columns; ++c) row[sqlite3_column_name(stmt, c)] = column_value(stmt, c);
      result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      std::string text = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      return text;
    }
    if (!sqlite3_stmt_readonly(stmt)) result.rows_affected += sqlite3_changes(db);
    sqlite3_finalize(stmt);
  }
  if (!ran_any) return std::string("the query holds no statement");
  result.last_insert_id = sqlite3_last_insert_rowid(db);
  return std::nullopt;
}

SqlService::SqlService(fs::path folder, std::map<std::string, std::vector<Migration>> migrations)
    : folder_(std::move(folder)), migrations_(std::move(migrations)) {}

SqlService::~SqlService() {
  std::map<std::string, std::shared_ptr<SqlConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // Each connection finishes its queued statements and closes.
}

bool SqlService::has_command(std::string_view command) const {
  return command == "load" || command == "execute" || command == "select" || command == "close";
}

std::optional<fs::path> SqlService::database_file(const std::string& url, std::string& error) const {
  if (url.rfind(kUrlPrefix, 0) != 0) {
    error = "unsupported database address " + url + ": only sqlite: databases are offered";
    return std::nullopt;
  }
  fs::path name(url.substr(kUrlPrefix.size()));
  // Only a file name inside the folder: no other folders, no way out of it.
  if (name.empty() || name.has_root_path() || name.has_parent_path() || name == "." || name == ".." ||
      name.native().find('\0') != std::string::npos) {
    error = "unsupported database address " + url + ": name a file in the application data folder";
    return std::nullopt;
  }
  return folder_ / name;
}

std::shared_ptr<SqlConnection> SqlService::find(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(url);
  return it == connections_.end() ? nullptr : it->second;
}

std::shared_ptr<SqlConnection> SqlService::open(const std::string& url, std::string& error) {
  auto file = database_file(url, error);
  if (!file) return nullptr;
  std::lock_guard lock(mutex_);
  auto& slot = connections_[url];
  if (!slot || slot->failed()) {
    auto it = migrations_.find(url);
    slot = std::make_shared<SqlConnection>(*file, it == migrations_.end() ? std::vector<Migration>{} : it->second);
  }
  return slot;
}

std::optional<std::string> SqlService::preload(const std::string& url) {
  std::string error;
  auto connection = open(url, error);
  if (!connection) return error;
  std::promise<std::string> opened;
  auto result = opened.get_future();
  connection->post([&opened](sqlite3*, const std::string& open_error) { opened.set_value(open_error); });
  error = result.get();
  if (error.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  connections_.erase(url);
  return error;
}

void SqlService::call(ServiceCall call, Responder respond) {
  ArgReader args(call.command, call.args);
  if (call.command == "close") {
    // Without `db` every database closes.
    auto db = args.optional_string("db");
    if (!args.ok()) return respond(Response::failure(args.error()));
    std::vector<std::shared_ptr<SqlConnection>> closing;
    {
      std::lock_guard lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        if (!db || it->first == *db) {
          closing.push_back(std::move(it->second));
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (db && closing.empty()) return respond(Response::failure("database " + *db + " not loaded"));
    closing.clear();  // finishes queued statements, then closes
    return respond(Response::success(true));
  }

  const std::string db = args.string("db");
  if (!args.ok()) return respond(Response::failure(args.error()));

  if (call.command == "load") {
    std::string error;
    auto connection = open(db, error);
    if (!connection) return respond(Response::failure(error));
    // A failed open answers its error; the next load makes a new attempt.
    connection->post([db, respond](sqlite3*, const std::string& open_error) {
      respond(open_error.empty() ? Response::success(db) : Response::failure(open_error));
    });
    return;
  }

  const bool select = call.command == "select";
  std::string query = args.string("query");
  json values = args.optional_value("values").value_or(json::array());
  if (!args.ok()) return respond(Response::failure(args.error()));
  auto connection = find(db);
  if (!connection) return respond(Response::failure("database " + db + " not loaded"));
  connection->post([query = std::move(query), values = std::move(values), select, respond](
                       sqlite3* handle, const std::string& open_error) {
    if (!handle) return respond(Response::failure(open_error));
    SqlResult result;
    if (auto error = run_statement(handle, query, values, select, result)) return respond(Response::failure(*error));
    if (select) return respond(Response::success(std::move(result.rows)));
    respond(Response::success(json::array({result.rows_affected, result.last_insert_id})));
  });
}

}  // namespace pennova::shell
