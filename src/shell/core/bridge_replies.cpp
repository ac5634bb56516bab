/*
 * Frames a response as JSON text and chooses how it leaves: inline, through the one-time store, or
 * in a sealed memory file. make_envelope builds the three pieces, which reply_envelope joins and
 * seal_envelope writes out one after another. The store also holds uploaded arguments in the same
 * map under one mutex, told apart by the id's prefix.
 */
#include "shell/core/bridge_replies.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.hpp"
#include "shell/core/app_scheme.hpp"

namespace pennova::shell {

namespace {
constexpr std::string_view kReplyPrefix = "r";
constexpr std::string_view kUploadPrefix = "u";
}  // namespace

std::string OneTimeReplies::put(std::string text) { return put_as(kReplyPrefix, std::move(text)); }
std::optional<std::string> OneTimeReplies::take(std::string_view id) { return take_as(kReplyPrefix, id); }
std::string OneTimeReplies::put_upload(std::string text) { return put_as(kUploadPrefix, std::move(text)); }
std::optional<std::string> OneTimeReplies::take_upload(std::string_view id) { return take_as(kUploadPrefix, id); }

// Sixteen random bytes become 32 hex digits plus a terminator, so an id is 33 characters with its
// prefix. Expired entries are dropped here and in take_as; no timer does it.
std::string OneTimeReplies::put_as(std::string_view prefix, std::string text) {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  std::string id = std::string(prefix) + hex;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  entries_[id] = Entry{std::move(text), now};
  return id;
}

std::optional<std::string> OneTimeReplies::take_as(std::string_view prefix, std::string_view id) {
  // Keeps the two kinds apart: an upload's id passed to take() stops here and its entry stays
  // stored.
  if (!id.starts_with(prefix)) return std::nullopt;
  std::lock_guard lock(mutex_);
  drop_expired(std::chrono::steady_clock::now());
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  std::string text = std::move(it->second.text);
  entries_.erase(it);
  return text;
}

std::size_t OneTimeReplies::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// The caller must hold `mutex_`; it is not recursive, so locking here would deadlock. An entry
// exactly `lifetime_` old is still kept.
void OneTimeReplies::drop_expired(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = now - it->second.stored > lifetime_ ? entries_.erase(it) : std::next(it);
  }
}

// For "ua,ub" the first comma is at 2, giving "ua"; `at` becomes 3, no comma follows, so "ub" runs
// to the end and `at` = 6 ends the loop. A trailing comma yields one empty id, which counts as
// missing. A total equal to `max_bytes` passes.
Result<std::vector<std::string>> take_uploaded_parts(OneTimeReplies& store, std::string_view ids,
                                                     std::string_view command, std::size_t max_bytes) {
  std::vector<std::string> parts;
  std::size_t total = 0;
  bool missing = ids.empty();
  for (std::size_t at = 0; at <= ids.size() && !ids.empty();) {
    const std::size_t comma = std::min(ids.find(',', at), ids.size());
    // Every named part is taken, so none is left behind after a failure.
    if (auto part = store.take_upload(ids.substr(at, comma - at))) {
      total += part->size();
      parts.push_back(std::move(*part));
    } else {
      missing = true;
    }
    at = comma + 1;
  }
  if (missing) return fail("the arguments of " + std::string(command) + " were no longer available");
  if (total > max_bytes) return fail(std::string(kArgsTooLargeText));
  return parts;
}

std::string Envelope::joined() && {
  if (head.empty() && tail.empty()) return std::move(value);
  std::string text;
  text.reserve(size());
  text += head;
  text += value;
  text += tail;
  return text;
}

// Bytes win over JSON text, and JSON text over the plain value. Base64 needs no JSON escaping, so
// it is framed directly. Only dump() has to build the whole text, leaving head and tail empty; it
// throws on strings that are not valid UTF-8, which becomes the failure.
Result<Envelope> make_envelope(Response& response) {
  Envelope envelope;
  try {
    if (response.bytes) {
      const std::string& b = *response.bytes;
      envelope.head = "{\"bytes\":\"";
      append_base64(envelope.value, reinterpret_cast<const unsigned char*>(b.data()), b.size());
      envelope.tail = "\"}";
    } else if (response.json_text) {
      envelope.head = "{\"ok\":";
      envelope.value = std::move(*response.json_text);
      envelope.tail = "}";
      response.json_text.reset();
    } else {
      envelope.value = json::object({{"ok", response.value}}).dump();
    }
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  return envelope;
}

std::string ascii_json_text(std::string text) {
  // Characters, and characters beyond ASCII (each the lead byte of its UTF-8
  // sequence), counted first: most answers hold none.
  std::size_t characters = 0;
  std::size_t escaped_size = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    ++characters;
    escaped_size += c < 0x80 ? 1 : c >= 0xF0 ? 12 : 6;  // beyond the first plane: a surrogate pair
  }
  // "cafés" has 5 characters and would take 4 + 6 = 10 bytes, within 2 * 5, so it is escaped;
  // "café" would take 9, over 8, and stays as it is. Equal counts mean pure ASCII.
  if (escaped_size == characters || escaped_size > 2 * characters) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(escaped_size);
  auto escape = [&](unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    unsigned cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    // Lead bytes C0 and C1 could only start overlong forms, and those above F4 would pass
    // U+10FFFF. The length test keeps the loop below inside the text.
    bool valid = c >= 0xC2 && c <= 0xF4 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // (the host writes valid UTF-8; should a text not be, it goes as it is)
    if (!valid || (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return text;
    if (cp < 0x10000) {
      escape(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600: the upper bits give 0x3D and so d83d, the lower ten give
      // 0x200 and so de00.
      escape(0xD800 + ((cp - 0x10000) >> 10));
      escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    i += len;
  }
  return out;
}

Result<std::string> reply_envelope(Envelope envelope, OneTimeReplies& store) {
  // The size is measured before escaping, and exactly kInlineReplyBytes still goes inline. A
  // stored text is kept unescaped.
  if (envelope.size() <= kInlineReplyBytes) return ascii_json_text(std::move(envelope).joined());
  const std::string id = store.put(std::move(envelope).joined());
  return json::object({{"fetch", std::string(kAppOrigin) + std::string(kReplyPath) + id}}).dump();
}

Result<std::string> reply_envelope(Response& response, OneTimeReplies& store) {
  auto envelope = make_envelope(response);
  if (!envelope) return std::move(envelope).take_error();
  return reply_envelope(std::move(envelope).value(), store);
}

// MFD_ALLOW_SEALING is required, or the later F_ADD_SEALS would be refused. The file offset is
// left at the end, so a reader has to map the file or seek back first.
Result<UniqueFd> seal_envelope(const Envelope& envelope) {
  UniqueFd file(::memfd_create("pennova-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (file.get() < 0) return fail(std::string("cannot make a memory file for the answer: ") + std::strerror(errno));
  for (std::string_view piece :
       {std::string_view(envelope.head), std::string_view(envelope.value), std::string_view(envelope.tail)}) {
    while (!piece.empty()) {
      const ssize_t n = ::write(file.get(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      // Zero counts as failure too, since retrying it could loop forever.
      if (n <= 0) return fail(std::string("cannot write the answer: ") + std::strerror(errno));
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Seals go on only after the last write, as F_SEAL_WRITE blocks further ones; F_SEAL_SEAL then
  // fixes the set of seals.
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail(std::string("cannot seal the answer: ") + std::strerror(errno));
  return file;
}

}  // namespace pennova::shell
