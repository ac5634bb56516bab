/*
 * Checks that calls pushed into a CallInbox are handed on in the order they were sent, whatever
 * order their arguments finish being read in. Every test but the last replaces both threads with
 * HeldTasks queues: push puts a large read in the background queue, running it leads to work in
 * the main queue, and running that delivers the call to the callback. A test therefore fixes the
 * interleaving by choosing which queue to turn and when. The last test repeats the order check
 * with a real pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "shell/core/call_inbox.hpp"
#include "shell/core/serial_worker.hpp"

namespace pennova::shell {
namespace call_inbox_test {

constexpr std::size_t kInline = 100;
const std::string kToken(48, 'a');
const std::string kPage = "pennova-app://localhost/";

// Tasks held until the test runs them, in any order it likes.
struct HeldTasks {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  // The returned function keeps a pointer to this object, so the object must outlive whatever
  // posts through it.
  CallInbox::Post post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return tasks.size();
  }
  void run_at(std::size_t index) {
    std::function<void()> task;
    {
      // Only the removal happens under the lock. A task may post into this same queue, and the
      // mutex is not recursive, so running the task while holding it would deadlock.
      std::lock_guard lock(mutex);
      task = std::move(tasks.at(index));
      tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(index));
    }
    task();
  }
  void run_all() {
    while (size() > 0) run_at(0);
  }
};

// A call named `command` whose arguments are `bytes` long (a padding string).
BridgeMessage message_of(std::string command, std::size_t bytes, std::string token = kToken) {
  std::string args = R"({"pad":")";
  const std::size_t tail = 2;
  // The opening takes 8 bytes and the tail 2, so asking for 20 gives 10 of padding and exactly 20
  // in all. At 10 or less the padding is empty and the result is 10 bytes; without the comparison
  // the unsigned subtraction would wrap around.
  args += std::string(bytes > args.size() + tail ? bytes - args.size() - tail : 0, 'x');
  args += "\"}";
  return BridgeMessage{std::move(command), std::move(token), std::move(args), std::nullopt};
}

struct Delivered {
  std::string name;  // the call's name, or the error text
  bool ok = false;
};

// The queues are declared before the inbox because it is built from their post functions, and so
// they also outlive it.
struct Fixture {
  HeldTasks background;
  HeldTasks main;
  std::vector<Delivered> delivered;
  CallInbox inbox{background.post(), main.post(), kInline};

  void push(BridgeMessage m) {
    // The kToken passed here is the one the inbox expects; the message carries its own, which may
    // differ. Refusals go into the same list, so their place in the order is checked too.
    inbox.push(std::move(m), kToken, "main", kPage, [this](Result<IncomingCall> call) {
      delivered.push_back(call ? Delivered{call->name, true} : Delivered{call.error(), false});
    });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& d : delivered) out.push_back(d.name);
    return out;
  }
};

TEST(CallInbox, ASmallCallWithNothingAheadIsHandedOnAtOnce) {
  Fixture f;
  f.push(message_of("a", 20));
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_TRUE(f.delivered[0].ok);
  EXPECT_EQ(f.delivered[0].name, "a");
  EXPECT_EQ(f.background.size(), 0u);
  EXPECT_EQ(f.inbox.waiting(), 0u);
}

TEST(CallInbox, ALargeCallIsReadOffTheMainThreadAndParsed) {
  Fixture f;
  // 5000 bytes is over the limit of 100, so push may only queue a read.
  f.push(message_of("big", 5000));
  EXPECT_TRUE(f.delivered.empty());
  EXPECT_EQ(f.background.size(), 1u);
  f.background.run_all();
  EXPECT_TRUE(f.delivered.empty()) << "handed on only from the main thread";
  f.main.run_all();
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_EQ(f.delivered[0].name, "big");
  EXPECT_EQ(f.inbox.waiting(), 0u);
}

// Uploaded parts are joined and parsed off the main thread, however small.
TEST(CallInbox, UploadedPartsAreJoinedOffTheMainThread) {
  Fixture f;
  std::optional<json> args;
  BridgeMessage m{"plugin:sql|select", kToken, "", std::nullopt};
  // The parts come to 32 bytes, under kInline, so it is their being parts that sends them to the
  // background. The cuts fall inside a string and a key: no part is valid JSON by itself.
  m.args_parts = {R"({"query":"SEL)", R"(ECT 1","val)", R"(ues":[])", "}"};
  f.inbox.push(std::move(m), kToken, "main", kPage, [&](Result<IncomingCall> call) {
    ASSERT_TRUE(call) << call.error();
    args = call->args;
  });
  EXPECT_FALSE(args.has_value());
  ASSERT_EQ(f.background.size(), 1u);
  f.background.run_all();
  f.main.run_all();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, json::parse(R"({"query":"SELECT 1","values":[]})"));
}

// Sizes of the calls pushed, and the order the background thread finishes
// reading the large ones in (indexes among the large ones).
struct OrderCase {
  const char* name;
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> finish_order;
};

class CallInboxOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(CallInboxOrder, CallsReachTheMainThreadInTheOrderSent) {
  const OrderCase c = GetParam();
  Fixture f;
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    sent.push_back("c" + std::to_string(i));
    f.push(message_of(sent.back(), c.sizes[i]));
  }
  // Finish the large reads in the order asked, turning the main loop after each.
  std::vector<std::size_t> order = c.finish_order;
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Indexes shift as tasks are taken: count how many taken before it sit ahead.
    std::size_t index = order[k];
    // For {1, 2, 0} over large calls of 500, 900 and 300 bytes: 1 takes the 900, then 2 becomes 1
    // because the 900 ahead of it is gone and takes the 300, then 0 takes the 500.
    for (std::size_t j = 0; j < k; ++j) {
      if (order[j] < order[k]) --index;
    }
    f.background.run_at(index);
    // With {2, 1, 0} the first two turns have nothing to deliver, since the first call is still
    // unread; the third has to release all three.
    f.main.run_all();
  }
  EXPECT_EQ(f.names(), sent);
  EXPECT_EQ(f.inbox.waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Mixes, CallInboxOrder,
                         testing::Values(OrderCase{"SmallAfterLarge", {500, 10, 10}, {0}},
                                         OrderCase{"LargeReadInReverse", {500, 600, 700}, {2, 1, 0}},
                                         OrderCase{
                                             "InterleavedReadOutOfOrder", {10, 500, 10, 900, 10, 300, 10}, {1, 2, 0}},
                                         OrderCase{"SmallOnesBetweenLarge", {500, 10, 500, 10}, {1, 0}}),
                         [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(CallInbox, ASmallCallWaitsWhileALargeOneAheadIsBeingRead) {
  Fixture f;
  f.push(message_of("large", 500));
  f.push(message_of("small", 10));
  // The main queue is turned before the read has run, so a small call posted there by itself would
  // slip past the large one.
  f.main.run_all();
  EXPECT_TRUE(f.delivered.empty());
  EXPECT_EQ(f.inbox.waiting(), 2u);
  f.background.run_all();
  f.main.run_all();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"large", "small"}));
}

// Messages that cannot become calls are answered with their error, in their
// turn, and hold up nothing behind them.
struct BadCase {
  const char* name;
  BridgeMessage message;
  std::string error_part;
};

class CallInboxErrors : public testing::TestWithParam<BadCase> {};

TEST_P(CallInboxErrors, AreAnsweredInTurnAndLaterCallsStillPass) {
  const BadCase c = GetParam();
  Fixture f;
  f.push(message_of("before", 500));
  f.push(c.message);
  f.push(message_of("after", 500));
  f.push(message_of("last", 10));
  f.background.run_all();
  f.main.run_all();
  ASSERT_EQ(f.delivered.size(), 4u);
  EXPECT_EQ(f.delivered[0].name, "before");
  EXPECT_FALSE(f.delivered[1].ok);
  EXPECT_NE(f.delivered[1].name.find(c.error_part), std::string::npos) << f.delivered[1].name;
  EXPECT_EQ(f.delivered[2].name, "after");
  EXPECT_EQ(f.delivered[3].name, "last");
}

BridgeMessage with_args(std::string args) { return BridgeMessage{"plugin:sql|batch", kToken, std::move(args), {}}; }

// Each error comes once above kInline and once below, because size decides whether a call needs a
// background read: the unclosed brackets make 401 bytes, the cut-off object 5.
INSTANTIATE_TEST_SUITE_P(
    Messages, CallInboxErrors,
    testing::Values(BadCase{"LargeNotJson", with_args("[" + std::string(400, '{')), "plugin:sql|batch"},
                    BadCase{"SmallNotJson", with_args("{\"a\":"), "plugin:sql|batch"},
                    BadCase{"LargeWrongToken", message_of("plugin:sql|batch", 500, std::string(48, 'b')),
                            "not allowed from this page"},
                    BadCase{"SmallWrongToken", message_of("plugin:sql|batch", 10, ""), "not allowed from this page"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(CallInbox, ReadsFinishingAfterTheInboxIsGoneDoNothing) {
  HeldTasks background, main;
  int delivered = 0;
  {
    CallInbox inbox(background.post(), main.post(), kInline);
    inbox.push(message_of("late", 500), kToken, "main", kPage, [&](auto) { ++delivered; });
  }
  // The read was still held when the inbox was destroyed and runs only now, so it must not rely on
  // the inbox being alive.
  background.run_all();
  main.run_all();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(main.size(), 0u);
}

// Real threads: reads run on a pool of four, the "main thread" is this one
// turning a queue, and a few thousand mixed calls still arrive in order.
TEST(CallInbox, OrderHoldsWithReadsOnSeveralThreads) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> main_tasks;
  std::vector<std::string> delivered;
  std::vector<std::string> sent;
  {
    // Declared before the inbox, so the inbox is destroyed first. The queue and its mutex stand
    // outside the block because the reads on the pool post to them.
    WorkerPool pool(4);
    CallInbox inbox([&pool](std::function<void()> t) { pool.post(std::move(t)); },
                    [&](std::function<void()> t) {
                      {
                        std::lock_guard lock(mutex);
                        main_tasks.push_back(std::move(t));
                      }
                      wake.notify_one();
                    },
                    kInline);
    for (int i = 0; i < 3000; ++i) {
      sent.push_back("c" + std::to_string(i));
      // Every third call large, of varying length so reads end out of order.
      const std::size_t size = i % 3 == 0 ? 200 + static_cast<std::size_t>((i * 7919) % 20000) : 30;
      inbox.push(message_of(sent.back(), size), kToken, "main", kPage,
                 [&](Result<IncomingCall> call) { delivered.push_back(call ? call->name : call.error()); });
    }
    // The delivered list needs no lock, as its callback runs inside push or inside a task taken
    // here, both on this thread. The loop counts deliveries, not tasks, so it does not matter how
    // many calls one task hands on.
    while (delivered.size() < sent.size()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        // The predicate is tested before waiting, so a task queued earlier is not missed. The time
        // limit turns a lost call into a failure instead of a hang.
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(30), [&] { return !main_tasks.empty(); }))
            << "stuck after " << delivered.size() << " calls";
        task = std::move(main_tasks.front());
        main_tasks.pop_front();
      }
      task();
    }
    EXPECT_EQ(inbox.waiting(), 0u);
  }
  EXPECT_EQ(delivered, sent);
}

}  // namespace call_inbox_test
}  // namespace pennova::shell
