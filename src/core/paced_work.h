// The work the module paces by its own CPU time rather than by cycles: the
// checks, and the screenshots' capture, encoding and saving. It runs on
// every ca call, within a budget that grows with the time since the last
// call, so that it finishes within a bound of game time whatever the frame
// rate, and costs the game a share of its time rather than a share of each
// frame.
#pragma once

#include <cstdint>

#include "tallyguard/host_interface.h"

// A call's budget grows by TG_BUDGET microseconds for each 1/60 s since the
// last call, and holds at most this many times TG_BUDGET: a call after a
// long pause (a map loading) is no longer than four frames' share.
const int32_t kMostBudgetShares = 4;

// The budget a call earns elapsed_ms after the last, and the most a call
// may hold, in microseconds, at the current TG_BUDGET.
int64_t BudgetEarned(int32_t elapsed_ms);
int64_t MostBudget();

// How a call began: whether checks or screenshots were under way, and then
// the work clock, so that the call's cycle counts towards its length.
struct PacedCall {
  bool under_way;
  uint64_t start;
};
PacedCall BeginPacedCall();
// Runs the paced work of this call (guarded like the cycle), when the module
// is enabled and connected and there is work to do; cycle_ran: the call ran
// a cycle. true when a fault ended it, for the caller to report.
bool RunPacedWork(HostInterface* host, uint32_t now, const PacedCall& call, bool cycle_ran);
