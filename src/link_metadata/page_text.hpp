// Turning a page's bytes into a parsed document: the character set comes
// from a byte-order mark, the Content-Type header or the page's own meta
// element, in that order; UTF-8 otherwise. Undecodable bytes become U+FFFD.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gumbo.h>

namespace pennova::link_metadata {

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The charset parameter of a Content-Type value, lower-cased.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// The charset a document declares: <meta charset> or
// <meta http-equiv="Content-Type" content="...; charset=...">.
std::optional<std::string> charset_of_document(const GumboNode* document);

// Converts `bytes` in the named encoding to UTF-8 (labels read as browsers
// do: "latin1" and "iso-8859-1" mean windows-1252). Nothing for an unknown
// label.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset);

// A parsed document that owns its text and tree.
class ParsedPage {
 public:
  // `header_content_type` is the response's Content-Type (may be empty).
  static ParsedPage parse(std::string_view bytes, std::string_view header_content_type);
  const GumboNode* document() const { return output_->document; }
  const std::string& text() const { return *text_; }

 private:
  struct Free {
    void operator()(GumboOutput* o) const;
  };
  std::unique_ptr<std::string> text_;
  std::unique_ptr<GumboOutput, Free> output_;
};

}  // namespace pennova::link_metadata
