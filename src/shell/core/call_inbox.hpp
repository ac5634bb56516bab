// The calls of one window on their way from the page to the bridge. A large
// message (a batch of thousands of rows, a big note) is read — token and page
// checked, arguments parsed, body decoded — on a background thread, so the
// main loop never carries its parse; small ones are read at once. Either way
// the calls reach the main thread in the order the page sent them: a small
// call sent after a large one waits until the large one has been handed on.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/core/bridge_message.hpp"

namespace pennova::shell {

// Messages whose arguments and body together exceed this are read off the
// main thread.
inline constexpr std::size_t kInlineCallBytes = 64u * 1024u;

class CallInbox {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // The message read: a call, or nothing with the text the page gets.
  using Ready = std::function<void(std::optional<IncomingCall> call, std::string error)>;

  // `off_main` runs a task on some background thread (any order, any
  // thread); `to_main` runs one on the main thread later. Both may be called
  // from any thread. The inbox's state outlives it for tasks still queued
  // there, which then do nothing.
  CallInbox(Post off_main, Post to_main, std::size_t inline_bytes = kInlineCallBytes);
  ~CallInbox();
  CallInbox(const CallInbox&) = delete;
  CallInbox& operator=(const CallInbox&) = delete;

  // Main thread. Reads `message` from window `label` showing `page_url` and
  // calls `ready` on the main thread once every message pushed before it
  // has had its `ready` — at once when nothing is waiting and the message is
  // small.
  void push(BridgeMessage message, std::string run_token, std::string label, std::string page_url, Ready ready);

  // Messages pushed and not yet handed on (main thread).
  std::size_t waiting() const;

 private:
  struct Slot;
  struct State;
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::size_t inline_bytes_;
};

}  // namespace pennova::shell
