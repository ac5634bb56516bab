// Checks made on a SQLite database file before the program opens it for
// writing, and what is done to the files when it is found damaged.
//
// The notes database is one file and, after a crash, its write-ahead log
// (`-wal`) and that log's index (`-shm`). SQLite applies any log it finds
// beside the file, whichever database wrote it: a log copied or restored
// from elsewhere replaces the notes with another database's pages, and the
// first checkpoint writes them into the file for good. The checks here read
// the files without writing them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct sqlite3;

namespace pennova::shell {

struct DatabaseInspection {
  enum class Verdict {
    fine,       // missing (a new one is made), or sound and writable
    read_only,  // sound, but the file or its folder may not be written
    damaged,    // the log belongs to another database, or the file fails its check
    unopened,   // the engine cannot read it at all (not a database, no access): left to the open itself
  };
  Verdict verdict = Verdict::fine;
  std::string reason;              // in words, for the user (damaged, unopened)
  std::vector<std::string> notes;  // what is worth a line in the log (a stale log index)
};

// Reads `file`, its `-wal` and its `-shm`; writes none of them. The log is
// taken as the database's own when it is a valid log of the same page size
// and applying it keeps every row of the migrations bookkeeping table (the
// versions and the times they were applied, which differ between any two
// databases) as the file alone holds them.
DatabaseInspection inspect_database(const std::filesystem::path& file);

// Whether the owner of `file` may not write it (the owner's write bit is off,
// which holds for every user, the superuser included, or this user has no
// write access to it or to its folder).
bool database_is_read_only(const std::filesystem::path& file);

// The files of the database `file` that exist: the file, its `-wal`, `-shm`
// and `-journal`.
std::vector<std::filesystem::path> database_files(const std::filesystem::path& file);

struct MovedFile {
  std::filesystem::path from;
  std::filesystem::path to;
};

// Where each file of the database would go: "<name>.damaged-<stamp>" beside it.
std::vector<MovedFile> damaged_file_names(const std::filesystem::path& file, std::string_view stamp);

// Renames every file of the database to its damaged name; nothing is deleted.
// Stops at the first failure (the files renamed so far keep their new names).
Result<std::vector<MovedFile>> move_database_aside(const std::filesystem::path& file, std::string_view stamp);

// A time stamp for file names: "20261218T014500Z" (UTC).
std::string file_time_stamp();

// Backups taken before the schema changes: "<name>.backup-<stamp>-v<version>"
// beside the file, a consistent copy made by the engine (VACUUM INTO) from
// the open connection `db`. Only the `keep` newest backups of the file stay.
Result<std::filesystem::path> back_up_database(sqlite3* db, const std::filesystem::path& file, std::int64_t version,
                                               std::string_view stamp, std::size_t keep = 3);

// The backups of `file` beside it, oldest first.
std::vector<std::filesystem::path> database_backups(const std::filesystem::path& file);

}  // namespace pennova::shell
