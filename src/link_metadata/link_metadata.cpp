/*
 * Builds a preview record from a page that has already been fetched. Addresses pass through
 * libcurl's URL parser and come out as Url values in one serialised form, from which video ids are
 * read. The record is filled by asking sources in order of preference: the page's meta elements,
 * its title, the oEmbed reply, and last what the address itself tells. Each text taken from the
 * page or the oEmbed reply goes through clean_text, which turns blank text into an absent value so
 * that the next source gets its chance. Nothing here keeps state between calls.
 */
#include "link_metadata/link_metadata.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/text.hpp"

namespace pennova::link_metadata {

namespace {

// ---- UTF-8 and white space ----

// Reads one code point at `i` of valid UTF-8 (invalid bytes count as one
// character each) and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // `i` must be inside `s`. The top bits of this first byte tell how many continuation bytes have
  // to follow.
  const auto c = static_cast<unsigned char>(s[i]);
  // The bounds test lets a sequence cut off at the end of the text fall through to the single-byte
  // case below.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80; };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c & 0xe0) == 0xc0 && cont(1)) {
    // For the bytes c3 a9 this is (0x03 << 6) | 0x29 = 0xe9.
    char32_t cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3fu);
    i += 2;
    return cp;
  }
  if ((c & 0xf0) == 0xe0 && cont(1) && cont(2)) {
    char32_t cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 6) |
                  (static_cast<unsigned char>(s[i + 2]) & 0x3fu);
    i += 3;
    return cp;
  }
  if ((c & 0xf8) == 0xf0 && cont(1) && cont(2) && cont(3)) {
    char32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 12) |
                  ((static_cast<unsigned char>(s[i + 2]) & 0x3fu) << 6) |
                  (static_cast<unsigned char>(s[i + 3]) & 0x3fu);
    i += 4;
    return cp;
  }
  // Even an invalid byte moves `i` forward, so a caller's loop always ends.
  ++i;
  return 0xfffd;
}

// ---- URLs (libcurl's parser) ----

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part that is absent and a part that cannot be read give the same empty answer. The text is
// copied because libcurl's buffer must go back through curl_free.
std::optional<std::string> url_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(h, part, &v, flags) != CURLUE_OK || !v) return std::nullopt;
  std::string out(v);
  curl_free(v);
  return out;
}

// Builds the serialisation from the parsed parts.
std::optional<Url> url_from_handle(CURLU* h) {
  Url u;
  auto scheme = url_part(h, CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  u.scheme = to_lower_ascii(*scheme);
  // Asks for an international host name in its ASCII form, and takes the host as parsed if that
  // conversion fails.
  auto host = url_part(h, CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = url_part(h, CURLUPART_HOST);
  u.host = host ? to_lower_ascii(*host) : "";
  u.path = url_part(h, CURLUPART_PATH).value_or("/");
  if (u.path.empty() || u.path.front() != '/') u.path.insert(u.path.begin(), '/');
  u.query = url_part(h, CURLUPART_QUERY).value_or("");
  std::string href = u.scheme + "://";
  if (auto user = url_part(h, CURLUPART_USER)) {
    href += *user;
    if (auto pw = url_part(h, CURLUPART_PASSWORD)) href += ":" + *pw;
    href += "@";
  }
  href += u.host;
  if (auto port = url_part(h, CURLUPART_PORT)) {
    const bool default_port = (u.scheme == "http" && *port == "80") || (u.scheme == "https" && *port == "443");
    if (!default_port) href += ":" + *port;
  }
  href += u.path;
  // Asks for the part again instead of testing u.query, where an absent query also reads as empty.
  if (url_part(h, CURLUPART_QUERY)) href += "?" + u.query;
  if (auto fragment = url_part(h, CURLUPART_FRAGMENT)) href += "#" + *fragment;
  u.href = std::move(href);
  return u;
}

// The first flag lets the parser accept schemes libcurl cannot transfer; the second encodes
// characters such as an inner space instead of refusing them.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

// The C0 controls and the space, which URL parsing strips from both ends.
constexpr std::string_view kControlOrSpace{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20",
    33};

std::string strip_url_text(std::string_view text) {
  std::string out;
  for (char c : trim(text, kControlOrSpace)) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The scheme of a text that starts with one ("scheme:"), lower-cased.
std::optional<std::string> leading_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The colon must come before any character a scheme cannot hold. "a/b:c" has no scheme because
    // the slash ends the search, while "localhost:8080" gives "localhost".
    if (c == ':') return to_lower_ascii(s.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// ---- query strings ----

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // "a%2Bb+c" decodes to "a+b c": a plus that was encoded stays a plus. A percent sign without
      // two hex digits after it is kept as it stands.
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // Both characters are known to be hex digits, so stoi has no reason to throw.
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string form_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned, so that a byte above 0x7f gives valid indexes into `hex`. A
  // slash, 0x2f, splits into 2 and 15 and becomes %2F.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The results are views into `path`, which must outlive them. "/embed/abc" gives "embed" and
// "abc"; a closing slash adds an empty segment, and "/" alone gives one empty segment.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// ---- gumbo ----

// Visits the elements of the tree in document order without recursion
// (documents can nest deeply); stops when `visit` answers true.
template <typename F>
void for_each_element(const GumboNode* root, F&& visit) {
  // Holds the nodes still to visit, with the next one on top.
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      if (visit(&node->v.element)) return;
      children = &node->v.element.children;
    } else if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    }
    if (!children) continue;
    // Children are pushed last to first, so that the first one is popped first and its whole
    // subtree is visited before its siblings.
    for (unsigned i = children->length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
  }
}

// Appends the text nodes under `root` in document order, using the same stack walk as
// for_each_element. Comments add nothing.
void collect_text(const GumboNode* root, std::vector<std::string>& pieces) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
      pieces.emplace_back(node->v.text.text);
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboVector& children = node->v.element.children;
      for (unsigned i = children.length; i > 0; --i)
        stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
}

// The order of the list is the order of preference. All sources are worked out before the call, so
// a later lookup runs even when an earlier one has a value.
std::optional<std::string> pick(std::initializer_list<std::optional<std::string>> sources) {
  for (const auto& s : sources) {
    if (s) return s;
  }
  return std::nullopt;
}

// An empty field, which is also how parse_oembed reports a missing key, comes out of clean_text as
// absent, so callers can move on to their next source.
std::optional<std::string> oembed_field(const std::optional<YoutubeOEmbedResponse>& o,
                                        std::string YoutubeOEmbedResponse::*field, std::size_t limit) {
  if (!o) return std::nullopt;
  return clean_text((*o).*field, limit);
}

std::string without_www(std::string_view host) { return std::string(host.starts_with("www.") ? host.substr(4) : host); }

}  // namespace

json to_json(const LinkMetadata& m) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  // ordered_json writes keys in the order they were added, so the order of these assignments is
  // the order of the output.
  json j = json::object();
  j["url"] = m.url;
  j["title"] = opt(m.title);
  j["description"] = opt(m.description);
  j["siteName"] = opt(m.site_name);
  j["image"] = opt(m.image);
  j["fetchedAt"] = m.fetched_at;
  return j;
}

std::optional<Url> parse_absolute_url(std::string_view text) {
  const std::string cleaned = strip_url_text(text);
  // resolve_url relies on this refusal to tell a relative reference from an absolute one.
  if (!leading_scheme(cleaned)) return std::nullopt;
  UrlHandle h(curl_url(), curl_url_cleanup);
  if (!h || curl_url_set(h.get(), CURLUPART_URL, cleaned.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  return url_from_handle(h.get());
}

std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
  if (auto absolute = parse_absolute_url(reference)) return absolute;
  const std::string cleaned = strip_url_text(reference);
  UrlHandle h(curl_url(), curl_url_cleanup);
  if (!h || curl_url_set(h.get(), CURLUPART_URL, base.href.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, cleaned.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  return url_from_handle(h.get());
}

Result<Url> validate_url(std::string_view text) {
  const std::string cleaned = strip_url_text(text);
  const auto scheme = leading_scheme(cleaned);
  if (!scheme) return fail(std::string(kInvalidUrlText));
  // Decided before the full parse, so "mailto:someone" gets the text about schemes even if the
  // parser would refuse it.
  if (*scheme != "http" && *scheme != "https") {
    // Any other "scheme:" text is an absolute URL of that scheme.
    return fail(std::string(kSchemeText));
  }
  auto url = parse_absolute_url(cleaned);
  if (!url || url->host.empty()) return fail(std::string(kInvalidUrlText));
  return *url;
}

// The id goes in without escaping. Ids from normalize_video_id hold only letters, digits, "_" and
// "-", which need none.
std::string VideoHosts::watch_url(std::string_view id) const {
  return "https://www." + main + "/watch?v=" + std::string(id);
}

std::string VideoHosts::oembed_url(std::string_view id) const {
  // The watch address is encoded so that its own "?" and "=" stay inside the url parameter:
  // "/watch?v=abcdef" travels as "%2Fwatch%3Fv%3Dabcdef".
  return oembed_origin + "/oembed?url=" + form_encode(watch_url(id)) + "&format=json";
}

std::string VideoHosts::thumbnail_url(std::string_view id) const {
  return "https://" + image + "/vi/" + std::string(id) + "/hqdefault.jpg";
}

std::optional<std::string> normalize_video_id(std::string_view text) {
  const std::string id = trim_unicode_space(text);
  // The length is taken after trimming, so five characters with spaces around them are still too
  // short. Text with any other character is refused as a whole, not cut at that character.
  if (id.size() < 6 || id.size() > 32) return std::nullopt;
  for (unsigned char c : id) {
    if (!std::isalnum(c) && c != '_' && c != '-') return std::nullopt;
  }
  return std::string(id);
}

std::optional<std::string> extract_youtube_video_id(const Url& url, const VideoHosts& hosts) {
  if (url.host.empty()) return std::nullopt;
  const std::string host = to_lower_ascii(url.host);
  const auto segments = path_segments(url.path);
  // An empty segment counts as missing, so "/embed/" has no id.
  auto segment = [&](std::size_t n) -> std::optional<std::string_view> {
    if (n >= segments.size() || segments[n].empty()) return std::nullopt;
    return segments[n];
  };
  if (host == hosts.short_link || host == "www." + hosts.short_link) {
    auto first = segment(0);
    return first ? normalize_video_id(*first) : std::nullopt;
  }
  // Hosts are compared whole, not by their ending, so a host that merely ends in the main name
  // does not match, nor does a subdomain not listed here.
  const bool video_host = host == hosts.main || host == "www." + hosts.main || host == "m." + hosts.main ||
                          host == hosts.no_cookie || host == "www." + hosts.no_cookie;
  if (!video_host) return std::nullopt;
  auto first = segment(0);
  if (!first) return std::nullopt;
  if (*first == "watch") {
    std::string_view query = url.query;
    while (!query.empty()) {
      const auto amp = query.find('&');
      // Without an ampersand `amp` is npos, and substr takes the rest of the query.
      const std::string_view pair = query.substr(0, amp);
      const auto eq = pair.find('=');
      // The name is decoded before it is compared, so "%76=abcdef" counts as v. The first v
      // decides: if its value is no valid id, later ones are not tried.
      if (form_decode(pair.substr(0, eq)) == "v") {
        return normalize_video_id(form_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1)));
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    return std::nullopt;
  }
  if (*first == "embed" || *first == "shorts" || *first == "live") {
    // In these path forms the id follows the keyword, as in "/shorts/abcdef".
    auto second = segment(1);
    return second ? normalize_video_id(*second) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<YoutubeOEmbedResponse> parse_oembed(std::string_view body) {
  static const char* const kKeys[] = {"title", "author_name", "thumbnail_url", "provider_name"};
  std::map<std::string, int> key_counts;  // keys of the top-level object
  json parsed;
  try {
    parsed = json::parse(body, [&](int depth, json::parse_event_t event, json& value) {
      // The parsed object keeps one value per key, so duplicates can be seen only while parsing.
      // Depth 1 leaves out keys of nested objects, and returning true keeps every value.
      if (event == json::parse_event_t::key && depth == 1 && value.is_string()) ++key_counts[value.get<std::string>()];
      return true;
    });
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!parsed.is_object()) return std::nullopt;
  for (const char* key : kKeys) {
    if (key_counts[key] > 1) return std::nullopt;
    const auto it = parsed.find(key);
    // A null counts as non-text too, and one bad field rejects the whole reply; a missing key is
    // accepted and reads as empty.
    if (it != parsed.end() && !it->is_string()) return std::nullopt;
  }
  auto text = [&](const char* key) {
    const auto it = parsed.find(key);
    return it == parsed.end() ? std::string() : it->get<std::string>();
  };
  return YoutubeOEmbedResponse{text("title"), text("author_name"), text("thumbnail_url"), text("provider_name")};
}

// Joins words with single spaces and stops at `limit` code points. With a limit of 5, "  ab \n cd
// ef" gives "ab cd": two letters, one space and two letters use up the limit before "ef" is
// reached.
std::optional<std::string> clean_text(std::string_view text, std::size_t limit) {
  std::string joined;
  std::size_t count = 0;  // code points in `joined`
  bool pending_space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    if (is_unicode_space(c)) {
      // White space is only noted here and written once another character follows. Leading and
      // trailing white space therefore leave nothing, and a run of it becomes one space.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      if (count == limit) break;
      joined.push_back(' ');
      ++count;
      pending_space = false;
    }
    if (count == limit) break;
    // Copies all bytes of the code point at once, so the limit never splits one. A limit of 160
    // can thus take up to 640 bytes.
    joined.append(text.substr(at, i - at));
    ++count;
  }
  // Blank text and a limit of zero both end here.
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> absolute_url(const Url& base, const std::optional<std::string>& candidate) {
  if (!candidate) return std::nullopt;
  auto resolved = resolve_url(base, *candidate);
  if (!resolved) return std::nullopt;
  return resolved->href;
}

std::optional<std::string> first_meta_content(const GumboNode* document, std::string_view attribute,
                                              std::string_view value, std::size_t limit) {
  std::optional<std::string> content;
  bool found = false;
  for_each_element(document, [&](const GumboElement* el) {
    // Answering false moves on to the next element, true ends the walk.
    if (el->tag != GUMBO_TAG_META) return false;
    const GumboAttribute* a = gumbo_get_attribute(&el->attributes, std::string(attribute).c_str());
    // The attribute's value must match exactly, including letter case.
    if (!a || std::string_view(a->value) != value) return false;
    const GumboAttribute* c = gumbo_get_attribute(&el->attributes, "content");
    // A match without a content attribute is passed over, and the search goes on.
    if (!c) return false;
    content = c->value;
    found = true;
    return true;
  });
  if (!found) return std::nullopt;
  // The first match with a content attribute is final: if its text is blank the result is absent,
  // and later matches are not looked at.
  return clean_text(*content, limit);
}

std::optional<std::string> page_title(const GumboNode* document) {
  const GumboNode* title = nullptr;
  std::vector<const GumboNode*> stack{document};
  // Walks the tree in document order and stops at the first title, keeping the node itself because
  // collect_text starts from a node.
  while (!stack.empty() && !title) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_ELEMENT) {
      if (node->v.element.tag == GUMBO_TAG_TITLE) {
        title = node;
        break;
      }
      children = &node->v.element.children;
    } else if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_TEMPLATE) {
      children = &node->v.element.children;
    }
    if (!children) continue;
    for (unsigned i = children->length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
  }
  if (!title) return std::nullopt;
  std::vector<std::string> pieces;
  collect_text(title, pieces);
  std::string joined;
  for (const auto& p : pieces) {
    // Adjoining pieces are kept apart by a space; clean_text folds any extra ones.
    if (!joined.empty()) joined.push_back(' ');
    joined += p;
  }
  return clean_text(joined, kTitleLimit);
}

LinkMetadata metadata_from_document(const GumboNode* document, const Url& final_url,
                                    const std::optional<std::string>& request_video_id,
                                    const std::optional<YoutubeOEmbedResponse>& oembed, const VideoHosts& hosts,
                                    std::string fetched_at) {
  LinkMetadata m;
  m.url = final_url.href;
  m.title = pick({first_meta_content(document, "property", "og:title", kTitleLimit),
                  first_meta_content(document, "name", "twitter:title", kTitleLimit), page_title(document),
                  oembed_field(oembed, &YoutubeOEmbedResponse::title, kTitleLimit)});
  // A video's author name serves as its description when the page has none.
  m.description = pick({first_meta_content(document, "property", "og:description", kDescriptionLimit),
                        first_meta_content(document, "name", "description", kDescriptionLimit),
                        first_meta_content(document, "name", "twitter:description", kDescriptionLimit),
                        oembed_field(oembed, &YoutubeOEmbedResponse::author_name, kDescriptionLimit)});
  m.site_name = pick({first_meta_content(document, "property", "og:site_name", kSiteNameLimit),
                      oembed_field(oembed, &YoutubeOEmbedResponse::provider_name, kSiteNameLimit)});
  if (!m.site_name && !final_url.host.empty()) m.site_name = without_www(final_url.host);

  // The page's image, resolved against the final address; an address that
  // resolves to more than the limit is dropped rather than cut.
  auto meta_image = first_meta_content(document, "property", "og:image", kImageLimit);
  // Tried only when og:image is missing or blank, not when its address fails to resolve.
  if (!meta_image) meta_image = first_meta_content(document, "name", "twitter:image", kImageLimit);
  auto image = absolute_url(final_url, meta_image);
  // Resolving can lengthen an address that was within the limit: 2040 characters of relative path
  // after an origin of 30 make 2070, over the limit of 2048.
  if (image && image->size() > kImageLimit) image.reset();
  if (!image) image = oembed_field(oembed, &YoutubeOEmbedResponse::thumbnail_url, kImageLimit);
  if (!image) {
    auto id = extract_youtube_video_id(final_url, hosts);
    // The address after redirects is asked first; the requested id helps when a redirect led to a
    // page whose address names no video.
    if (!id) id = request_video_id;
    if (id) image = hosts.thumbnail_url(*id);
  }
  m.image = std::move(image);
  m.fetched_at = std::move(fetched_at);
  return m;
}

// Used when the page could not be fetched but the link named a video. The record points to the
// standard watch address rather than to the address asked for, and every field except the
// description has a default, so it is complete even without an oEmbed reply.
LinkMetadata youtube_fallback_metadata(std::string_view video_id, const std::optional<YoutubeOEmbedResponse>& oembed,
                                       const VideoHosts& hosts, std::string fetched_at) {
  LinkMetadata m;
  m.url = hosts.watch_url(video_id);
  m.title = oembed_field(oembed, &YoutubeOEmbedResponse::title, kTitleLimit).value_or("YouTube");
  m.description = oembed_field(oembed, &YoutubeOEmbedResponse::author_name, kDescriptionLimit);
  m.site_name = oembed_field(oembed, &YoutubeOEmbedResponse::provider_name, kSiteNameLimit).value_or(hosts.main);
  m.image =
      oembed_field(oembed, &YoutubeOEmbedResponse::thumbnail_url, kImageLimit).value_or(hosts.thumbnail_url(video_id));
  m.fetched_at = std::move(fetched_at);
  return m;
}

std::string unix_timestamp_string(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Whole seconds, with the fraction dropped: 1500 ms after the epoch gives "1". A clock at or
  // before the epoch gives "0", never a negative number.
  return seconds <= 0 ? "0" : std::to_string(seconds);
}

}  // namespace pennova::link_metadata
