/*
 * Picks a character set for a page's bytes, converts them to UTF-8 and has gumbo build a tree over
 * the result. ParsedPage::parse drives the rest: it looks for a byte-order mark, then a header
 * label, decodes, cuts overly tagged text and parses. With no label so far, it searches the new
 * tree for a declared charset and, if that is not UTF-8, decodes the original bytes again and
 * parses a second time. The tree points into the text, so the text must be final before parsing
 * and must outlive the tree.
 */
#include "link_metadata/page_text.hpp"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "common/text.hpp"

namespace pennova::link_metadata {

namespace {

// Parse errors are not kept: gumbo copies the open-element stack into each
// error record, which makes a deeply nested page cost quadratic memory.
const GumboOptions& parse_options() {
  static const GumboOptions options = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return o;
  }();
  return options;
}

// The parser's time grows with the square of the nesting depth, so a page of
// a million bytes of nested tags would take minutes. Metadata sits at the top
// of a page: the document is cut before its 10,001st start tag.
constexpr std::size_t kMaxStartTags = 10'000;

// Counts each '<' followed by a letter, so end tags, comments and doctypes are free. With max_tags
// 2, "<a></a><b><c>" is cut to "<a></a><b>". Tags written inside scripts or comments count too, as
// nothing is parsed yet.
void cut_after_start_tags(std::string& text, std::size_t max_tags) {
  std::size_t tags = 0;
  for (std::size_t i = text.find('<'); i != std::string::npos && i + 1 < text.size(); i = text.find('<', i + 1)) {
    if (!std::isalpha(static_cast<unsigned char>(text[i + 1]))) continue;
    if (++tags > max_tags) {
      text.resize(i);
      return;
    }
  }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Removes outer whitespace, then one pair of matching quotes, then lowers the case: ` "UTF-8" `
// gives `utf-8`. Space inside the quotes stays.
std::string lower_trimmed(std::string_view s) {
  s = trim(s, " \t\n\v\f\r");
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return to_lower_ascii(s);
}

// "charset=..." inside a parameter list.
std::optional<std::string> charset_parameter(std::string_view value) {
  std::string lower(value);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first "charset" decides; if no '=' follows it, later ones are not tried. For `text/html;
  // Charset = "UTF-8"; x=1` the scan skips the word and the space, takes what lies between '=' and
  // ';', and returns `utf-8`.
  const auto at = lower.find("charset");
  if (at == std::string::npos) return std::nullopt;
  auto pos = at + 7;
  while (pos < lower.size() && std::isspace(static_cast<unsigned char>(lower[pos]))) ++pos;
  if (pos >= lower.size() || lower[pos] != '=') return std::nullopt;
  ++pos;
  auto end = lower.find(';', pos);
  std::string label = lower_trimmed(std::string_view(lower).substr(pos, end == std::string::npos ? end : end - pos));
  if (label.empty()) return std::nullopt;
  return label;
}

bool is_utf8_label(std::string_view label) {
  return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// The iconv name for a label, as browsers map labels.
std::string iconv_name(std::string_view label) {
  // Latin-1 and ASCII labels widen to windows-1252, which has printable characters such as curly
  // quotes at 0x80-0x9F where ISO-8859-1 has control codes.
  static const std::string_view kWindows1252[] = {"latin1",   "iso-8859-1", "iso8859-1", "iso_8859-1",   "l1",
                                                  "us-ascii", "ascii",      "cp1252",    "windows-1252", "x-cp1252",
                                                  "cp819",    "ibm819",     "iso-ir-100"};
  for (auto l : kWindows1252) {
    if (label == l) return "WINDOWS-1252";
  }
  if (label == "x-sjis" || label == "shift_jis" || label == "sjis") return "SHIFT_JIS";
  if (label == "gb2312" || label == "gbk" || label == "x-gbk") return "GBK";
  // Other labels go to iconv unchanged; decode_to_utf8 returns nothing if iconv_open refuses them.
  return std::string(label);
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    // The smallest code point that needs this length. It exposes overlong forms: E0 80 AF decodes
    // to 0x2F, below 0x800, and is replaced.
    char32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      len = 2, min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3, min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= s.size();
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. E2 82 AC goes
    // 0x2, 0x82, 0x20AC, the euro sign.
    char32_t cp = len == 2 ? (c & 0x1fu) : len == 3 ? (c & 0x0fu) : (c & 0x07u);
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) {
        ok = false;
        len = k;  // the bad byte starts the next sequence
        break;
      }
      cp = (cp << 6) | (cc & 0x3fu);
    }
    // Surrogates are not characters in UTF-8, so ED A0 80 is refused although its bytes are well
    // formed.
    if (ok && (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      // A truncated sequence is replaced as one; the byte that ended it
      // starts the next one.
      i += len > 1 ? len : 1;
    }
  }
  return out;
}

std::optional<std::string> charset_of_content_type(std::string_view content_type) {
  return charset_parameter(content_type);
}

// Walks the tree with its own stack instead of recursion, so deep nesting does not use up the call
// stack. Children are pushed last to first and therefore visited in document order: the first meta
// element with a usable label wins.
std::optional<std::string> charset_of_document(const GumboNode* document) {
  std::vector<const GumboNode*> stack{document};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
      const GumboElement& el = node->v.element;
      if (el.tag == GUMBO_TAG_META) {
        if (const GumboAttribute* cs = gumbo_get_attribute(&el.attributes, "charset")) {
          std::string label = lower_trimmed(cs->value);
          // An empty charset attribute does not end the search; the same element may still carry
          // the http-equiv form.
          if (!label.empty()) return label;
        }
        const GumboAttribute* equiv = gumbo_get_attribute(&el.attributes, "http-equiv");
        const GumboAttribute* content = gumbo_get_attribute(&el.attributes, "content");
        if (equiv && content && lower_trimmed(equiv->value) == "content-type") {
          if (auto label = charset_parameter(content->value)) return label;
        }
      }
      children = &el.children;
    }
    if (!children) continue;
    for (unsigned i = children->length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
  }
  return std::nullopt;
}

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string label = lower_trimmed(charset);
  if (is_utf8_label(label)) return utf8_lossy(bytes);
  const std::string name = iconv_name(label);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 2);
  std::vector<char> buffer(16384);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buffer.data();
    std::size_t o_left = buffer.size();
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    // Kept before the result is examined, since a failing iconv call may already have converted
    // the bytes ahead of the problem.
    out.append(buffer.data(), buffer.size() - o_left);
    if (r == static_cast<std::size_t>(-1)) {
      // The output buffer is full, which is no fault in the input: iconv has moved `in` forward
      // and the next round resumes there with an empty buffer.
      if (errno == E2BIG) continue;
      // An invalid or truncated sequence: one replacement character, then
      // go on after the byte.
      out.append(kReplacement);
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

// Gumbo frees through the deallocator in the options, so these must be the ones the tree was
// parsed with.
void ParsedPage::Free::operator()(GumboOutput* o) const { gumbo_destroy_output(&parse_options(), o); }

ParsedPage ParsedPage::parse(std::string_view bytes, std::string_view header_content_type) {
  std::optional<std::string> label;
  std::string_view body = bytes;
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
    label = "utf-8";
  } else if (body.starts_with("\xFF\xFE")) {
    // An encoding name with explicit byte order makes iconv treat the mark as an ordinary
    // character, so it is removed here.
    body.remove_prefix(2);
    label = "utf-16le";
  } else if (body.starts_with("\xFE\xFF")) {
    body.remove_prefix(2);
    label = "utf-16be";
  }
  if (!label) label = charset_of_content_type(header_content_type);

  ParsedPage page;
  // A label from the mark or header is final. If iconv does not know it, the bytes are read as
  // UTF-8 and the meta element is not consulted.
  std::optional<std::string> text = label ? decode_to_utf8(body, *label) : std::nullopt;
  // The string lives on the heap so that moving a ParsedPage leaves its characters, and gumbo's
  // pointers to them, in place.
  page.text_ = std::make_unique<std::string>(text ? std::move(*text) : utf8_lossy(body));
  cut_after_start_tags(*page.text_, kMaxStartTags);
  page.output_.reset(gumbo_parse_with_options(&parse_options(), page.text_->data(), page.text_->size()));
  if (!label) {
    // No transport-level charset: the page may declare its own.
    if (auto declared = charset_of_document(page.document()); declared && !is_utf8_label(*declared)) {
      if (auto redecoded = decode_to_utf8(body, *declared)) {
        // The old tree goes first because it points into the text replaced next. Decoding restarts
        // from `body`, as the lossy first pass has already overwritten bytes that were not UTF-8.
        page.output_.reset();
        page.text_ = std::make_unique<std::string>(std::move(*redecoded));
        cut_after_start_tags(*page.text_, kMaxStartTags);
        page.output_.reset(gumbo_parse_with_options(&parse_options(), page.text_->data(), page.text_->size()));
      }
    }
  }
  return page;
}

}  // namespace pennova::link_metadata
