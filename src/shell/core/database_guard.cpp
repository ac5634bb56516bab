#include "shell/core/database_guard.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWalMagicLittleEndian = 0x377f0682;
constexpr std::uint32_t kWalMagicBigEndian = 0x377f0683;
constexpr std::uint32_t kWalFormatVersion = 3007000;
constexpr std::size_t kWalHeaderSize = 32;
constexpr std::size_t kWalIndexHeaderSize = 48;

fs::path with_suffix(const fs::path& file, std::string_view suffix) {
  fs::path p = file;
  p += std::string(suffix);
  return p;
}

std::optional<std::vector<unsigned char>> read_prefix(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes(n);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::uint32_t read_u32(const unsigned char* p, bool big_endian) {
  if (big_endian) return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The header of a write-ahead log, when it is one the engine would apply:
// the right magic and version, a page size it accepts and a matching checksum.
struct WalHeader {
  std::uint32_t page_size;
  std::array<unsigned char, 8> salts;
};

std::optional<WalHeader> read_wal_header(const fs::path& wal) {
  auto bytes = read_prefix(wal, kWalHeaderSize);
  if (!bytes || bytes->size() < kWalHeaderSize) return std::nullopt;
  const unsigned char* h = bytes->data();
  const std::uint32_t magic = read_u32(h, true);
  if (magic != kWalMagicLittleEndian && magic != kWalMagicBigEndian) return std::nullopt;
  if (read_u32(h + 4, true) != kWalFormatVersion) return std::nullopt;
  const std::uint32_t page_size = read_u32(h + 8, true);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return std::nullopt;
  // The checksum of the first 24 bytes, read in the byte order the magic names.
  const bool big_endian = magic == kWalMagicBigEndian;
  std::uint32_t s0 = 0, s1 = 0;
  for (std::size_t i = 0; i < 24; i += 8) {
    s0 += read_u32(h + i, big_endian) + s1;
    s1 += read_u32(h + i + 4, big_endian) + s0;
  }
  if (s0 != read_u32(h + 24, true) || s1 != read_u32(h + 28, true)) return std::nullopt;
  WalHeader header{page_size, {}};
  std::copy(h + 16, h + 24, header.salts.begin());
  return header;
}

// The page size the database file's header names, when it has one.
std::optional<std::uint32_t> database_page_size(const fs::path& file) {
  auto bytes = read_prefix(file, 100);
  if (!bytes || bytes->size() < 100) return std::nullopt;
  static constexpr std::string_view kMagic("SQLite format 3\0", 16);
  if (std::string_view(reinterpret_cast<const char*>(bytes->data()), 16) != kMagic) return std::nullopt;
  const std::uint32_t size = (std::uint32_t{(*bytes)[16]} << 8) | (*bytes)[17];
  return size == 1 ? 65536u : size;
}

// A "file:" name of `file` with every byte outside a small safe set escaped,
// so that nothing in the path is read as a URI parameter.
std::string file_uri(const fs::path& file, std::string_view parameters) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  const std::string native = fs::absolute(file).native();
  for (unsigned char c : native) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  uri += '?';
  uri += parameters;
  return uri;
}

struct Opened {
  sqlite3* db = nullptr;
  ~Opened() {
    if (db) sqlite3_close_v2(db);
  }
};

// The file alone, without its log (`immutable`: no log, no locks, no writes),
// or with its log applied (read-only; the engine may make the log's index).
Result<void> open_read_only(Opened& opened, const fs::path& file, bool with_log) {
  const int rc = with_log ? sqlite3_open_v2(file.c_str(), &opened.db, SQLITE_OPEN_READONLY, nullptr)
                          : sqlite3_open_v2(file_uri(file, "immutable=1").c_str(), &opened.db,
                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) return fail(opened.db ? sqlite3_errmsg(opened.db) : "out of memory");
  return {};
}

struct CheckOutcome {
  int code = SQLITE_OK;  // the engine's code of a failure
  std::string text;      // "ok", or what failed
};

CheckOutcome quick_check(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  CheckOutcome out;
  out.code = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
  if (out.code == SQLITE_OK) {
    out.code = sqlite3_step(stmt);
    if (out.code == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      out.text = text ? reinterpret_cast<const char*>(text) : "";
      out.code = SQLITE_OK;
    }
  }
  if (out.code != SQLITE_OK) out.text = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

// The migrations bookkeeping as (version -> time applied); empty when the
// table is not there.
std::map<std::int64_t, std::string> migration_rows(sqlite3* db) {
  std::map<std::int64_t, std::string> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT version, applied_at FROM _pennova_migrations", -1, &stmt, nullptr) != SQLITE_OK)
    return rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* at = sqlite3_column_text(stmt, 1);
    rows[sqlite3_column_int64(stmt, 0)] = at ? reinterpret_cast<const char*>(at) : "";
  }
  sqlite3_finalize(stmt);
  return rows;
}

DatabaseInspection damaged(std::string reason) {
  DatabaseInspection out;
  out.verdict = DatabaseInspection::Verdict::damaged;
  out.reason = std::move(reason);
  return out;
}

}  // namespace

bool database_is_read_only(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  if ((st.st_mode & S_IWUSR) == 0) return true;
  return ::access(file.c_str(), W_OK) != 0 || ::access(file.parent_path().c_str(), W_OK) != 0;
}

DatabaseInspection inspect_database(const fs::path& file) {
  const std::string name = file.filename().string();
  const fs::path wal = with_suffix(file, "-wal");
  const fs::path shm = with_suffix(file, "-shm");
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  const auto log = read_wal_header(wal);
  if (!exists) {
    if (log) return damaged("the write-ahead log " + wal.filename().string() + " is there without " + name + ".");
    return {};
  }

  DatabaseInspection out;
  if (log) {
    if (auto page_size = database_page_size(file); page_size && *page_size != log->page_size) {
      return damaged("the write-ahead log " + wal.filename().string() +
                     " belongs to another database (its page size is " + std::to_string(log->page_size) + " bytes, " +
                     name + "'s is " + std::to_string(*page_size) + ").");
    }
    // The log's index is the engine's cache, rebuilt from the log by the first
    // connection; one that names another log's salts is noted, not trusted.
    if (auto index = read_prefix(shm, kWalIndexHeaderSize); index && index->size() == kWalIndexHeaderSize) {
      if ((*index)[12] == 1 && !std::equal(log->salts.begin(), log->salts.end(), index->begin() + 32))
        out.notes.push_back(shm.filename().string() + " indexes another write-ahead log; SQLite rebuilds it from " +
                            wal.filename().string() + ".");
    }
  }

  // Without a log, the file alone is read (nothing is made beside it).
  Opened whole;
  if (auto opened = open_read_only(whole, file, log.has_value()); !opened) {
    out.verdict = DatabaseInspection::Verdict::unopened;
    out.reason = opened.error();
    return out;
  }
  const CheckOutcome check = quick_check(whole.db);
  const int primary = check.code & 0xFF;
  if (primary == SQLITE_NOTADB || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH ||
      primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    out.verdict = DatabaseInspection::Verdict::unopened;
    out.reason = check.text;
    return out;
  }
  if (check.code != SQLITE_OK) return damaged(name + " is damaged: " + check.text + ".");
  if (check.text != "ok") {
    // The engine's first finding, without the heading it puts before each database's findings.
    std::string finding = check.text;
    if (constexpr std::string_view kHeading = "*** in database main ***\n"; finding.starts_with(kHeading))
      finding.erase(0, kHeading.size());
    return damaged(name + " fails SQLite's integrity check (" + finding + ").");
  }

  if (log) {
    // Every migration the file alone records must still be there, applied at
    // the same moment, once the log is applied: a log of another database
    // brings that database's own bookkeeping (or none).
    Opened alone;
    if (open_read_only(alone, file, false)) {
      const auto before = migration_rows(alone.db);
      const auto after = migration_rows(whole.db);
      for (const auto& [version, at] : before) {
        auto it = after.find(version);
        if (it == after.end() || it->second != at)
          return damaged("the write-ahead log " + wal.filename().string() +
                         " belongs to another database: applying it would replace the notes in " + name + ".");
      }
    }
  }
  if (database_is_read_only(file)) out.verdict = DatabaseInspection::Verdict::read_only;
  return out;
}

std::vector<fs::path> database_files(const fs::path& file) {
  std::vector<fs::path> files;
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path p = with_suffix(file, suffix);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) files.push_back(std::move(p));
  }
  return files;
}

std::vector<MovedFile> damaged_file_names(const fs::path& file, std::string_view stamp) {
  std::vector<MovedFile> moves;
  for (auto& from : database_files(file)) {
    fs::path to = from;
    to += ".damaged-" + std::string(stamp);
    moves.push_back({std::move(from), std::move(to)});
  }
  return moves;
}

Result<std::vector<MovedFile>> move_database_aside(const fs::path& file, std::string_view stamp) {
  auto moves = damaged_file_names(file, stamp);
  for (const auto& m : moves) {
    std::error_code ec;
    // Never over an existing file: that one would be lost.
    if (fs::exists(fs::symlink_status(m.to, ec)))
      return fail("cannot move " + m.from.string() + ": " + m.to.string() + " exists");
    fs::rename(m.from, m.to, ec);
    if (ec) return fail("cannot move " + m.from.string() + " to " + m.to.string() + ": " + ec.message());
  }
  return moves;
}

std::string file_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::vector<fs::path> database_backups(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".backup-";
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind(prefix, 0) == 0 && entry.is_regular_file(ec)) found.push_back(entry.path());
  }
  // The stamp sorts by time.
  std::sort(found.begin(), found.end());
  return found;
}

Result<fs::path> back_up_database(sqlite3* db, const fs::path& file, std::int64_t version, std::string_view stamp,
                                  std::size_t keep) {
  const std::string base = file.filename().string() + ".backup-" + std::string(stamp) + "-v" + std::to_string(version);
  fs::path target = file.parent_path() / base;
  std::error_code ec;
  // Two backups within one second: the later one gets a number.
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
    target = file.parent_path() / (base + "-" + std::to_string(n));
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &stmt, nullptr) != SQLITE_OK)
    return fail("cannot back up " + file.string() + ": " + sqlite3_errmsg(db));
  sqlite3_bind_text(stmt, 1, target.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) {
    std::string error = sqlite3_errmsg(db);
    fs::remove(target, ec);  // a partial copy of our own making
    return fail("cannot back up " + file.string() + " to " + target.string() + ": " + error);
  }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  auto backups = database_backups(file);
  for (std::size_t i = 0; i + keep < backups.size(); ++i) fs::remove(backups[i], ec);
  return target;
}

}  // namespace pennova::shell
