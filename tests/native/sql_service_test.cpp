/*
 * Sends SQL commands to a SqlService over real files in temporary folders and compares answers,
 * error texts and the files left on disk. A call names its database by URL; load or preload has to
 * come first, opens and migrates the file, and later calls share that connection until close.
 * Further groups cover refused statements, the size cap, kept statements, and batches that are
 * written whole or not at all. Two tests go below the service and use an in-memory database
 * directly. Fixed counts, such as the 14 settings rows, depend on the application's migrations.
 */
#include "shell/core/sql_service.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "lib/migrations.hpp"
#include "services_support.hpp"

namespace sql_service_test {

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;

// Error texts below spell this URL as sqlite:notes.db, and the file it leads to is notes.db in the
// service's folder.
const std::string kUrl(pennova::kNotesDatabaseUrl);

class SqlServiceTest : public ::testing::Test {
 protected:
  pennova::test::TempDir tmp;
  // Does not exist until load makes it. Being one level below tmp, it leaves room beside it for
  // files that queries must not reach.
  fs::path folder() const { return tmp.path() / "data"; }
  // The application's own migrations are registered for this URL, so load builds the real tables.
  // Declared after tmp, the service is destroyed first and lets go of its files before the folder
  // is removed.
  std::unique_ptr<SqlService> service = std::make_unique<SqlService>(
      folder(), std::map<std::string, std::vector<Migration>>{{kUrl, pennova::notes_database_migrations()}});

  Response sql(const std::string& command, json args) { return call_service(*service, command, std::move(args)); }
  Response execute(const std::string& query, json values = json::array()) {
    return sql("execute", {{"db", kUrl}, {"query", query}, {"values", std::move(values)}});
  }
  Response select(const std::string& query, json values = json::array()) {
    return sql("select", {{"db", kUrl}, {"query", query}, {"values", std::move(values)}});
  }
  // A failed ASSERT ends only this helper: the calling test carries on, with the failure recorded.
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
  // The migrations fill settings with 14 rows. Later tests use this number to see that none was
  // lost.
  EXPECT_EQ(r.value, json::parse(R"([{"n": 14}])"));
}

TEST_F(SqlServiceTest, ConnectionHasForeignKeysAndWal) {
  load();
  EXPECT_EQ(select("PRAGMA foreign_keys").value, json::parse(R"([{"foreign_keys": 1}])"));
  EXPECT_EQ(select("PRAGMA journal_mode").value, json::parse(R"([{"journal_mode": "wal"}])"));
  // SQLite names this column timeout and not busy_timeout.
  EXPECT_EQ(select("PRAGMA busy_timeout").value, json::parse(R"([{"timeout": 5000}])"));
}

TEST_F(SqlServiceTest, ExecuteBindsNumberedParametersByName) {
  load();
  auto r = execute("INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, $3, $3)",
                   {"f1", "Inbox", "2026-01-01T00:00:00.000Z"});
  ASSERT_TRUE(r.ok) << r.error;
  // execute answers a pair: the rows changed, then the rowid of the last insert. The UPDATE below
  // changes two rows and inserts none, so it still shows the rowid 2 of the insert before it.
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
  // Reads values of each kind both as literals and as bound parameters, since the two take
  // different ways into the engine but have to be answered with the same JSON types.
  auto r = select(
      "SELECT 42 AS i, -7 AS neg, 9007199254740991 AS big, 2.5 AS r, 'text' AS t, NULL AS n,"
      " $1 AS bound_int, $2 AS bound_real, $3 AS bound_text, $4 AS bound_null, $5 AS bound_bool,"
      " $6 AS bound_record",
      json::parse(R"([3, 0.25, "x", null, true, {"a": [1]}])"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.size(), 1u);
  const json& row = r.value[0];
  EXPECT_EQ(row["i"], 42);
  EXPECT_TRUE(row["i"].is_number_integer());
  EXPECT_EQ(row["neg"], -7);
  // This is 2^53 - 1, the largest integer that a JavaScript number counts as exact, so it must not
  // pass through a rounded form.
  EXPECT_EQ(row["big"], 9007199254740991LL);
  EXPECT_EQ(row["r"], 2.5);
  EXPECT_TRUE(row["r"].is_number_float());
  EXPECT_EQ(row["t"], "text");
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_EQ(row["bound_int"], 3);
  EXPECT_EQ(row["bound_real"], 0.25);
  EXPECT_EQ(row["bound_text"], "x");
  EXPECT_TRUE(row["bound_null"].is_null());
  // SQLite has no boolean type, so true comes back as 1. A record is bound as its compact JSON
  // text and comes back as that text.
  EXPECT_EQ(row["bound_bool"], 1);
  EXPECT_EQ(row["bound_record"], R"({"a":[1]})");
  // A result without rows is an empty list and not null.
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
  // Each case goes through execute, even those that hold a SELECT.
  auto r = execute(GetParam().query, GetParam().values);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
}

// The first cases carry SQLite's own wording. The later ones are the service's checks: a parameter
// without a value, a parameter that is not a numbered one, a query made up of nothing but a
// comment, and values that are not a list.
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
  // Quotes, a tab, a line end and letters of two bytes make the writer escape and copy by turns.
  // Pieces are added until the text holds at least 5 MiB, so it ends on a whole piece and no
  // letter is cut in two.
  const std::string piece = "Line with ünïcödé, quotes \" ' and a tab\t.\n";
  while (text.size() < 5 * 1024 * 1024) text += piece;
  ASSERT_TRUE(
      execute("INSERT INTO notes (id, title, content, created_at, updated_at) VALUES ('big', 'Big', $1, 'x', 'x')",
              {text})
          .ok);
  auto r = select("SELECT content FROM notes WHERE id = $1", {"big"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value[0]["content"].get<std::string>(), text);
}

TEST_F(SqlServiceTest, CallsBeforeLoadOrWithBadArgumentsFail) {
  // Even a query that reads no table needs a loaded database.
  EXPECT_EQ(select("SELECT 1").error, "database sqlite:notes.db not loaded");
  EXPECT_EQ(sql("select", {{"query", "SELECT 1"}}).error,
            "invalid args `db` for command `select`: missing required key db");
  // The database is not loaded here either, yet the missing query is reported: the arguments are
  // read before the connection is looked up.
  EXPECT_EQ(sql("execute", {{"db", kUrl}}).error,
            "invalid args `query` for command `execute`: missing required key query");
  EXPECT_EQ(sql("load", {{"db", 5}}).error, "invalid args `db` for command `load`: expected a text");
}

TEST_F(SqlServiceTest, OnlyFilesInsideTheDataFolderCanBeLoaded) {
  // After sqlite: only a plain file name will do. The cases are an absolute path, a step to the
  // parent, a subfolder, an empty name, the parent itself and another scheme.
  for (const char* url : {"sqlite:/etc/passwd", "sqlite:../notes.db", "sqlite:sub/notes.db", "sqlite:", "sqlite:..",
                          "postgres://host/db"}) {
    auto r = sql("load", {{"db", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_NE(r.error.find("unsupported database address"), std::string::npos) << r.error;
  }
  // This is where ../notes.db would lead from the data folder.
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
  // The first close answers true. A second one finds no connection and fails like any other call
  // without a load.
  EXPECT_EQ(sql("close", {{"db", kUrl}}).value, true);
  EXPECT_EQ(select("SELECT 1").error, "database sqlite:notes.db not loaded");
  EXPECT_EQ(sql("close", {{"db", kUrl}}).error, "database sqlite:notes.db not loaded");
  load();
  // The row was written before the close, so it has to come back from the file.
  EXPECT_EQ(select("SELECT title FROM folders").value, json::parse(R"([{"title":"F"}])"));
}

TEST_F(SqlServiceTest, CallsFromManyThreadsRunInArrivalOrderPerCaller) {
  load();
  // SQLite hands out growing rowids here, so they record the order of arrival. The join at the end
  // counts pairs of one caller's rows in which the later row holds the lower seq.
  ASSERT_TRUE(execute("CREATE TABLE log (caller INTEGER, seq INTEGER)").ok);
  std::vector<std::thread> callers;
  // Counted by all threads at once, hence atomic, and checked only after they have been joined.
  std::atomic<int> failures{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      // call_service waits for each answer, so a caller has one statement under way at a time.
      // Four callers with 50 rows each make 200.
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
  // preload opens and migrates the database by itself, so the select below works without a load.
  EXPECT_TRUE(service->preload(kUrl).ok());
  // One row is kept for each of the 13 migrations applied.
  EXPECT_EQ(select("SELECT count(*) AS n FROM _pennova_migrations").value[0]["n"], 13);

  // Both migrations create the table t, so the second is bound to fail. The error names it by
  // number and name.
  SqlService broken(tmp.path() / "other",
                    {{kUrl, {{1, "good", "CREATE TABLE t (x);"}, {2, "bad", "CREATE TABLE t (x);"}}}});
  auto preloaded = broken.preload(kUrl);
  ASSERT_FALSE(preloaded.ok());
  EXPECT_EQ(preloaded.error(), "migration 2 (bad) failed: table t already exists");
  // A load after the failed preload is answered with the same text, so a page gets to know the
  // reason too.
  auto r = call_service(broken, "load", {{"db", kUrl}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, preloaded.error());
}

TEST_F(SqlServiceTest, OffersTheFiveCommands) {
  for (const char* c : {"load", "execute", "select", "batch", "close"}) EXPECT_TRUE(service->has_command(c)) << c;
  EXPECT_FALSE(service->has_command("drop"));
  EXPECT_EQ(service->name(), "sql");
}

// ---- what pages may not reach through SQL ------------------------------------

// Every file in `dir` and below, hidden ones included.
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  // With the error code a folder that can't be opened gives an empty set and no exception.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), dir).string());
  return out;
}

struct Refused {
  // Also becomes the end of the test's name, so it may hold letters, digits and underscores only
  // and has to differ from the others.
  const char* name;
  std::string query;  // {dir} stands for the test's folder
  const char* error;
};

class SqlServiceRefuses : public SqlServiceTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(SqlServiceRefuses, TheStatementAndLeavesEveryFileAlone) {
  load();
  // A decoy database beside the data folder, and a hidden file in it.
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  {
    sqlite3* decoy = nullptr;
    // Written with SQLite directly, past the service, so that an ATTACH that went through would
    // find a real database to read.
    ASSERT_EQ(sqlite3_open((outside / ".decoy.db").c_str(), &decoy), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(decoy, "CREATE TABLE secret (x); INSERT INTO secret VALUES ('s3cret')", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(decoy);
  }
  // Taken after load and after the decoy, so the database, its side files and the decoy all count
  // as present before.
  const auto before = files_below(tmp.path());
  std::string query = GetParam().query;
  // Replaces each mark in turn, 5 being the length of {dir}. The loop comes to an end because the
  // folder's own path does not hold the mark.
  for (auto at = query.find("{dir}"); at != std::string::npos; at = query.find("{dir}"))
    query.replace(at, 5, outside.string());

  // Both ways of running a statement are tried, as each has to refuse it with the same text.
  for (const char* command : {"execute", "select"}) {
    auto r = sql(command, {{"db", kUrl}, {"query", query}, {"values", json::array()}});
    EXPECT_FALSE(r.ok) << command << ": " << query;
    EXPECT_EQ(r.error, GetParam().error) << command << ": " << query;
  }
  // Compares names and not contents: a file made or removed by the statement would show up.
  EXPECT_EQ(files_below(tmp.path()), before);
  // The connection still works and holds no open transaction.
  EXPECT_EQ(select("SELECT 1 AS one").value, json::parse(R"([{"one":1}])"));
  EXPECT_TRUE(sql("batch", {{"db", kUrl}, {"statements", json::array()}}).ok);
}

// The texts that begin with not authorized are SQLite's wording for an action or function that its
// authorizer turns down; those about VACUUM and about one statement per call are the service's
// own. The second VACUUM case needs leading comments skipped and lower case recognised. The last
// two cases show that a further statement is noticed right after the semicolon as well as behind a
// comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlServiceRefuses,
    ::testing::Values(Refused{"AttachReadsAnotherFile", "ATTACH DATABASE '{dir}/.decoy.db' AS other", "not authorized"},
                      Refused{"AttachCreatesAFile", "ATTACH '{dir}/.created.db' AS made", "not authorized"},
                      Refused{"AttachByUri", "ATTACH 'file:{dir}/.decoy.db?mode=ro' AS other", "not authorized"},
                      Refused{"AttachInMemory", "ATTACH ':memory:' AS scratch", "not authorized"},
                      Refused{"Detach", "DETACH DATABASE temp", "not authorized"},
                      Refused{"VacuumInto", "VACUUM INTO '{dir}/.copy.db'", "VACUUM is not offered to pages"},
                      Refused{"VacuumIntoAfterComment", "/* x */ -- y\n vacuum main INTO '{dir}/.copy.db'",
                              "VACUUM is not offered to pages"},
                      Refused{"PragmaWritableSchema", "PRAGMA writable_schema = ON", "not authorized"},
                      Refused{"PragmaForeignKeysOff", "PRAGMA foreign_keys = OFF", "not authorized"},
                      Refused{"PragmaJournalMode", "PRAGMA journal_mode = DELETE", "not authorized"},
                      Refused{"PragmaDatabaseList", "PRAGMA database_list", "not authorized"},
                      Refused{"PragmaTrustedSchema", "PRAGMA trusted_schema = 1", "not authorized"},
                      Refused{"Fts3TokenizerLeak", "SELECT hex(fts3_tokenizer('simple')) AS p",
                              "not authorized to use function: fts3_tokenizer"},
                      Refused{"Fts3TokenizerForge", "SELECT fts3_tokenizer('evil', x'4141414141414141')",
                              "not authorized to use function: fts3_tokenizer"},
                      Refused{"LoadExtension", "SELECT load_extension('{dir}/.decoy.db')",
                              "not authorized to use function: load_extension"},
                      Refused{"OpenTransaction", "BEGIN IMMEDIATE", "not authorized"},
                      Refused{"Savepoint", "SAVEPOINT held", "not authorized"},
                      Refused{"TwoStatements", "SELECT 1; ATTACH '{dir}/.created.db' AS made",
                              "one statement per call: send several statements as a batch"},
                      Refused{"StatementAfterComment", "SELECT 1; -- fine\nDELETE FROM settings",
                              "one statement per call: send several statements as a batch"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlServiceTest, SettingsRowsSurviveARefusedSecondStatement) {
  load();
  // The SELECT alone would be allowed. The text is refused as a whole, so the DELETE behind it
  // must not run.
  EXPECT_FALSE(execute("SELECT 1; DELETE FROM settings").ok);
  EXPECT_EQ(select("SELECT count(*) AS n FROM settings").value[0]["n"], 14);
}

TEST(SqlConnectionRestrictions, AreSetOnTheConnection) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_TRUE(restrict_connection(db, 1024 * 1024).ok());
  // A new value of -1 makes sqlite3_db_config report the setting without changing it. The variable
  // starts at -1 too, so an option that is not answered shows up as neither 0 nor 1.
  auto setting = [&](int op) {
    int value = -1;
    sqlite3_db_config(db, op, -1, &value);
    return value;
  };
  EXPECT_EQ(setting(SQLITE_DBCONFIG_DEFENSIVE), 1);
  EXPECT_EQ(setting(SQLITE_DBCONFIG_TRUSTED_SCHEMA), 0);
  EXPECT_EQ(setting(SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER), 0);
  EXPECT_EQ(setting(SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION), 0);
  // -1 reads a limit in the same way. With a limit of 0 no further database can be attached,
  // whatever the statement looks like.
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1), 0);
  // The second argument of restrict_connection becomes the engine's limit for the length of a
  // text, blob or row.
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1), 1024 * 1024);
  sqlite3_close(db);
}

TEST_F(SqlServiceTest, FullTextSearchStillWorksUnderTheRestrictions) {
  load();
  ASSERT_TRUE(execute("INSERT INTO notes_search (note_id, title, body_text) VALUES ('n', 'Garden', 'tomatoes')").ok);
  // Switching off the fts3_tokenizer function must leave MATCH, snippet and rank usable. Column 2
  // is body_text, counted from zero, and the star after the quoted word asks for a prefix, so
  // tomato finds tomatoes.
  auto r = select(
      "SELECT note_id, snippet(notes_search, 2, '', '', '…', 5) AS s FROM notes_search"
      " WHERE notes_search MATCH $1 ORDER BY rank",
      {"\"tomato\"*"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::parse(R"([{"note_id":"n","s":"tomatoes"}])"));
}

// ---- values and sizes of results ----------------------------------------------

TEST_F(SqlServiceTest, BlobsAndBrokenTextAreAnsweredAsTexts) {
  load();
  auto r = select(
      "SELECT x'00ff10' AS b, zeroblob(3) AS z, x'' AS e, CAST(x'41ff42' AS TEXT) AS t,"
      " 'tab\t\"q\" \\ \x01' AS esc");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::parse(R"([{"b":"AP8Q","z":"AAAA","e":"","t":"A\ufffdB","esc":"tab\t\"q\" \\ \u0001"}])"));
}

// Texts are read eight plain bytes at a time: a character that needs a look
// of its own (escaped, several bytes long, or broken) is written the same at
// every place in and around such a group of eight.
TEST_F(SqlServiceTest, TextsAreWrittenTheSameWhereverTheirSpecialCharactersFall) {
  load();
  // Characters that JSON has to escape, then 7f, which is a single byte and needs no escape, then
  // characters of two, three and four bytes.
  const std::vector<std::string> specials = {
      "\"", "\\", "\x01", "\n", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  for (const std::string& special : specials) {
    // Places 0 to 17 move the character through two whole groups of eight and into a third, over
    // both borders between them.
    for (std::size_t at = 0; at <= 17; ++at) {
      // The tail is 14 to 20 bytes long, so the end of the text also falls at changing places
      // within a group.
      const std::string text = std::string(at, 'a') + special + std::string(20 - at % 7, 'b');
      auto r = select("SELECT $1 AS t", json::array({text}));
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value[0]["t"], text) << "special " << json(special).dump() << " at " << at;
    }
  }
  for (std::size_t at = 0; at <= 17; ++at) {
    // A byte that is not UTF-8, written as U+FFFD.
    std::string hex;
    // 61 is the letter a in hexadecimal. The text is put together as a blob literal, because the
    // stray byte has to reach SQLite as it is.
    for (std::size_t k = 0; k < at; ++k) hex += "61";
    auto r = select("SELECT CAST(x'" + hex + "ff6262626262626262' AS TEXT) AS t");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value[0]["t"], std::string(at, 'a') + "\xef\xbf\xbd" + "bbbbbbbb") << "at " << at;
  }
}

class SqlServiceSmallCap : public ::testing::Test {
 protected:
  pennova::test::TempDir tmp;
  // No migrations are registered, so load opens an empty database. The last argument caps a result
  // at 1024 * 1024 bytes.
  SqlService service{tmp.path(), {}, SqlLimits{1024 * 1024}};
  const std::string url = "sqlite:small.db";
  Response select(const std::string& query) {
    return call_service(service, "select", {{"db", url}, {"query", query}, {"values", json::array()}});
  }
};

TEST_F(SqlServiceSmallCap, RefusesAResultOverTheCapWithAClearError) {
  ASSERT_TRUE(call_service(service, "load", {{"db", url}}).ok);
  // 64 rows of 24 KiB each: 1.5 MiB of JSON
  auto r = select(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64)"
      " SELECT i, hex(zeroblob(12288)) AS h FROM n");
  EXPECT_FALSE(r.ok);
  // The rows are small enough one by one; it is their sum that goes over the cap.
  EXPECT_EQ(r.error, "the result is larger than 1 MiB: select fewer rows or columns, or fetch it in parts");
  // one value over the cap is refused by the engine before it is made
  r = select("SELECT zeroblob(2000000) AS z");
  EXPECT_FALSE(r.ok);
  // 2000000 bytes exceed the 1048576 allowed, and the text is SQLite's own, not the service's.
  EXPECT_EQ(r.error, "string or blob too big");
  // under the cap all is well
  r = select("SELECT length(hex(zeroblob(1000))) AS n");
  ASSERT_TRUE(r.ok) << r.error;
  // Each byte gives two hexadecimal digits, hence 2000. The answer also shows that the connection
  // is still usable after two refusals.
  EXPECT_EQ(r.value, json::parse(R"([{"n":2000}])"));
}

// ---- kept statements ----------------------------------------------------------

// Whether another connection can write and then checkpoint the whole log into
// the file: a read the service's connection left open would still need the
// older pages of the log.
bool log_checkpoints_fully(const fs::path& file) {
  // A connection of its own, which first writes a row so that the log holds something newer than a
  // read left open elsewhere.
  sqlite3* other = nullptr;
  if (sqlite3_open(file.c_str(), &other) != SQLITE_OK ||
      sqlite3_exec(other, "CREATE TABLE IF NOT EXISTS other_writes (x); INSERT INTO other_writes VALUES (1)", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    // sqlite3_open can hand out a handle even when it fails, so it is closed on this way out too.
    sqlite3_close(other);
    return false;
  }
  // A checkpoint of the kind TRUNCATE succeeds only when no reader still needs the log; the log is
  // then cut to nothing and both counts are 0. Starting at -1 keeps counts that were never filled
  // in from passing.
  int log = -1;
  int done = -1;
  const int rc = sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &done);
  sqlite3_close(other);
  return rc == SQLITE_OK && log == 0 && done == 0;
}

TEST_F(SqlServiceTest, KeptStatementsFollowChangesOfTheirTable) {
  load();
  ASSERT_TRUE(execute("CREATE TABLE kept (a INTEGER)").ok);
  ASSERT_TRUE(execute("INSERT INTO kept (a) VALUES ($1)", {1}).ok);
  // The same text is sent again after each change below, so a statement kept from this run has to
  // follow the table's new shape.
  EXPECT_EQ(select("SELECT * FROM kept").value, json::parse(R"([{"a":1}])"));
  // a column added: the same text answers the new column
  ASSERT_TRUE(execute("ALTER TABLE kept ADD COLUMN b TEXT DEFAULT 'two'").ok);
  EXPECT_EQ(select("SELECT * FROM kept").value, json::parse(R"([{"a":1,"b":"two"}])"));
  // the table gone: the engine's own text
  ASSERT_TRUE(execute("DROP TABLE kept").ok);
  auto r = select("SELECT * FROM kept");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no such table: kept");
  // This failing run must not spoil the text for later: it is sent once more as soon as the table
  // exists again.
  EXPECT_FALSE(execute("INSERT INTO kept (a) VALUES ($1)", {2}).ok);
  // made again with other columns: the same texts work on it
  ASSERT_TRUE(execute("CREATE TABLE kept (a INTEGER, x TEXT)").ok);
  ASSERT_TRUE(execute("INSERT INTO kept (a) VALUES ($1)", {3}).ok);
  EXPECT_EQ(select("SELECT * FROM kept").value, json::parse(R"([{"a":3,"x":null}])"));
}

TEST_F(SqlServiceTest, AFailedStatementRunsAgainWithOtherValues) {
  load();
  const char* insert = "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, 'x', 'x')";
  ASSERT_TRUE(execute(insert, {"f1", "One"}).ok);
  // The id f1 is taken, so the statement stops with an error. It has to be reset before the next
  // call can bind f2 to it.
  auto r = execute(insert, {"f1", "Again"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "UNIQUE constraint failed: folders.id");
  r = execute(insert, {"f2", "Two"});
  ASSERT_TRUE(r.ok) << r.error;
  // The failed insert used up no rowid, so this one gets 2.
  EXPECT_EQ(r.value, json::array({1, 2}));
  // values of an earlier call never stand in for missing ones
  r = select("SELECT $1 AS v, $2 AS w", {"a", "b"});
  EXPECT_EQ(r.value, json::parse(R"([{"v":"a","w":"b"}])"));
  r = select("SELECT $1 AS v, $2 AS w", {"c"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no value for parameter $2 (1 values given)");
  // A null in the list counts as a value that was given; only a missing one is refused.
  EXPECT_EQ(select("SELECT $1 AS v, $2 AS w", {"d", nullptr}).value, json::parse(R"([{"v":"d","w":null}])"));
}

TEST_F(SqlServiceSmallCap, NoStatementKeepsTheLogOpenAfterItsAnswer) {
  ASSERT_TRUE(call_service(service, "load", {{"db", url}}).ok);
  ASSERT_TRUE(
      call_service(service, "execute", {{"db", url}, {"query", "CREATE TABLE t (h TEXT)"}, {"values", json::array()}})
          .ok);
  // Fills the table with 64 texts of 24576 digits. Read together they make 1572864 bytes, above
  // the cap of 1048576.
  const std::string fill =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64)"
      " INSERT INTO t SELECT hex(zeroblob(12288)) FROM n";
  ASSERT_TRUE(call_service(service, "execute", {{"db", url}, {"query", fill}, {"values", json::array()}}).ok);
  // answered in full, then refused halfway through its rows: neither holds a read
  ASSERT_TRUE(select("SELECT count(*) AS n FROM t").ok);
  EXPECT_TRUE(log_checkpoints_fully(tmp.path() / "small.db"));
  // The cap stops this read while rows are still to come. A statement left at that point would
  // hold its read open and the checkpoint below would fail.
  EXPECT_FALSE(select("SELECT h FROM t").ok);
  EXPECT_TRUE(log_checkpoints_fully(tmp.path() / "small.db"));
  // All 64 rows are there, so only the answer was refused and the table was left as it was.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value, json::parse(R"([{"n":64}])"));
}

TEST(SqlStatementCache, KeepsOneStatementPerTextAndDropsTheLeastRecentlyUsed) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    // Lives in a block of its own, because its statements have to be finalized before the
    // connection is closed; sqlite3_close answers SQLITE_BUSY while any are left.
    SqlStatementCache cache(2);
    auto run = [&](const std::string& query, json values) {
      std::string rows;
      // The result arrives in rows as JSON text. SIZE_MAX means that its size is in effect not
      // capped.
      auto r = run_statement(db, query, values, &rows, SIZE_MAX, &cache);
      EXPECT_TRUE(r.ok()) << r.error();
      return json::parse(rows);
    };
    // Takes the statement for a text and gives it straight back, just to learn its address. The
    // same address later means that the compiled statement was kept. Each such take also counts as
    // a use of the text.
    auto compiled = [&](const std::string& query) {
      auto taken = cache.take(db, query);
      EXPECT_TRUE(taken.ok());
      sqlite3_stmt* stmt = taken.ok() ? taken.value() : nullptr;
      cache.give_back(query, stmt, true);
      return stmt;
    };
    EXPECT_EQ(run("SELECT $1 AS v", {1}), json::parse(R"([{"v":1}])"));
    sqlite3_stmt* first = compiled("SELECT $1 AS v");
    EXPECT_EQ(run("SELECT $1 AS v", {"two"}), json::parse(R"([{"v":"two"}])"));
    EXPECT_EQ(compiled("SELECT $1 AS v"), first);
    EXPECT_EQ(cache.size(), 1u);
    // The cache has room for two. After this query and the next one, w is the least recently used,
    // so x pushes out w and the statement for v keeps its address.
    run("SELECT 2 AS w", json::array());
    run("SELECT $1 AS v", {3});  // used last but one now
    run("SELECT 3 AS x", json::array());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(compiled("SELECT $1 AS v"), first);
    // two statements in one text are refused whether kept or not
    auto two = cache.take(db, "SELECT 1; SELECT 2");
    EXPECT_FALSE(two.ok());
    // The refused text took no place and pushed nothing out.
    EXPECT_EQ(cache.size(), 2u);
  }
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // every kept statement was finalized
}

// ---- batches ------------------------------------------------------------------

json statement(std::string query, json values = json::array(), bool fallback = false) {
  json s = {{"query", std::move(query)}, {"values", std::move(values)}};
  if (fallback) s["fallback"] = true;
  return s;
}

const char* kInsertFolder = "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, 'x', 'x')";

TEST_F(SqlServiceTest, BatchRunsEveryStatementAndAnswersEach) {
  load();
  auto r = sql("batch",
               {{"db", kUrl},
                {"statements", json::array({statement(kInsertFolder, {"a", "A"}), statement(kInsertFolder, {"b", "B"}),
                                            statement("UPDATE folders SET title = title || '!'")})}});
  ASSERT_TRUE(r.ok) << r.error;
  // One answer for each statement, in the order sent, each a pair of rows changed and last rowid.
  ASSERT_EQ(r.value.size(), 3u);
  EXPECT_EQ(r.value[0][0], 1);
  // The UPDATE sees both rows inserted before it in the same batch.
  EXPECT_EQ(r.value[2][0], 2);
  EXPECT_EQ(select("SELECT group_concat(title, ',') AS t FROM (SELECT title FROM folders ORDER BY id)").value[0]["t"],
            "A!,B!");
}

TEST_F(SqlServiceTest, BatchFallbackRunsOnlyWhenThePreviousStatementChangedNothing) {
  load();
  // $2 stands before $1 in the text: the number and not the place picks the value.
  const std::string rename = "UPDATE folders SET title = $2 WHERE id = $1";
  // Renaming a changes one row, so the fallback a2 behind it is skipped and answered with null.
  // Renaming missing changes none, so the fallback b runs.
  auto r = sql(
      "batch",
      {{"db", kUrl},
       {"statements", json::array({statement(kInsertFolder, {"a", "A"}), statement(rename, {"a", "renamed"}),
                                   statement(kInsertFolder, {"a2", "never"}, true), statement(rename, {"missing", "x"}),
                                   statement(kInsertFolder, {"b", "made"}, true)})}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value[2].is_null());
  EXPECT_EQ(r.value[4][0], 1);
  EXPECT_EQ(select("SELECT id, title FROM folders ORDER BY id").value,
            json::parse(R"([{"id":"a","title":"renamed"},{"id":"b","title":"made"}])"));
}

// A statement marked sameValues is bound to the values of the statement
// before it, a skipped fallback's included.
TEST_F(SqlServiceTest, BatchStatementTakesTheValuesOfTheOneBefore) {
  load();
  // Takes the pair a and first from the insert before it, which makes the title first+first. As a
  // row was changed, the fallback for b behind it is skipped.
  json same_title = statement("UPDATE folders SET title = title || '+' || $2 WHERE id = $1");
  same_title["sameValues"] = true;
  // Holds only when $1 is b, the value of the skipped fallback; with the values of the statement
  // that last ran it would change nothing. $2 is then B, the title that a ends up with.
  json after_skipped = statement("UPDATE folders SET title = $2 WHERE id = 'a' AND $1 = 'b'");
  after_skipped["sameValues"] = true;
  auto r = sql("batch", {{"db", kUrl},
                         {"statements", json::array({statement(kInsertFolder, {"a", "first"}), same_title,
                                                     statement(kInsertFolder, {"b", "B"}, true), after_skipped})}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value[1][0], 1);
  EXPECT_TRUE(r.value[2].is_null());
  EXPECT_EQ(r.value[3][0], 1);
  EXPECT_EQ(select("SELECT id, title FROM folders ORDER BY id").value, json::parse(R"([{"id":"a","title":"B"}])"));

  // At the head of a batch there is nothing to take values from, so the batch is refused even
  // though the key is valid.
  json first = statement(kInsertFolder);
  first["sameValues"] = true;
  r = sql("batch", {{"db", kUrl}, {"statements", json::array({first})}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the first statement of a batch has no values before it to take (statement 1 of 1)");
}

struct BrokenBatch {
  // Becomes part of the test's name, so each case needs one of its own.
  const char* name;
  json last;  // the statement that fails, after two good ones
  const char* error;
};

class SqlServiceBrokenBatch : public SqlServiceTest, public ::testing::WithParamInterface<BrokenBatch> {};

TEST_P(SqlServiceBrokenBatch, LeavesNothingWritten) {
  load();
  // Two statements have already worked on folders and settings when the last one fails. The counts
  // of 0 and 14 below show that their changes were undone with it.
  auto r = sql("batch", {{"db", kUrl},
                         {"statements", json::array({statement(kInsertFolder, {"a", "A"}),
                                                     statement("DELETE FROM settings"), GetParam().last})}});
  EXPECT_FALSE(r.ok);
  // The engine's or the service's text is kept, and the place in the batch, counted from one, is
  // added behind it.
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(select("SELECT count(*) AS n FROM folders").value[0]["n"], 0);
  EXPECT_EQ(select("SELECT count(*) AS n FROM settings").value[0]["n"], 14);
  // no transaction is left open: a later single statement is written at once
  ASSERT_TRUE(execute(kInsertFolder, {"later", "L"}).ok);
  EXPECT_EQ(select("SELECT count(*) AS n FROM folders").value[0]["n"], 1);
}

// Faults found by the engine, by the check of the entry and by the authorizer all have to end the
// same way. COMMIT matters most here: let through, it would make the insert and the DELETE before
// it permanent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlServiceBrokenBatch,
    ::testing::Values(BrokenBatch{"Constraint", statement(kInsertFolder, {"a", "again"}),
                                  "UNIQUE constraint failed: folders.id (statement 3 of 3)"},
                      BrokenBatch{"Syntax", statement("SELEC 1"), "near \"SELEC\": syntax error (statement 3 of 3)"},
                      BrokenBatch{"NoQuery", json::object({{"values", json::array()}}),
                                  "each statement of a batch needs a query text (statement 3 of 3)"},
                      BrokenBatch{"Commit", statement("COMMIT"), "not authorized (statement 3 of 3)"},
                      BrokenBatch{"Attach", statement("ATTACH ':memory:' AS m"), "not authorized (statement 3 of 3)"},
                      BrokenBatch{"TwoInOne", statement("SELECT 1; SELECT 2"),
                                  "one statement per call: send several statements as a batch (statement 3 of 3)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlServiceTest, BatchNeedsAListOfStatements) {
  load();
  // A text in place of the list and no list at all are answered with the same error.
  EXPECT_EQ(sql("batch", {{"db", kUrl}, {"statements", "INSERT"}}).error,
            "invalid args `statements` for command `batch`: expected a list of {query, values}");
  EXPECT_EQ(sql("batch", {{"db", kUrl}}).error,
            "invalid args `statements` for command `batch`: expected a list of {query, values}");
}

}  // namespace sql_service_test
