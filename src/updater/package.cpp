/*
 * Streams one file out of a gzip-compressed tar archive and swaps it into place. install_package
 * opens a temporary file beside the target, unpack_entry inflates the archive through a 64 KiB
 * buffer, and TarReader picks out the wanted member and passes its bytes to the sink, which writes
 * them to the temporary file. The target changes only when commit renames that file over it. An
 * error from the sink travels back through TarReader and unpack_entry, and the ReplacementFile's
 * destructor then removes the temporary file.
 */
#include "updater/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace pennova::updater {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kArchiveSlack = 1 << 20;  // headers, padding and small neighbours
constexpr std::size_t kMaxLongName = 4096;

// Skips leading spaces and stops at the first character that is not an octal digit, such as the
// closing NUL: "00000001750" gives 512 + 448 + 40 = 1000. A field without digits gives no value,
// which start_member reports as a damaged header.
std::optional<std::uint64_t> octal(std::string_view field) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool any = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, any = true) {
    // Multiplying by 8 shifts out the top three bits, so they must be zero. The digit then fits
    // into the freed low bits and cannot overflow.
    if (v > (UINT64_MAX >> 3)) return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(field[i] - '0');
  }
  if (!any) return std::nullopt;
  return v;
}

// A tar name that fills its whole field has no NUL; the field is then returned in full.
std::string_view cstr(std::string_view field) { return field.substr(0, std::min(field.find('\0'), field.size())); }

std::string strip_dot_slash(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

// Reads a tar stream fed in pieces of any size and hands the data of one
// named regular file to the sink.
class TarReader {
 public:
  // The entry name and the sink are referred to, not copied, so both must outlive the reader.
  TarReader(std::string_view entry, std::uint64_t max_bytes, const ChunkSink& sink)
      : entry_(entry), max_bytes_(max_bytes), sink_(sink) {}

  // Consumes `in`; an error stops the reading.
  Result<void> feed(std::string_view in) {
    while (!in.empty() && !done_) {
      // With no data and no padding left, the next bytes belong to a header. The header text and
      // both counters are members, so a piece may end anywhere, even inside a header, and the next
      // call goes on from there.
      if (remaining_ == 0 && padding_ == 0) {
        const std::size_t take = std::min(in.size(), kBlock - header_.size());
        header_.append(in.substr(0, take));
        in.remove_prefix(take);
        if (header_.size() == kBlock) {
          if (auto ok = start_member(); !ok) return ok;
          header_.clear();
        }
        continue;
      }
      if (remaining_ > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), remaining_));
        std::string_view piece = in.substr(0, take);
        in.remove_prefix(take);
        remaining_ -= take;
        if (kind_ == Member::Wanted) {
          if (auto ok = sink_(piece); !ok) return ok;
          // Set only once the last byte has reached the sink, so a file cut short never counts as
          // found. Padding and later members are not read.
          if (remaining_ == 0) found_ = done_ = true;
        } else if (kind_ == Member::LongName && long_name_.size() < kMaxLongName) {
          // A longer name is cut at the limit to bound memory, while its remaining data is still
          // consumed to keep the stream aligned.
          long_name_.append(piece.substr(0, kMaxLongName - long_name_.size()));
        }
        if (remaining_ == 0 && kind_ == Member::LongName) pending_name_ = std::string(cstr(long_name_));
        continue;
      }
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), padding_));
      in.remove_prefix(take);
      padding_ -= take;
    }
    return {};
  }

  bool found() const { return found_; }
  bool ended() const { return ended_; }

 private:
  enum class Member { Skipped, Wanted, LongName };

  Result<void> start_member() {
    std::string_view h = header_;
    // Archives close with zero-filled blocks; the first one is enough to stop.
    if (h.find_first_not_of('\0') == std::string_view::npos) {  // end of archive
      ended_ = done_ = true;
      return {};
    }
    auto size = octal(h.substr(124, 12));
    if (!size) return fail("The update package holds a damaged tar header.");
    const char type = h[156];
    std::string name;
    // A long name read from the preceding member replaces the header's own name fields and is used
    // for one member only.
    if (pending_name_) {
      name = std::move(*pending_name_);
      pending_name_.reset();
    } else {
      name = std::string(cstr(h.substr(345, 155)));  // ustar prefix
      if (!name.empty()) name += '/';
      name += cstr(h.substr(0, 100));
    }
    remaining_ = *size;
    // A size of 1000 leaves 488 bytes in its last block, so 24 follow. The outer modulo turns 512
    // into 0 for sizes that are exact multiples.
    padding_ = (kBlock - *size % kBlock) % kBlock;
    // Skipped members still have their counters set, so their data is passed over. Links and
    // directories stay skipped even when their name matches.
    kind_ = Member::Skipped;
    if (type == 'L') {
      kind_ = Member::LongName;
      long_name_.clear();
    } else if ((type == '0' || type == '\0') && strip_dot_slash(name) == entry_) {
      // Both sizes are refused before the sink sees a byte. An empty file would also never set
      // found_, which happens only while data is consumed.
      if (*size > max_bytes_) return fail("The executable in the update package is larger than allowed.");
      if (*size == 0) return fail("The executable in the update package is empty.");
      kind_ = Member::Wanted;
    }
    return {};
  }

  std::string_view entry_;
  std::uint64_t max_bytes_;
  const ChunkSink& sink_;
  std::string header_;
  std::uint64_t remaining_ = 0;  // data bytes of the current member
  std::uint64_t padding_ = 0;    // up to the next 512-byte boundary
  Member kind_ = Member::Skipped;
  std::string long_name_;
  std::optional<std::string> pending_name_;
  bool found_ = false;
  bool ended_ = false;
  bool done_ = false;
};

}  // namespace

Result<void> unpack_entry(std::string_view archive, std::string_view entry, std::uint64_t max_bytes,
                          const ChunkSink& sink) {
  z_stream z{};
  // Adding 16 makes zlib expect a gzip header and trailer instead of its own format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("Could not start unpacking the update.");
  // Releases the inflate state on every return below, and exists only after the initialisation
  // succeeded.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  TarReader tar(entry, max_bytes, sink);
  const std::uint64_t limit = max_bytes + kArchiveSlack;
  std::uint64_t unpacked = 0;
  std::array<char, 1 << 16> buf;
  int rc = Z_OK;
  std::size_t offset = 0;
  while (!tar.found() && !tar.ended()) {
    // avail_in is narrower than size_t on common 64-bit platforms, so the archive is handed over
    // in slices of at most 1 MiB.
    if (z.avail_in == 0 && offset < archive.size()) {
      const std::size_t take = std::min<std::size_t>(archive.size() - offset, 1u << 20);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + offset));
      z.avail_in = static_cast<uInt>(take);
      offset += take;
    }
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // This code means that zlib could make no progress; with all input handed over, the stream
      // has been cut short.
      if (rc == Z_BUF_ERROR && offset >= archive.size()) return fail("The update package is truncated.");
      return fail("The update package is not a valid gzip archive.");
    }
    const std::size_t produced = buf.size() - z.avail_out;
    unpacked += produced;
    // Checked before feeding, so output past the limit does not reach the sink.
    if (unpacked > limit) return fail("The update package unpacks to more than allowed.");
    if (auto ok = tar.feed(std::string_view(buf.data(), produced)); !ok) return ok;
    // The last call may still have produced bytes, so the loop ends only after they were fed.
    if (rc == Z_STREAM_END) break;
    if (produced == 0 && z.avail_in == 0 && offset >= archive.size()) return fail("The update package is truncated.");
  }
  if (tar.found()) return {};
  // A gzip stream that ends before the tar's closing block was cut before compression or packed
  // incompletely; otherwise the archive is whole and just lacks the entry.
  if (!tar.ended() && rc == Z_STREAM_END) return fail("The update package is truncated.");
  return fail("The update package holds no file named \"" + std::string(entry) + "\".");
}

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  // The temporary file shares the target's directory because rename cannot cross file systems.
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  unsigned mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string temp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  // mkstemp writes the chosen name into temp and opens the file for its owner only; commit applies
  // the final mode.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return fail("Could not install the update (writing beside " + target.string() + "): " + std::strerror(errno));
  return ReplacementFile(target, std::move(temp), fd, mode);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_), mode_(other.mode_) {
  // The moved-from object must own nothing, or its destructor would close the descriptor and
  // delete the file now held by the new one.
  other.fd_ = -1;
  other.temp_.clear();
}

ReplacementFile::~ReplacementFile() { discard(); }

// Reads errno, so it must be called straight after the failed system call.
Error ReplacementFile::failure(const char* what) const {
  return fail(std::string("Could not install the update (") + what + " " + target_.string() +
              "): " + std::strerror(errno));
}

// May run repeatedly: -1 and an empty name mark what is already released. After a successful
// commit it does nothing.
void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Result<void> ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail("Could not install the update: the file is closed.");
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop continues with the rest; an interrupted
    // call is repeated.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure("writing beside");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> ReplacementFile::commit() {
  if (fd_ < 0) return fail("Could not install the update: the file is closed.");
  // The contents are flushed before the rename, so that a crash cannot leave the target's name on
  // data that never reached the disk.
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0 || ::fsync(fd_) != 0) return failure("writing beside");
  ::close(fd_);
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return failure("replacing");
  // The temporary name no longer exists. If the rename failed, the name is kept so that the
  // destructor deletes the file.
  temp_.clear();
  const std::filesystem::path dir = target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
  // Flushing the directory makes the rename itself durable. A failure here is ignored, since the
  // new file is already in place.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<void> install_package(std::string_view archive, std::string_view entry, std::uint64_t max_bytes,
                             const std::filesystem::path& target) {
  auto file = ReplacementFile::create(target);
  if (!file) return fail(file.error());
  auto unpacked = unpack_entry(archive, entry, max_bytes, [&](std::string_view chunk) { return file->write(chunk); });
  if (!unpacked) return unpacked;
  return file->commit();
}

}  // namespace pennova::updater
