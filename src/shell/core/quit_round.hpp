// One way out for every way of quitting (the menu, its shortcut, a signal,
// the session ending, a restart or exit asked for by a page): the windows
// whose pages listen for the notice are told, and the event loop ends once
// each of them has answered that its pending saves are written, or once the
// wait runs out; the windows that did not answer are named in the log.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pennova::shell {

class QuitRound {
 public:
  struct Hooks {
    // The windows whose pages listen for the notice of this kind of ending.
    std::function<std::vector<std::string>(bool restart)> listeners;
    // Sends the notice to every window.
    std::function<void(bool restart)> tell;
    // Runs `fn` once on the main loop after `ms` milliseconds.
    std::function<void(unsigned ms, std::function<void()> fn)> after;
    // Ends the event loop.
    std::function<void()> finish;
    // One line for the log.
    std::function<void(const std::string& line)> log;
  };

  QuitRound(Hooks hooks, unsigned wait_ms) : hooks_(std::move(hooks)), wait_ms_(wait_ms) {}

  // Starts the round; a request while one runs changes nothing (answers
  // false). With no window to wait for the loop ends at once.
  bool begin(bool restart);
  // Window `label` has written what it held; the last awaited answer ends
  // the loop.
  void answer(const std::string& label);
  bool running() const { return running_; }
  bool finished() const { return finished_; }

 private:
  void end();

  Hooks hooks_;
  unsigned wait_ms_;
  bool running_ = false;
  bool finished_ = false;
  std::set<std::string> waiting_;
};

}  // namespace pennova::shell
