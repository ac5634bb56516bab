#include "shell/core/sql_service.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "common/text.hpp"
#include "shell/core/database_guard.hpp"
#include "shell/core/serial_worker.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::string_view kUrlPrefix = "sqlite:";

// Set on every connection as it opens.
constexpr const char* kConnectionPragmas =
    "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
    "PRAGMA mmap_size = 268435456;";
// A file that may not be written is opened read-only and left in the journal
// mode it has; every statement that would write fails at once.
constexpr const char* kReadOnlyConnectionPragmas =
    "PRAGMA foreign_keys = ON; PRAGMA mmap_size = 268435456; PRAGMA query_only = 1;";

// PRAGMAs a page may read (never set). The host sets foreign_keys,
// journal_mode and synchronous itself when it opens a connection, before
// the authorizer is in place; the pages of the application use none, and
// only reads of these settings (and data_version, which the full-text index
// reads internally) are allowed.
// query_only tells a page that the database was opened read-only.
constexpr std::array<std::string_view, 5> kReadablePragmas = {"foreign_keys", "journal_mode", "busy_timeout",
                                                              "data_version", "query_only"};

// Functions no page may call: fts3_tokenizer hands out and takes raw
// library pointers; load_extension runs native code from a file.
constexpr std::array<std::string_view, 2> kRefusedFunctions = {"fts3_tokenizer", "load_extension"};

// Per-connection state the authorizer reads: the host's own BEGIN, COMMIT
// and ROLLBACK of a batch are let through while `host_statement` is set.
struct AuthorizerState {
  bool host_statement = false;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const char* name) {
  if (!name) return false;
  for (auto n : names) {
    if (equals_ignoring_case(n, name)) return true;
  }
  return false;
}

int authorize(void* data, int action, const char* arg1, const char* arg2, const char*, const char*) {
  const auto* state = static_cast<const AuthorizerState*>(data);
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      return arg2 == nullptr && listed(kReadablePragmas, arg1) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
      return listed(kRefusedFunctions, arg2) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      // A transaction left open by one page would take in every window's
      // later statements: pages write atomically through `batch`.
      return state->host_statement ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

// The first keyword of a statement's text, upper-cased, past white space and
// comments.
std::string first_keyword(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return {};
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
  }
  return word;
}

// ---- JSON text of result rows ------------------------------------------------

void append_hex4(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The length of the valid UTF-8 sequence at `s[i]`, or 0.
std::size_t utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  std::size_t len;
  unsigned min;
  unsigned cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Whether the eight bytes at `p` are all ASCII that a JSON string holds as
// they are: no control character, quote, backslash or byte over 0x7F.
bool plain_ascii_word(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (x - kOnes * 0x20) & ~x & kHigh;  // a byte under 0x20
  const std::uint64_t quote = has_zero(x ^ (kOnes * '"'));
  const std::uint64_t backslash = has_zero(x ^ (kOnes * '\\'));
  return ((x & kHigh) | control | quote | backslash) == 0;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, const unsigned char* s, std::size_t n) {
  out += '"';
  std::size_t run = 0;  // start of the pending run copied as is
  auto flush = [&](std::size_t upto) { out.append(reinterpret_cast<const char*>(s) + run, upto - run); };
  for (std::size_t i = 0; i < n;) {
    // Eight bytes at a time while none of them needs a look of its own
    // (most text is plain ASCII).
    while (i + 8 <= n && plain_ascii_word(s + i)) i += 8;
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t len = utf8_sequence(s, i, n)) {
        i += len;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        append_hex4(out, c);
    }
    run = ++i;
  }
  flush(n);
  out += '"';
}

void append_json_string(std::string& out, std::string_view text) {
  append_json_string(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void append_column(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      out += std::to_string(sqlite3_column_int64(stmt, column));
      break;
    case SQLITE_FLOAT:
      out += json(sqlite3_column_double(stmt, column)).dump();
      break;
    case SQLITE_TEXT:
      append_json_string(out, sqlite3_column_text(stmt, column),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      break;
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      out += '"';
      append_base64(out, bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      out += '"';
      break;
    }
    default:
      out += "null";
  }
}

std::string too_large_text(std::size_t max) {
  return "the result is larger than " + std::to_string(max / (1024 * 1024)) +
         " MiB: select fewer rows or columns, or fetch it in parts";
}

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

Result<void> bind_value(sqlite3_stmt* stmt, int position, const json& value) {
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
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  return {};
}

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Prepares the one statement `query` holds; a second one is refused before
// anything runs.
Result<Statement> prepare_one(sqlite3* db, const std::string& query) {
  const char* end = query.c_str() + query.size();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  Statement stmt(raw);
  if (!stmt) return fail("the query holds no statement");
  if (first_keyword(sqlite3_sql(stmt.get())) == "VACUUM") return fail("VACUUM is not offered to pages");
  if (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const std::string rest(tail, end);
    const int rc = sqlite3_prepare_v2(db, rest.c_str(), static_cast<int>(rest.size()), &next, nullptr);
    const bool more = rc != SQLITE_OK || next != nullptr;
    sqlite3_finalize(next);
    if (more) return fail("one statement per call: send several statements as a batch");
  }
  return stmt;
}

// `prepare_one`, for a caller that finalizes the statement itself.
Result<sqlite3_stmt*> prepare_owned(sqlite3* db, const std::string& query) {
  auto prepared = prepare_one(db, query);
  if (!prepared) return std::move(prepared).take_error();
  return std::move(prepared).value().release();
}

// Runs one of the host's own statements (BEGIN, COMMIT, ROLLBACK).
Result<void> run_host_statement(sqlite3* db, AuthorizerState* state, const char* sql) {
  if (state) state->host_statement = true;
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (state) state->host_statement = false;
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return fail(std::move(error));
}

}  // namespace

Result<void> restrict_connection(sqlite3* db, std::size_t max_value_bytes) {
  struct Setting {
    int op;
    int value;
    const char* name;
  };
  static constexpr Setting kSettings[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive"},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "trusted_schema"},
      {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, "enable_fts3_tokenizer"},
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, "enable_load_extension"},
  };
  for (const auto& s : kSettings) {
    int now = -1;
    if (sqlite3_db_config(db, s.op, s.value, &now) != SQLITE_OK || now != s.value)
      return fail(std::string("cannot set ") + s.name + " on the database connection");
  }
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  const auto length = std::min<std::size_t>(max_value_bytes, 1000000000u);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(length));
  return {};
}

Result<sqlite3_stmt*> SqlStatementCache::take(sqlite3* db, const std::string& query) {
  if (auto it = by_query_.find(query); it != by_query_.end()) {
    sqlite3_stmt* stmt = it->second->stmt;
    entries_.erase(it->second);
    by_query_.erase(it);
    return stmt;
  }
  return prepare_owned(db, query);
}

void SqlStatementCache::give_back(const std::string& query, sqlite3_stmt* stmt, bool keep) {
  if (!stmt) return;
  // Reset ends the statement's read of the file at once (a statement left
  // in the middle of its rows would hold the write-ahead log open), and its
  // values are let go.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (!keep || capacity_ == 0 || by_query_.contains(query)) {
    sqlite3_finalize(stmt);
    return;
  }
  entries_.push_front(Entry{query, stmt});
  by_query_.emplace(entries_.front().query, entries_.begin());
  while (entries_.size() > capacity_) {
    by_query_.erase(entries_.back().query);
    sqlite3_finalize(entries_.back().stmt);
    entries_.pop_back();
  }
}

void SqlStatementCache::clear() {
  by_query_.clear();
  for (auto& entry : entries_) sqlite3_finalize(entry.stmt);
  entries_.clear();
}

Result<SqlResult> run_statement(sqlite3* db, const std::string& query, const json& values, std::string* rows_json,
                                std::size_t max_result_bytes, SqlStatementCache* cache) {
  if (!values.is_null() && !values.is_array()) return fail("values must be a list");
  const json empty = json::array();
  const json& list = values.is_array() ? values : empty;

  auto prepared = cache ? cache->take(db, query) : prepare_owned(db, query);
  if (!prepared) return std::move(prepared).take_error();
  // The statement goes back to the cache only when it ran to its end; after
  // any failure it is compiled afresh next time.
  bool finished = false;
  auto hand_back = [&](sqlite3_stmt* s) {
    if (cache) {
      cache->give_back(query, s, finished);
    } else {
      sqlite3_finalize(s);
    }
  };
  std::unique_ptr<sqlite3_stmt, decltype(hand_back)> stmt(prepared.value(), hand_back);
  for (int p = 1, n = sqlite3_bind_parameter_count(stmt.get()); p <= n; ++p) {
    const char* name = sqlite3_bind_parameter_name(stmt.get(), p);
    auto index = parameter_index(name, p);
    if (!index) return fail("unsupported parameter " + std::string(name) + ": use $1, $2, ...");
    if (*index >= list.size())
      return fail("no value for parameter " + (name ? std::string(name) : "?" + std::to_string(p)) + " (" +
                  std::to_string(list.size()) + " values given)");
    if (auto bound = bind_value(stmt.get(), p, list[*index]); !bound) return std::move(bound).take_error();
  }

  // The columns are read once the first row is there: a kept statement whose
  // table changed is compiled again by its first step, columns included.
  int columns = 0;
  std::vector<std::string> keys;  // each column name as a JSON key with its colon
  if (rows_json) rows_json->assign("[");
  int rc;
  bool first_row = true;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (!rows_json) continue;
    if (first_row) {
      columns = sqlite3_column_count(stmt.get());
      for (int c = 0; c < columns; ++c) {
        std::string key;
        append_json_string(key, sqlite3_column_name(stmt.get(), c));
        keys.push_back(key + ":");
      }
    }
    std::string& out = *rows_json;
    out += first_row ? "{" : ",{";
    first_row = false;
    for (int c = 0; c < columns; ++c) {
      if (c) out += ',';
      out += keys[static_cast<std::size_t>(c)];
      append_column(out, stmt.get(), c);
    }
    out += '}';
    if (out.size() > max_result_bytes) {
      out.clear();
      out.shrink_to_fit();
      return fail(too_large_text(max_result_bytes));
    }
  }
  if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
  finished = true;
  if (rows_json) *rows_json += ']';
  SqlResult result;
  if (!sqlite3_stmt_readonly(stmt.get())) result.rows_affected = sqlite3_changes(db);
  result.last_insert_id = sqlite3_last_insert_rowid(db);
  return result;
}

// One open database: the connection and the worker thread that owns it.
// Tasks run in the order posted; the first thing the worker does is open the
// file and apply the migrations.
class SqlConnection {
 public:
  using Task = std::function<void(sqlite3* db, const std::string& open_error)>;

  SqlConnection(fs::path file, std::vector<Migration> migrations, SqlLimits limits)
      : file_(std::move(file)), migrations_(std::move(migrations)), limits_(limits) {
    worker_.post([this] {
      if (auto opened = open(); !opened) {
        open_error_ = opened.error();
        failed_ = true;
      }
    });
  }

  ~SqlConnection() {
    worker_.stop();
    statements_.clear();
    if (db_) sqlite3_close_v2(db_);
  }

  // True once opening failed; the service then replaces the connection.
  bool failed() const { return failed_.load(); }

  void post(Task task) {
    worker_.post([this, task = std::move(task)] { task(db_, open_error_); });
  }

  // One statement on the connection's worker, its compiled form kept for the
  // next call of the same text.
  Result<SqlResult> run(const std::string& query, const json& values, std::string* rows_json,
                        std::size_t max_result_bytes) {
    return run_statement(db_, query, values, rows_json, max_result_bytes, &statements_);
  }

  // Runs `statements` ({query, values, fallback, sameValues}) in one
  // transaction; on the first failure everything is rolled back. A statement
  // marked `fallback` runs only when the statement before it changed no row;
  // one marked `sameValues` is bound to the values of the statement before it
  // (so a page sends a long text once for several statements). Answers
  // [rows affected, last insert id] per statement (null for one skipped).
  Result<json> run_batch(const json& statements) {
    if (auto begun = run_host_statement(db_, &auth_, "BEGIN IMMEDIATE"); !begun) return std::move(begun).take_error();
    static const json kNoValues = json::array();
    json answers = json::array();
    std::optional<Error> failure;
    std::int64_t previous_changes = -1;
    const json* previous_values = nullptr;
    for (std::size_t i = 0; i < statements.size() && !failure; ++i) {
      if (i && limits_.batch_pause.count() > 0) std::this_thread::sleep_for(limits_.batch_pause);
      const json& s = statements[i];
      const auto where = [&] {
        return " (statement " + std::to_string(i + 1) + " of " + std::to_string(statements.size()) + ")";
      };
      if (!s.is_object() || !s.contains("query") || !s["query"].is_string()) {
        failure = fail("each statement of a batch needs a query text" + where());
        break;
      }
      const json* values = &kNoValues;
      if (s.value("sameValues", false)) {
        if (!previous_values) {
          failure = fail("the first statement of a batch has no values before it to take" + where());
          break;
        }
        values = previous_values;
      } else if (auto it = s.find("values"); it != s.end()) {
        values = &*it;
      }
      previous_values = values;
      if (s.value("fallback", false) && previous_changes > 0) {
        answers.push_back(nullptr);
        previous_changes = -1;
        continue;
      }
      auto result = run(s["query"].get_ref<const std::string&>(), *values, nullptr, SIZE_MAX);
      if (!result) {
        failure = fail(result.error() + where());
        break;
      }
      previous_changes = result->rows_affected;
      answers.push_back(json::array({result->rows_affected, result->last_insert_id}));
    }
    if (failure) {
      (void)run_host_statement(db_, &auth_, "ROLLBACK");
      return std::move(*failure);
    }
    if (auto committed = run_host_statement(db_, &auth_, "COMMIT"); !committed) {
      (void)run_host_statement(db_, &auth_, "ROLLBACK");
      return std::move(committed).take_error();
    }
    return answers;
  }

 private:
  Result<void> open() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    read_only_ = database_is_read_only(file_);
    // A plain path, never a "file:" URI with options of its own.
    const int flags = read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
      close();
      return fail("unable to open database file " + file_.string() + ": " + error);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    char* message = nullptr;
    // The file is read through a memory map: a search or a list touches
    // rows all over a file of many megabytes, and reading each page through
    // the engine's small page cache costs a system call per page.
    if (sqlite3_exec(db_, read_only_ ? kReadOnlyConnectionPragmas : kConnectionPragmas, nullptr, nullptr, &message) !=
        SQLITE_OK) {
      std::string error = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      close();
      return fail(std::move(error));
    }
    if (auto migrated = migrate(); !migrated) {
      close();
      return migrated;
    }
    if (auto restricted = restrict_connection(db_, limits_.max_result_bytes); !restricted) {
      close();
      return restricted;
    }
    sqlite3_set_authorizer(db_, authorize, &auth_);
    return {};
  }

  // Applies the migrations not yet applied. A database that already holds
  // some is first copied beside itself, so that a schema change that goes
  // wrong in a way no transaction undoes still leaves the data as it was.
  Result<void> migrate() {
    const auto done = applied_migration_versions(db_);
    const bool pending = std::any_of(migrations_.begin(), migrations_.end(), [&](const Migration& m) {
      return std::find(done.begin(), done.end(), m.version) == done.end();
    });
    if (!pending) return {};
    if (read_only_)
      return fail(file_.filename().string() +
                  " may not be written, and this version needs to update its format: make the file writable");
    if (!done.empty()) {
      auto backup = back_up_database(db_, file_, done.back(), file_time_stamp());
      if (!backup) return std::move(backup).take_error();
      std::fprintf(stderr, "pennova: copied %s to %s before updating its format\n", file_.c_str(), backup->c_str());
    }
    auto outcome = apply_migrations(db_, migrations_);
    if (outcome.error) return fail(*outcome.error);
    return {};
  }

  void close() {
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  fs::path file_;
  std::vector<Migration> migrations_;
  SqlLimits limits_;
  bool read_only_ = false;
  AuthorizerState auth_;
  sqlite3* db_ = nullptr;
  std::string open_error_;
  std::atomic<bool> failed_{false};
  SqlStatementCache statements_;  // used on the worker only
  SerialWorker worker_;           // last: destroyed (drained) first
};

namespace {
std::once_flag uri_names_off;
}  // namespace

SqlService::SqlService(fs::path folder, std::map<std::string, std::vector<Migration>> migrations, SqlLimits limits)
    : folder_(std::move(folder)), migrations_(std::move(migrations)), limits_(limits) {
  // No connection of this process reads "file:" names as URIs (the setting
  // holds only while the library is not yet initialised; connections here
  // are opened by absolute path and cannot attach anything either way).
  std::call_once(uri_names_off, [] { sqlite3_config(SQLITE_CONFIG_URI, 0); });
}

SqlService::~SqlService() {
  std::map<std::string, std::shared_ptr<SqlConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // Each connection finishes its queued statements and closes.
}

bool SqlService::has_command(std::string_view command) const {
  return command == "load" || command == "execute" || command == "select" || command == "batch" || command == "close";
}

Result<fs::path> SqlService::database_file(const std::string& url) const {
  if (url.rfind(kUrlPrefix, 0) != 0)
    return fail("unsupported database address " + url + ": only sqlite: databases are offered");
  fs::path name(url.substr(kUrlPrefix.size()));
  // Only a file name inside the folder: no other folders, no way out of it.
  if (name.empty() || name.has_root_path() || name.has_parent_path() || name == "." || name == ".." ||
      name.native().find('\0') != std::string::npos)
    return fail("unsupported database address " + url + ": name a file in the application data folder");
  return folder_ / name;
}

std::shared_ptr<SqlConnection> SqlService::find(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(url);
  return it == connections_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<SqlConnection>> SqlService::open(const std::string& url) {
  auto file = database_file(url);
  if (!file) return std::move(file).take_error();
  std::lock_guard lock(mutex_);
  auto& slot = connections_[url];
  if (!slot || slot->failed()) {
    auto it = migrations_.find(url);
    slot = std::make_shared<SqlConnection>(*file, it == migrations_.end() ? std::vector<Migration>{} : it->second,
                                           limits_);
  }
  return slot;
}

Result<void> SqlService::preload(const std::string& url) {
  auto connection = open(url);
  if (!connection) return std::move(connection).take_error();
  std::promise<std::string> opened;
  auto result = opened.get_future();
  (*connection)->post([&opened](sqlite3*, const std::string& open_error) { opened.set_value(open_error); });
  std::string error = result.get();
  if (error.empty()) return {};
  std::lock_guard lock(mutex_);
  connections_.erase(url);
  return fail(std::move(error));
}

void SqlService::call(ServiceCall call, Responder respond) {
  if (call.command == "close") {
    // Without `db` every database closes.
    auto read = read_fields(call.command, [&] {
      std::optional<std::string> db;
      ArgFields(call.args).optional("db", db);
      return db;
    });
    if (!read) return respond(Response::failure(read.error()));
    const auto& db = *read;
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

  auto read_db = read_arg<std::string>(call.command, call.args, "db");
  if (!read_db) return respond(Response::failure(read_db.error()));
  const std::string& db = *read_db;

  if (call.command == "load") {
    auto connection = open(db);
    if (!connection) return respond(Response::failure(connection.error()));
    // A failed open answers its error; the next load makes a new attempt.
    (*connection)->post([db, respond](sqlite3*, const std::string& open_error) {
      respond(open_error.empty() ? Response::success(db) : Response::failure(open_error));
    });
    return;
  }

  if (call.command == "batch") {
    // The statements are moved, not copied: a batch may be large.
    auto it = call.args.find("statements");
    if (it == call.args.end() || !it->is_array())
      return respond(
          Response::failure(invalid_args_text(call.command, "statements", "expected a list of {query, values}")));
    auto connection = find(db);
    if (!connection) return respond(Response::failure("database " + db + " not loaded"));
    auto statements = std::make_shared<json>(std::move(*it));
    SqlConnection* raw = connection.get();
    connection->post([raw, statements, respond](sqlite3* handle, const std::string& open_error) {
      if (!handle) return respond(Response::failure(open_error));
      auto answers = raw->run_batch(*statements);
      if (!answers) return respond(Response::failure(answers.error()));
      respond(Response::success(std::move(answers).value()));
    });
    return;
  }

  const bool select = call.command == "select";
  struct Statement {
    std::string query;
    json values = json::array();
  };
  auto statement = read_fields(call.command, [&] {
    Statement s;
    ArgFields f(call.args);
    f.required("query", s.query);
    f.optional("values", s.values);
    return s;
  });
  if (!statement) return respond(Response::failure(statement.error()));
  auto& [query, values] = *statement;
  auto connection = find(db);
  if (!connection) return respond(Response::failure("database " + db + " not loaded"));
  const std::size_t max_bytes = limits_.max_result_bytes;
  SqlConnection* raw = connection.get();
  connection->post([raw, query = std::move(query), values = std::move(values), select, max_bytes, respond](
                       sqlite3* handle, const std::string& open_error) {
    if (!handle) return respond(Response::failure(open_error));
    std::string rows;
    auto result = raw->run(query, values, select ? &rows : nullptr, max_bytes);
    if (!result) return respond(Response::failure(result.error()));
    // The rows are written as JSON text here, on the connection's worker.
    if (select) return respond(Response::json_written(std::move(rows)));
    respond(Response::success(json::array({result->rows_affected, result->last_insert_id})));
  });
}

}  // namespace pennova::shell
