// One ca call's share of the work the module paces by its own CPU time: the
// checks, and the screenshots' capture, encoding and saving. That work is
// cut into small steps (16 KiB of a digest, a slice of rows); a call takes
// steps while the time it has spent on them (PlatformWorkClock) is below
// its budget, so the longest call is its budget and one step.
//
// A large step, one that cannot be cut (a look at a whole list, the screen
// rows copied under one lock, a file written), only opens a call: it never
// comes on top of a full budget.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class WorkBudget {
 public:
  // The most steps of one call, whatever the clock says: a clock that
  // stands still cannot keep a call going.
  static constexpr int kMostSteps = 2048;

  explicit WorkBudget(uint32_t budget_us) : budget_us_(budget_us), start_(PlatformWorkClock()), read_(start_) {}

  // Whether a step may begin now: the call's first when it has any budget
  // at all, later ones while time is left. A large step only as the first.
  bool Step(bool large = false) {
    if (budget_us_ == 0 || steps_ >= kMostSteps) return false;
    if (steps_ > 0 && (large || SpentUs() >= budget_us_)) return false;
    ++steps_;
    fresh_ = false;
    return true;
  }

  // The time spent so far: the clock is read once after each step.
  uint32_t SpentUs() {
    if (!fresh_) {
      read_ = PlatformWorkClock();
      fresh_ = true;
    }
    const uint64_t spent = read_ > start_ ? read_ - start_ : 0;
    return spent > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(spent);
  }
  int Steps() const { return steps_; }
  uint32_t BudgetUs() const { return budget_us_; }

 private:
  uint32_t budget_us_;
  uint64_t start_;
  uint64_t read_;
  bool fresh_ = true;  // read_ is the time at the end of the last step
  int steps_ = 0;
};
