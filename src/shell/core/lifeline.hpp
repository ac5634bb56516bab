// A way for other threads to reach an object that may be destroyed before
// them. The owner holds a Lifeline and cuts it before the object goes; a
// Handle taken from it runs a function with the object only while the object
// lives, and cutting waits for a function that runs at that moment. A function
// may reach the object again through another handle on the same thread (an
// event emitted on the main thread runs at once), so the lock is recursive.
#pragma once

#include <memory>
#include <mutex>

namespace pennova::shell {

template <typename T>
class Lifeline {
  struct State {
    explicit State(T* t) : target(t) {}
    std::recursive_mutex mutex;
    T* target;
  };

 public:
  class Handle {
   public:
    Handle() = default;
    // Runs `fn(target)` while the target lives; false once it is gone.
    template <typename F>
    bool with(F&& fn) const {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      if (!state_->target) return false;
      fn(*state_->target);
      return true;
    }

   private:
    friend class Lifeline;
    explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  explicit Lifeline(T* target) : state_(std::make_shared<State>(target)) {}
  ~Lifeline() { cut(); }
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;

  Handle handle() const { return Handle(state_); }

  // From now on no handle reaches the target. Idempotent.
  void cut() {
    std::lock_guard lock(state_->mutex);
    state_->target = nullptr;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pennova::shell
