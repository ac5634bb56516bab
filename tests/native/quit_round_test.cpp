/*
 * Drives QuitRound through hooks that merely record what it asks for, so no real window, clock or
 * process takes part. begin sends a notice to the listening windows and starts a timer, answer
 * ticks a window off, and the round finishes with the last answer or when the timer's function
 * runs. The tests count the finishes, since there may be only one whichever comes first.
 */
#include "shell/core/quit_round.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quit_round_test {

using pennova::shell::QuitRound;

// A round over fake windows and a hand-run clock.
struct Fixture {
  std::vector<std::string> listening{"main", "focused-1"};
  std::vector<std::string> told;  // "quit" or "restart", per notice
  // Stored and not run, so that a test decides when, or whether, the wait runs out.
  std::vector<std::pair<unsigned, std::function<void()>>> timers;
  int finished = 0;
  std::vector<std::string> log;

  // The hooks hold a pointer to this Fixture, so it has to outlive the round; each test declares
  // it first.
  QuitRound make(unsigned wait_ms = 5000) {
    return QuitRound(QuitRound::Hooks{
                         [this](bool) { return listening; },
                         [this](bool restart) { told.push_back(restart ? "restart" : "quit"); },
                         [this](unsigned ms, std::function<void()> fn) { timers.emplace_back(ms, std::move(fn)); },
                         [this] { ++finished; },
                         [this](const std::string& line) { log.push_back(line); },
                     },
                     wait_ms);
  }
  // Runs every stored function whatever its delay and keeps it in the list. A function run here
  // must not start another timer, as the list would grow during the loop.
  void run_timers() {
    for (auto& [ms, fn] : timers) fn();
  }
};

TEST(QuitRoundTest, EndsOnceEveryListeningWindowHasAnswered) {
  Fixture f;
  QuitRound round = f.make();
  ASSERT_TRUE(round.begin(false));
  EXPECT_EQ(f.told, (std::vector<std::string>{"quit"}));
  ASSERT_EQ(f.timers.size(), 1u);
  EXPECT_EQ(f.timers[0].first, 5000u);
  round.answer("main");
  EXPECT_EQ(f.finished, 0) << "focused-1 has not answered yet";
  // Neither an unknown label nor a second answer from main may stand in for focused-1.
  round.answer("someone-else");
  round.answer("main");
  EXPECT_EQ(f.finished, 0);
  round.answer("focused-1");
  EXPECT_EQ(f.finished, 1);
  // The wait running out later changes nothing.
  f.run_timers();
  EXPECT_EQ(f.finished, 1);
  EXPECT_TRUE(f.log.empty());
}

TEST(QuitRoundTest, QuitsAnywayWhenAWindowDoesNotAnswerAndNamesIt) {
  Fixture f;
  QuitRound round = f.make(5000);
  round.begin(false);
  round.answer("main");
  f.run_timers();
  EXPECT_EQ(f.finished, 1);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0], "quit: window focused-1 did not answer within 5000 ms; quitting without waiting for it");
  // An answer after the wait has run out does not finish the round again.
  round.answer("focused-1");
  EXPECT_EQ(f.finished, 1);
}

TEST(QuitRoundTest, WithNoWindowListeningEndsAtOnceWithoutANotice) {
  Fixture f;
  f.listening.clear();
  QuitRound round = f.make();
  round.begin(false);
  EXPECT_EQ(f.finished, 1);
  EXPECT_TRUE(f.told.empty());
  EXPECT_TRUE(f.timers.empty());
}

TEST(QuitRoundTest, ASecondRequestWhileOneRunsChangesNothing) {
  Fixture f;
  QuitRound round = f.make();
  ASSERT_TRUE(round.begin(true));
  EXPECT_FALSE(round.begin(false));
  EXPECT_EQ(f.told, (std::vector<std::string>{"restart"}));
  EXPECT_EQ(f.timers.size(), 1u);
  round.answer("main");
  round.answer("focused-1");
  // Even a finished round takes no new request.
  EXPECT_FALSE(round.begin(false));
  EXPECT_EQ(f.finished, 1);
}

}  // namespace quit_round_test
