#include "core/paced_work.h"

#include "channel/server_channel.h"
#include "core/core_state.h"
#include "integrity/integrity.h"
#include "platform/platform.h"
#include "screenshot/delivery.h"
#include "settings/player_settings.h"
#include "util/elapsed.h"
#include "util/work_budget.h"

namespace {

struct PacedWork {
  HostInterface* host;
  uint32_t now;
  WorkBudget* budget;
  bool checks_first;
};

void RunGuardedWork(void* context) {
  PacedWork& work = *static_cast<PacedWork*>(context);
  if (work.checks_first) integrity::WorkChecks(work.host, work.now, *work.budget);
  screenshot::WorkScreenshots(work.host, work.now, *work.budget);
  if (!work.checks_first) integrity::WorkChecks(work.host, work.now, *work.budget);
}

}  // namespace

int64_t BudgetEarned(int32_t elapsed_ms) { return int64_t{CurrentSettings().budget_us} * elapsed_ms * 60 / 1000; }
int64_t MostBudget() { return int64_t{CurrentSettings().budget_us} * kMostBudgetShares; }

PacedCall BeginPacedCall() {
  PacedCall call = {integrity::ChecksWaiting() || screenshot::ScreenshotsUnderWay(), 0};
  if (call.under_way) call.start = PlatformWorkClock();
  return call;
}

bool RunPacedWork(HostInterface* host, uint32_t now, const PacedCall& call, bool cycle_ran) {
  CoreState& core = Core();
  // Work appears only in a cycle (requests, the main work's turns): a call
  // that began with none under way and ran no cycle has none.
  const bool waiting = (call.under_way || cycle_ran) &&
                       (integrity::ChecksWaiting() || screenshot::ScreenshotWorkWaiting());
  const bool may_work = waiting && core.initialised && ModuleEnabled() && !core.halted && ServerConnected();
  // Credit is earned only while there is work: a check that arrives after an
  // idle minute gets one call's share, not a minute's.
  const int32_t elapsed = core.work_tick == 0 ? 1000 / 60 : ElapsedMs(now, core.work_tick);
  core.work_tick = now != 0 ? now : 1;
  if (!may_work) {
    core.work_credit_us = 0;
    return false;
  }
  const int64_t most = MostBudget();
  core.work_credit_us += BudgetEarned(elapsed);
  if (core.work_credit_us > most) core.work_credit_us = most;
  if (core.work_credit_us <= 0) return false;
  const uint32_t credit = static_cast<uint32_t>(core.work_credit_us);
  WorkBudget budget = call.under_way ? WorkBudget(credit, call.start) : WorkBudget(credit);
  // The two kinds of work take turns at opening a call, so that neither's
  // large steps wait behind the other.
  core.work_turn ^= 1;
  PacedWork work = {host, now, &budget, core.work_turn != 0};
  const bool faulted = PlatformRunGuarded(RunGuardedWork, &work) != 0;
  // The steps' time is charged; what a step took beyond the budget is owed
  // by the next calls.
  core.work_credit_us -= budget.PacedUs();
  if (core.work_credit_us < -most) core.work_credit_us = -most;
  ++core.paced_calls;
  core.paced_steps += static_cast<uint32_t>(budget.Steps());
  if (budget.LongestStepUs() > core.longest_step_us) core.longest_step_us = budget.LongestStepUs();
  return faulted;
}
