/*
 * Hands out window "main" once, then numbered labels from 1 upwards. Those labels begin with the
 * general focused prefix, so drives accepts them without keeping a list of the windows made.
 */
#include "shell/core/automation_roster.hpp"

namespace pennova::shell {

namespace {

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kDriverWindowPrefix = "focused-automation-";
constexpr std::string_view kFocusedPrefix = "focused-";

}  // namespace

bool AutomationRoster::drives(std::string_view label) const {
  return enabled_ && (label == kMainLabel || label.starts_with(kFocusedPrefix));
}

AutomationRoster::Context AutomationRoster::next_context() {
  if (!main_handed_over_) {
    main_handed_over_ = true;
    return {std::string(kMainLabel), true};
  }
  // Incremented before use, so the second call returns "focused-automation-1".
  return {std::string(kDriverWindowPrefix) + std::to_string(++windows_made_), false};
}

}  // namespace pennova::shell
