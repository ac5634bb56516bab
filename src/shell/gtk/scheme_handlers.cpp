/*
 * Answers the page's requests for two URI schemes, each through its own static callback that gets
 * the SchemeHandlers object as user data. The application scheme takes uploads, hands out stored
 * replies and serves built-in assets; the asset scheme serves files from disk after a scope check,
 * whole or by range. Both build their response headers first and end in finish_with_stream,
 * directly or through a helper that wraps text in a memory stream. That call takes the headers
 * over, so each request must be answered once and its headers left alone afterwards. Uploads are
 * the one path that answers after its callback has returned.
 */
#include "shell/gtk/scheme_handlers.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "shell/core/app_scheme.hpp"
#include "shell/core/file_access.hpp"

namespace pennova::shell::gtk {

namespace {

// Answers a request with `length` bytes read from `stream`.
void finish_with_stream(WebKitURISchemeRequest* request, guint status, const std::string& mime, GInputStream* stream,
                        gint64 length, SoupMessageHeaders* headers) {
  // The response holds its own reference to the stream, so callers drop theirs once this function
  // returns.
  auto* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!mime.empty()) {
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// g_bytes_new copies the body, so the string may go away while WebKit is still reading the stream.
void finish_with(WebKitURISchemeRequest* request, guint status, const std::string& mime, std::string body,
                 SoupMessageHeaders* headers) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_with_stream(request, status, mime, stream, static_cast<gint64>(body.size()), headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The most a range answer holds; a larger range is answered in part (the
// Content-Range says which), as media players expect.
constexpr std::uint64_t kMaxRangeBytes = 16u * 1024u * 1024u;

// An address that cannot be parsed or has no host gives an empty string, which on_app_scheme
// answers with 404 like a foreign host.
std::string host_of(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  return host;
}

// Serves a text without copying it.
void finish_with_text(WebKitURISchemeRequest* request, const std::string& mime, std::string text,
                      SoupMessageHeaders* headers) {
  // The bytes point into this heap string, so it must live as long as they do. The free function
  // deletes it when the last reference goes, which may be well after this function returns.
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_with_stream(request, 200, mime, stream, static_cast<gint64>(g_bytes_get_size(bytes)), headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A part of the JSON text of a call's large arguments, posted by the page
// before the call. The web engine's body stream is read on the main loop, so
// it is read in small pieces, each its own turn of the loop, and kept under a
// one-time id, which is the answer.
struct Upload {
  // The request and the body are each held by one reference, released in finish_upload; the
  // headers pass to the response there instead.
  WebKitURISchemeRequest* request;
  GInputStream* body;
  SoupMessageHeaders* headers;
  std::shared_ptr<OneTimeReplies> store;
  std::string text;
};

// An upper bound for one read. A read may bring less, and a short piece does not mean the end of
// the body.
constexpr gsize kUploadPiece = 512u * 1024u;

// Every started upload ends here, and the record is deleted, so a caller must return at once
// without touching it.
void finish_upload(Upload* upload, guint status, std::string answer) {
  finish_with(upload->request, status, "text/plain; charset=utf-8", std::move(answer), upload->headers);
  g_object_unref(upload->request);
  g_object_unref(upload->body);
  delete upload;
}

// Starts one read; its callback either ends the upload or calls this again, so reads never overlap
// and the pieces are appended in order. If reads come back full, a body of 1.25 MiB takes four:
// 512 KiB, 512 KiB, 256 KiB and an empty one.
void read_upload_piece(Upload* upload) {
  g_input_stream_read_bytes_async(
      upload->body, kUploadPiece, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* upload = static_cast<Upload*>(data);
        GError* error = nullptr;
        GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!piece) {
          std::string text = std::string("the call's arguments could not be read: ") + error->message;
          g_error_free(error);
          return finish_upload(upload, 400, std::move(text));
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(piece, &size));
        // An empty piece is the end of the stream. Only now is the text stored, so a failed or
        // oversized upload never gets an id.
        if (size == 0) {
          g_bytes_unref(piece);
          std::string id = upload->store->put_upload(std::move(upload->text));
          return finish_upload(upload, 200, std::move(id));
        }
        // Checked before appending, so the kept text never passes the limit; a total exactly at
        // the limit is still accepted.
        if (upload->text.size() + size > kMaxUploadBytes) {
          g_bytes_unref(piece);
          return finish_upload(upload, 413, std::string(kArgsTooLargeText));
        }
        upload->text.append(bytes, size);
        g_bytes_unref(piece);
        read_upload_piece(upload);
      },
      upload);
}

void receive_upload(WebKitURISchemeRequest* request, const std::shared_ptr<OneTimeReplies>& store,
                    SoupMessageHeaders* headers) {
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!method || std::string_view(method) != "POST" || !body) {
    // The body getter hands over a reference, which has to be dropped here because no Upload takes
    // it.
    if (body) g_object_unref(body);
    return finish_with(request, 405, "text/plain; charset=utf-8", "", headers);
  }
  // The extra reference keeps the request alive until the last read has finished, long after the
  // scheme callback has returned.
  auto* upload = new Upload{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, headers, store, {}};
  read_upload_piece(upload);
}

}  // namespace

// The context gets a bare pointer to this object and no destroy function, so the object must
// outlive the requests served through the context.
void SchemeHandlers::register_in(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_asset_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
  }
}

// The order decides the meaning of a path: the upload path and the reply prefix are tested before
// the asset table, so an asset under either would not be reached.
void SchemeHandlers::on_app_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<SchemeHandlers*>(self_ptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (host_of(uri) != "localhost") {
    finish_with(request, 404, "text/plain; charset=utf-8", "", headers);
    return;
  }
  const std::string path = request_path_of(webkit_uri_scheme_request_get_path(request));
  if (path == kUploadPath) return receive_upload(request, self->replies_, headers);
  if (path.rfind(kReplyPath, 0) == 0) {
    // A large bridge answer, fetched once by the page that asked.
    auto text = self->replies_->take(std::string_view(path).substr(kReplyPath.size()));
    if (!text) return finish_with(request, 404, "text/plain; charset=utf-8", "", headers);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    return finish_with_text(request, "application/json", std::move(*text), headers);
  }
  const auto found = self->ctx_.assets.resolve(path);
  std::optional<std::string> body = found ? self->ctx_.assets.content(*found->entry) : std::nullopt;
  if (!body) {
    finish_with(request, 404, "text/plain; charset=utf-8", "", headers);
    return;
  }
  const std::string mime = mime_type_for(found->path);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  // "no-cache" lets a copy be kept but has it checked again before use, unlike the "no-store" of
  // uploads and replies.
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  // A prefix test, so a type with a charset after it counts as HTML too.
  if (mime.rfind("text/html", 0) == 0) {
    soup_message_headers_replace(headers, "Content-Security-Policy", self->ctx_.content_security_policy.c_str());
  }
  finish_with(request, 200, mime, std::move(*body), headers);
}

void SchemeHandlers::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<SchemeHandlers*>(self_ptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Set before the first check, so refusals carry the cross-origin headers as well.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Content-Range, Content-Length");
  // Gives the headers away, so each use must be followed by a return.
  auto forbidden = [&] { finish_with(request, 403, "", "", headers); };

  const auto path = asset_path_of(webkit_uri_scheme_request_get_uri(request));
  if (!path) return forbidden();
  // The scope judges the resolved path, and the same value is opened below; checking one form and
  // opening another would make the decision meaningless.
  const auto resolved = resolve_for_scope(*path);
  if (!self->asset_scope_.allows(resolved)) return forbidden();
  // The file is answered from the descriptor of the path just decided:
  // reached without links, regular, never re-opened by its name.
  int err = 0;
  UniqueFd fd = open_regular_for_reading(resolved, err);
  struct stat st {};
  // The size comes from the open descriptor, so it belongs to the very file that is read.
  if (!fd || ::fstat(fd.get(), &st) != 0) return forbidden();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  const std::string mime = mime_type_for(resolved.string());
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
  ByteRange range;
  const RangeResult rr = range_header ? parse_byte_range(range_header, size, range) : RangeResult::None;
  if (rr == RangeResult::Unsatisfiable) {
    soup_message_headers_replace(headers, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    finish_with(request, 416, mime, "", headers);
    return;
  }
  if (rr == RangeResult::None) {
    // The whole file, streamed.
    GInputStream* stream = g_unix_input_stream_new(fd.release(), TRUE);
    // The stream now owns the descriptor and closes it; release() keeps UniqueFd from closing it a
    // second time.
    finish_with_stream(request, 200, mime, stream, static_cast<gint64>(size), headers);
    g_object_unref(stream);
    return;
  }
  // Both ends are inclusive, hence the -1 here and the +1 below. A range from 0 to 49999999 is cut
  // to end at 16777215, which gives a length of 16777216.
  range.end = std::min(range.end, range.start + kMaxRangeBytes - 1);
  const std::uint64_t length = range.end - range.start + 1;
  std::string body(length, '\0');
  std::uint64_t done = 0;
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call is simply repeated.
  while (done < length) {
    const ssize_t got = ::pread(fd.get(), body.data() + done, length - done, static_cast<off_t>(range.start + done));
    if (got < 0 && errno == EINTR) continue;
    // A refusal is still possible here because the whole part is gathered before anything is
    // answered.
    if (got <= 0) return forbidden();  // the file shrank or cannot be read
    done += static_cast<std::uint64_t>(got);
  }
  // Uses the shortened end, so it matches the body: bytes 100 to 199 of a 1000-byte file give
  // "bytes 100-199/1000" and 100 bytes.
  const std::string content_range =
      "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" + std::to_string(size);
  soup_message_headers_replace(headers, "Content-Range", content_range.c_str());
  finish_with(request, 206, mime, std::move(body), headers);
}

}  // namespace pennova::shell::gtk
