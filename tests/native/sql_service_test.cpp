#include "shell/core/sql_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/migrations.hpp"
#include "services_support.hpp"

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;

namespace {

const std::string kUrl(pennova::kNotesDatabaseUrl);

class SqlServiceTest : public ::testing::Test {
 protected:
  pennova::test::TempDir tmp;
  fs::path folder() const { return tmp.path() / "data"; }
  std::unique_ptr<SqlService> service = std::make_unique<SqlService>(
      folder(), std::map<std::string, std::vector<Migration>>{{kUrl, pennova::notes_database_migrations()}});

  Response sql(const std::string& command, json args) { return call_service(*service, command, std::move(args)); }
  Response execute(const std::string& query, json values = json::array()) {
    return sql("execute", {{"db", kUrl}, {"query", query}, {"values", std::move(values)}});
  }
  Response select(const std::string& query, json values = json::array()) {
    return sql("select", {{"db", kUrl}, {"query", query}, {"values", std::move(values)}});
  }
  void load() {
    auto r = sql("load", {{"db", kUrl}});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.value, kUrl);
  }
};

TEST_F(SqlServiceTest, LoadCreatesTheMigratedDatabase) {
  ASSERT_FALSE(fs::exists(folder() / "notes.db"));
  load();
  EXPECT_TRUE(fs::exists(folder() / "notes.db"));
  auto r = select("SELECT count(*) AS n FROM settings");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::parse(R"([{"n": 14}])"));
}

TEST_F(SqlServiceTest, ConnectionHasForeignKeysAndWal) {
  load();
  EXPECT_EQ(select("PRAGMA foreign_keys").value, json::parse(R"([{"foreign_keys": 1}])"));
  EXPECT_EQ(select("PRAGMA journal_mode").value, json::parse(R"([{"journal_mode": "wal"}])"));
  EXPECT_EQ(select("PRAGMA busy_timeout").value, json::parse(R"([{"timeout": 5000}])"));
}

TEST_F(SqlServiceTest, ExecuteBindsNumberedParametersByName) {
  load();
  auto r = execute("INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, $3, $3)",
                   {"f1", "Inbox", "2026-01-01T00:00:00.000Z"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::array({1, 1}));
  // parameters out of order and used twice
  r = execute("INSERT INTO folders (id, title, created_at, updated_at) VALUES ($3, $1, $2, $2)",
              {"Work", "2026-01-02T00:00:00.000Z", "f2"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::array({1, 2}));
  r = execute("UPDATE folders SET title = $1 || title", {"My "});
  EXPECT_EQ(r.value, json::array({2, 2}));
  EXPECT_EQ(select("SELECT id, title, created_at = updated_at AS same FROM folders ORDER BY id").value,
            json::parse(R"([{"id":"f1","title":"My Inbox","same":1},{"id":"f2","title":"My Work","same":1}])"));
}

TEST_F(SqlServiceTest, SelectAnswersTypedValues) {
  load();
  auto r = select("SELECT 42 AS i, -7 AS neg, 9007199254740991 AS big, 2.5 AS r, 'text' AS t, NULL AS n,"
                  " $1 AS bound_int, $2 AS bound_real, $3 AS bound_text, $4 AS bound_null, $5 AS bound_bool,"
                  " $6 AS bound_record",
                  json::parse(R"([3, 0.25, "x", null, true, {"a": [1]}])"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.size(), 1u);
  const json& row = r.value[0];
  EXPECT_EQ(row["i"], 42);
  EXPECT_TRUE(row["i"].is_number_integer());
  EXPECT_EQ(row["neg"], -7);
  EXPECT_EQ(row["big"], 9007199254740991LL);
  EXPECT_EQ(row["r"], 2.5);
  EXPECT_TRUE(row["r"].is_number_float());
  EXPECT_EQ(row["t"], "text");
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_EQ(row["bound_int"], 3);
  EXPECT_EQ(row["bound_real"], 0.25);
  EXPECT_EQ(row["bound_text"], "x");
  EXPECT_TRUE(row["bound_null"].is_null());
  EXPECT_EQ(row["bound_bool"], 1);
  EXPECT_EQ(row["bound_record"], R"({"a":[1]})");
  EXPECT_EQ(select("SELECT 1 WHERE 0").value, json::array());
}

struct EngineError {
  const char* query;
  json values;
  const char* error;
};

class SqlServiceErrors : public SqlServiceTest, public ::testing::WithParamInterface<EngineError> {};

TEST_P(SqlServiceErrors, RejectWithTheText) {
  load();
  auto r = execute(GetParam().query, GetParam().values);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlServiceErrors,
    ::testing::Values(
        EngineError{"SELECT * FROM nope", json::array(), "no such table: nope"},
        EngineError{"SELEC 1", json::array(), "near \"SELEC\": syntax error"},
        EngineError{"INSERT INTO notes (id, title, folder_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)",
                    json::array({"n", "t", "missing", "x"}), "FOREIGN KEY constraint failed"},
        EngineError{"INSERT INTO window_sessions (id, kind, created_at, updated_at) VALUES ('w', $1, 'x', 'x')",
                    json::array({"tab"}), "CHECK constraint failed: kind IN ('main', 'folder', 'focused')"},
        EngineError{"SELECT $1, $2", json::array({1}), "no value for parameter $2 (1 values given)"},
        EngineError{"SELECT :name", json::array({1}), "unsupported parameter :name: use $1, $2, ..."},
        EngineError{"  -- nothing\n", json::array(), "the query holds no statement"},
        EngineError{"SELECT 1", json::object(), "values must be a list"}));

TEST_F(SqlServiceTest, FiveMegabyteTextRoundTrips) {
  load();
  std::string text;
  text.reserve(5 * 1024 * 1024);
  const std::string piece = "Line with ünïcödé, quotes \" ' and a tab\t.\n";
  while (text.size() < 5 * 1024 * 1024) text += piece;
  ASSERT_TRUE(execute("INSERT INTO notes (id, title, content, created_at, updated_at) VALUES ('big', 'Big', $1, 'x', 'x')",
                      {text})
                  .ok);
  auto r = select("SELECT content FROM notes WHERE id = $1", {"big"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value[0]["content"].get<std::string>(), text);
}

TEST_F(SqlServiceTest, CallsBeforeLoadOrWithBadArgumentsFail) {
  EXPECT_EQ(select("SELECT 1").error, "database sqlite:notes.db not loaded");
  EXPECT_EQ(sql("select", {{"query", "SELECT 1"}}).error,
            "invalid args `db` for command `select`: missing required key db");
  EXPECT_EQ(sql("execute", {{"db", kUrl}}).error,
            "invalid args `query` for command `execute`: missing required key query");
  EXPECT_EQ(sql("load", {{"db", 5}}).error, "invalid args `db` for command `load`: expected a text");
}

TEST_F(SqlServiceTest, OnlyFilesInsideTheDataFolderCanBeLoaded) {
  for (const char* url : {"sqlite:/etc/passwd", "sqlite:../notes.db", "sqlite:sub/notes.db", "sqlite:",
                          "sqlite:..", "postgres://host/db"}) {
    auto r = sql("load", {{"db", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_NE(r.error.find("unsupported database address"), std::string::npos) << r.error;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "notes.db"));
}

TEST_F(SqlServiceTest, LoadingTwiceSharesTheConnection) {
  load();
  ASSERT_TRUE(execute("CREATE TEMP TABLE scratch (x)").ok);
  load();
  // a temporary table lives only on its own connection
  EXPECT_TRUE(execute("INSERT INTO scratch VALUES (1)").ok);
}

TEST_F(SqlServiceTest, CloseEndsTheConnectionAndLoadReopens) {
  load();
  ASSERT_TRUE(execute("INSERT INTO folders (id, title, created_at, updated_at) VALUES ('f', 'F', 'x', 'x')").ok);
  EXPECT_EQ(sql("close", {{"db", kUrl}}).value, true);
  EXPECT_EQ(select("SELECT 1").error, "database sqlite:notes.db not loaded");
  EXPECT_EQ(sql("close", {{"db", kUrl}}).error, "database sqlite:notes.db not loaded");
  load();
  EXPECT_EQ(select("SELECT title FROM folders").value, json::parse(R"([{"title":"F"}])"));
}

TEST_F(SqlServiceTest, CallsFromManyThreadsRunInArrivalOrderPerCaller) {
  load();
  ASSERT_TRUE(execute("CREATE TABLE log (caller INTEGER, seq INTEGER)").ok);
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < 50; ++i)
        if (!execute("INSERT INTO log VALUES ($1, $2)", {c, i}).ok) ++failures;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(select("SELECT count(*) AS n FROM log").value[0]["n"], 200);
  // each caller's statements ran in the order it sent them
  EXPECT_EQ(select("SELECT count(*) AS n FROM log a JOIN log b ON a.caller = b.caller"
                   " AND a.rowid < b.rowid AND a.seq > b.seq")
                .value[0]["n"],
            0);
}

TEST_F(SqlServiceTest, PreloadMigratesAndReportsAFailingMigration) {
  EXPECT_FALSE(service->preload(kUrl));
  EXPECT_EQ(select("SELECT count(*) AS n FROM _pennova_migrations").value[0]["n"], 13);

  SqlService broken(tmp.path() / "other",
                    {{kUrl, {{1, "good", "CREATE TABLE t (x);"}, {2, "bad", "CREATE TABLE t (x);"}}}});
  auto error = broken.preload(kUrl);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "migration 2 (bad) failed: table t already exists");
  auto r = call_service(broken, "load", {{"db", kUrl}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, *error);
}

TEST_F(SqlServiceTest, OffersTheFourCommands) {
  for (const char* c : {"load", "execute", "select", "close"}) EXPECT_TRUE(service->has_command(c)) << c;
  EXPECT_FALSE(service->has_command("drop"));
  EXPECT_EQ(service->name(), "sql");
}

}  // namespace
