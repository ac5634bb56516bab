/*
 * Runs the wait between a quit request and the end of the loop, which the last awaited answer or
 * the timer brings about, whichever comes first.
 */
#include "shell/core/quit_round.hpp"

namespace pennova::shell {

bool QuitRound::begin(bool restart) {
  if (running_ || finished_) return false;
  running_ = true;
  const std::vector<std::string> labels = hooks_.listeners(restart);
  waiting_ = std::set<std::string>(labels.begin(), labels.end());
  if (waiting_.empty()) {
    end();
    return true;
  }
  hooks_.tell(restart);
  hooks_.after(wait_ms_, [this] {
    // The timer still fires after the last answer has ended the round; without this check finish
    // would run twice.
    if (finished_) return;
    for (const auto& label : waiting_) {
      hooks_.log("quit: window " + label + " did not answer within " + std::to_string(wait_ms_) +
                 " ms; quitting without waiting for it");
    }
    end();
  });
  return true;
}

void QuitRound::answer(const std::string& label) {
  if (!running_ || finished_) return;
  if (waiting_.erase(label) == 0 || !waiting_.empty()) return;
  end();
}

void QuitRound::end() {
  finished_ = true;
  running_ = false;
  hooks_.finish();
}

}  // namespace pennova::shell
