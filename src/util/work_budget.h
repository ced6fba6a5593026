// One ca call's share of the work the module paces by its own CPU time: the
// checks, and the screenshots' capture, encoding and saving. That work is
// cut into small steps (32 KiB of a digest, a few rows of a picture); a call takes
// steps while the time it has spent on them (PlatformWorkClock) is below
// its budget, so the longest call is its budget and one step.
//
// A large step, one that cannot be cut (a look at a whole list, the screen
// rows copied under one lock, a file written), only opens a call: it never
// comes on top of a full budget.
//
// What the call did before its steps (its cycle) counts towards the call's
// length: given the time the call began, the steps stop once the whole call
// has spent the budget. Only the steps' own time is charged to the work
// (PacedUs).
#pragma once

#include <cstdint>

#include "platform/platform.h"

class WorkBudget {
 public:
  // The most steps of one call, whatever the clock says: a clock that
  // stands still cannot keep a call going.
  static constexpr int kMostSteps = 2048;

  // A budget counted from now.
  explicit WorkBudget(uint32_t budget_us) : budget_us_(budget_us), begun_(PlatformWorkClock()), start_(begun_) {}
  // A budget counted from call_start_us, the work clock as the call began.
  WorkBudget(uint32_t budget_us, uint64_t call_start_us)
      : budget_us_(budget_us), begun_(PlatformWorkClock()), start_(call_start_us) {}

  // Whether a step may begin now: while the call has time left (so the
  // call's first whenever what it did before left any). A large step only
  // as the first.
  bool Step(bool large = false) {
    if (budget_us_ == 0 || steps_ >= kMostSteps || (large && steps_ > 0)) return false;
    if (SpentUs() >= budget_us_) return false;
    ++steps_;
    fresh_ = false;
    return true;
  }

  // The time the call has spent so far: the clock is read once after each
  // step.
  uint32_t SpentUs() { return Since(start_); }
  // The time the steps have taken so far.
  uint32_t PacedUs() { return Since(begun_); }
  int Steps() const { return steps_; }
  // The longest step so far (known once the clock was read after it).
  uint32_t LongestStepUs() const { return longest_step_us_; }
  uint32_t BudgetUs() const { return budget_us_; }

 private:
  uint32_t Since(uint64_t from) {
    if (!fresh_) {
      const uint64_t before = read_;
      read_ = PlatformWorkClock();
      fresh_ = true;
      const uint64_t step = read_ > before ? read_ - before : 0;
      if (step > longest_step_us_) longest_step_us_ = step > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(step);
    }
    const uint64_t spent = read_ > from ? read_ - from : 0;
    return spent > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(spent);
  }

  uint32_t budget_us_;
  uint64_t begun_;
  uint64_t start_;
  uint64_t read_ = begun_;
  bool fresh_ = true;  // read_ is the time at the end of the last step
  int steps_ = 0;
  uint32_t longest_step_us_ = 0;
};
