#include "util/work_budget.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fake_host.h"

namespace {

class Budget : public ::testing::Test {
 protected:
  void SetUp() override {
    TestWorkClock::now_us = 1000;
    TestWorkClock::step_us = 10;
    PlatformSetWorkClockSource(TestWorkClock::Read);
  }
  void TearDown() override { PlatformSetWorkClockSource(nullptr); }
};

// How many steps a call of budget_us takes, each step's first a large one
// when large_first, and large ones later when large_later.
int StepsTaken(uint32_t budget_us, bool large_first, bool large_later) {
  WorkBudget budget(budget_us);
  int steps = 0;
  while (budget.Step(steps == 0 ? large_first : large_later)) ++steps;
  return steps;
}

}  // namespace

TEST_F(Budget, StepsBeginWhileTheCallHasTimeLeftAndLargeOnesOnlyOpenIt) {
  const struct {
    uint32_t budget_us;
    bool large_first, large_later;
    int steps;
  } cases[] = {
      {0, false, false, 0},    // no budget, no step
      {1, false, false, 1},    // any budget: the first step
      {10, false, false, 1},   // 10 us spent after it
      {11, false, false, 2},
      {100, false, false, 10},
      {100, true, false, 10},  // a large step opens the call
      {100, false, true, 1},   // and never comes after another
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepsTaken(c.budget_us, c.large_first, c.large_later), c.steps)
        << c.budget_us << " " << c.large_first << c.large_later;
}

TEST_F(Budget, ItsTimeIsWhatTheStepsTookAndAStoppedClockEndsTheCallAtTheCap) {
  WorkBudget budget(45);
  int steps = 0;
  while (budget.Step()) ++steps;
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(budget.SpentUs(), 50u);  // read once after each step: no read of its own
  EXPECT_EQ(budget.SpentUs(), 50u);
  TestWorkClock::step_us = 0;
  WorkBudget stopped(45);
  steps = 0;
  while (stopped.Step()) ++steps;
  EXPECT_EQ(steps, WorkBudget::kMostSteps);
}

TEST_F(Budget, WhatTheCallDidBeforeItsStepsCountsTowardsItsLengthButIsNotCharged) {
  // The call began 30 us ago (its cycle): 100 us leave room for seven steps,
  // and the steps are charged their own 70 us.
  const uint64_t call_start = TestWorkClock::now_us - 30;
  WorkBudget budget(100, call_start);
  int steps = 0;
  while (budget.Step()) ++steps;
  EXPECT_EQ(steps, 7);
  EXPECT_EQ(budget.PacedUs(), 70u);
  EXPECT_EQ(budget.SpentUs(), 100u);
  // A cycle that took the whole budget leaves no step.
  WorkBudget spent(100, TestWorkClock::now_us - 100);
  EXPECT_FALSE(spent.Step());
}
