#include "shell/core/call_inbox.hpp"

#include <utility>

namespace pennova::shell {

struct CallInbox::Slot {
  Ready ready;
  std::optional<Result<IncomingCall>> outcome;  // set once read; guarded by State::mutex
};

struct CallInbox::State {
  Post off_main;
  Post to_main;
  std::mutex mutex;
  std::deque<std::shared_ptr<Slot>> slots;  // in arrival order
  bool drain_scheduled = false;
  bool closed = false;
};

namespace {

Result<IncomingCall> read(const BridgeMessage& message, std::string_view run_token, const std::string& label,
                          const std::string& page_url) {
  auto call = call_from_message(message, run_token, label, page_url);
  if (!call && call.error().empty()) return fail("the call could not be read");
  return call;
}

}  // namespace

CallInbox::CallInbox(Post off_main, Post to_main, std::size_t inline_bytes)
    : state_(std::make_shared<State>()), inline_bytes_(inline_bytes) {
  state_->off_main = std::move(off_main);
  state_->to_main = std::move(to_main);
}

CallInbox::~CallInbox() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->slots.clear();
}

std::size_t CallInbox::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->slots.size();
}

void CallInbox::push(BridgeMessage message, std::string run_token, std::string label, std::string page_url,
                     Ready ready) {
  // Uploaded parts are always joined off the main thread.
  const bool large = message.size() > inline_bytes_ || !message.args_parts.empty();
  auto slot = std::make_shared<Slot>();
  slot->ready = std::move(ready);
  {
    std::unique_lock lock(state_->mutex);
    if (!large && state_->slots.empty()) {
      // Nothing ahead of it: read and hand on now.
      lock.unlock();
      slot->ready(read(message, run_token, label, page_url));
      return;
    }
    state_->slots.push_back(slot);
  }
  if (!large) {
    // Small but behind others: read now, hand on in its turn.
    auto outcome = read(message, run_token, label, page_url);
    std::lock_guard lock(state_->mutex);
    slot->outcome.emplace(std::move(outcome));
    return;  // the drain scheduled for the slot ahead delivers it
  }
  std::weak_ptr<State> weak = state_;
  state_->off_main([weak, slot, message = std::move(message), run_token = std::move(run_token),
                    label = std::move(label), page_url = std::move(page_url)]() mutable {
    join_args_parts(message);
    auto outcome = read(message, run_token, label, page_url);
    auto state = weak.lock();
    if (!state) return;
    bool schedule = false;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      slot->outcome.emplace(std::move(outcome));
      if (!state->drain_scheduled) schedule = state->drain_scheduled = true;
    }
    if (schedule)
      state->to_main([weak] {
        if (auto s = weak.lock()) drain(s);
      });
  });
}

void CallInbox::drain(const std::shared_ptr<State>& state) {
  while (true) {
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed || state->slots.empty() || !state->slots.front()->outcome) {
        state->drain_scheduled = false;
        return;
      }
      slot = std::move(state->slots.front());
      state->slots.pop_front();
    }
    // Outside the lock: handing a call on may push the next one.
    slot->ready(std::move(*slot->outcome));
  }
}

}  // namespace pennova::shell
