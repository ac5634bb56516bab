// Sharing notes as plain text: the command's payload, where the picker points
// in the window, and the presenter that the platform layer installs (a
// popover with Copy, E-mail and Save).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::share_picker {

using shell::json;

inline constexpr std::string_view kEmptyText = "No shareable note content was provided.";

struct Rect {
  static constexpr std::size_t positional_fields = 4;  // [x, y, width, height]
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct SharePayload {
  static constexpr std::size_t positional_fields = 2;  // [text, anchor]
  std::string text;                                    // trimmed, not empty
  std::optional<Rect> anchor;                          // CSS pixels of the page, origin top left
};

// Reads `payload` ({text, anchor?} or [text, anchor]); fails with the
// bridge's argument text for a bad payload and with kEmptyText when the text
// is only white space.
Result<SharePayload> read_share_payload(const json& args);

// Where the picker points inside a view of `view_width` x `view_height`
// (origin top left): the anchor, at least 1 x 1, pulled inside the view's
// left and bottom edges; without an anchor the middle of the top edge.
Rect picker_rect(const std::optional<Rect>& anchor, double view_width, double view_height);

// Shows the picker in window `label`.
using Presenter =
    std::function<Result<void>(const std::string& label, const std::string& text, const std::optional<Rect>& anchor)>;
void set_presenter(Presenter presenter);  // main thread, at start-up
const Presenter& presenter();

}  // namespace pennova::share_picker
