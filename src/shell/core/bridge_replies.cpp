#include "shell/core/bridge_replies.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void OneTimeReplies::drop_expired(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = now - it->second.stored > lifetime_ ? entries_.erase(it) : std::next(it);
  }
}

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

Result<Envelope> make_envelope(Response& response) {
  Envelope envelope;
  try {
    if (response.bytes) {
      const std::string& b = *response.bytes;
      const std::size_t size = sodium_base64_ENCODED_LEN(b.size(), sodium_base64_VARIANT_ORIGINAL);
      envelope.head = "{\"bytes\":\"";
      envelope.value.resize(size);
      sodium_bin2base64(envelope.value.data(), size, reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                        sodium_base64_VARIANT_ORIGINAL);
      envelope.value.resize(size - 1);  // without the terminating NUL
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

Result<std::string> reply_envelope(Envelope envelope, OneTimeReplies& store) {
  if (envelope.size() <= kInlineReplyBytes) return std::move(envelope).joined();
  const std::string id = store.put(std::move(envelope).joined());
  return json::object({{"fetch", std::string(kAppOrigin) + std::string(kReplyPath) + id}}).dump();
}

Result<std::string> reply_envelope(Response& response, OneTimeReplies& store) {
  auto envelope = make_envelope(response);
  if (!envelope) return std::move(envelope).take_error();
  return reply_envelope(std::move(envelope).value(), store);
}

SealedText& SealedText::operator=(SealedText&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SealedText::~SealedText() {
  if (fd_ >= 0) ::close(fd_);
}

Result<SealedText> seal_envelope(const Envelope& envelope) {
  SealedText file(::memfd_create("pennova-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (file.fd() < 0) return fail(std::string("cannot make a memory file for the answer: ") + std::strerror(errno));
  for (std::string_view piece :
       {std::string_view(envelope.head), std::string_view(envelope.value), std::string_view(envelope.tail)}) {
    while (!piece.empty()) {
      const ssize_t n = ::write(file.fd(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(std::string("cannot write the answer: ") + std::strerror(errno));
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (::fcntl(file.fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail(std::string("cannot seal the answer: ") + std::strerror(errno));
  return file;
}

}  // namespace pennova::shell
