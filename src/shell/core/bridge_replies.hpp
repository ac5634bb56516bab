// How an answer travels back to the page. Small answers go in the bridge's
// reply; a large one is written on the thread that made it into a sealed
// memory file that the host's module in the page's process hands to the page
// or, without that module, left in a one-time store that the page fetches
// from the application's scheme, so that neither the main loop nor the
// bridge's message carries its text.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/core/file_access.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

// Answers above this size are handed to the page in a sealed memory file, or
// fetched by the page, rather than sent in the bridge's reply.
inline constexpr std::size_t kInlineReplyBytes = 256u * 1024u;
// Where the page fetches a stored answer: this path + its one-time id.
inline constexpr std::string_view kReplyPath = "/__bridge/reply/";
// Where the page posts the JSON text of large arguments before the call
// that names them (answered with their one-time id), so the host reads them
// from a request body off its main loop instead of out of the page's message.
inline constexpr std::string_view kUploadPath = "/__bridge/upload";
// The most the uploaded arguments of one call may hold.
inline constexpr std::size_t kMaxUploadBytes = 256u * 1024u * 1024u;
inline constexpr std::string_view kArgsTooLargeText = "the call's arguments are larger than the host takes";

// Texts kept for one fetch each, under ids nobody can guess; a text nobody
// fetched within `lifetime` is dropped.
class OneTimeReplies {
 public:
  explicit OneTimeReplies(std::chrono::seconds lifetime = std::chrono::seconds(120)) : lifetime_(lifetime) {}

  std::string put(std::string text);
  // The text once; nothing for an unknown, taken or expired id.
  std::optional<std::string> take(std::string_view id);
  // Uploaded arguments are kept beside the answers under ids of their own
  // kind: an answer is never taken as arguments, nor an upload fetched.
  std::string put_upload(std::string text);
  std::optional<std::string> take_upload(std::string_view id);
  std::size_t size();

 private:
  void drop_expired(std::chrono::steady_clock::time_point now);
  std::string put_as(std::string_view prefix, std::string text);
  std::optional<std::string> take_as(std::string_view prefix, std::string_view id);

  struct Entry {
    std::string text;
    std::chrono::steady_clock::time_point stored;
  };
  std::chrono::seconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Takes the uploaded parts `ids` names (one-time ids separated by commas, in
// order). Fails when any part is missing (each found part is dropped then
// too) or the parts together exceed `max_bytes`.
Result<std::vector<std::string>> take_uploaded_parts(OneTimeReplies& store, std::string_view ids,
                                                     std::string_view command, std::size_t max_bytes = kMaxUploadBytes);

// The text the page's bridge script reads ({"ok": value} or {"bytes":
// base64}) in three pieces that follow one another, so that a large value
// already written as JSON text is framed without being copied.
struct Envelope {
  std::string head;
  std::string value;
  std::string tail;

  std::size_t size() const { return head.size() + value.size() + tail.size(); }
  std::string joined() &&;
};

// Runs on any thread; takes the response's JSON text. A value that cannot be
// written is a failure.
Result<Envelope> make_envelope(Response& response);

// A JSON text with its characters beyond ASCII written as \u escapes, when
// that makes it no longer than the two bytes a character it would take in the
// page (a page string holding any such character keeps two bytes for every
// character, and carrying it to the page costs by the byte); the text as it
// is otherwise. JSON holds such characters only inside strings, so the value
// read is the same.
std::string ascii_json_text(std::string text);

// The envelope's text (ASCII where that is smaller, see above) or, for a
// large answer left in `store`, {"fetch": address}. Runs on any thread.
Result<std::string> reply_envelope(Response& response, OneTimeReplies& store);
Result<std::string> reply_envelope(Envelope envelope, OneTimeReplies& store);

// A large answer handed to the page's process: the envelope in a memory
// file that nobody can change any more (its size, and its bytes, are
// sealed), written on the answering thread and read by the page's process
// without passing through the main loop.
Result<UniqueFd> seal_envelope(const Envelope& envelope);

}  // namespace pennova::shell
