/*
 * Integrity's entry points for the cycle and the protocol: most forward to the request queue or
 * the scans' records, and the rest read or set IntegrityState. TakeOverAgentData pulls the agent's
 * entries a few per call, keeping its place across calls. It sets agent_taking around the calls
 * into the agent, so after a call that faulted and never returned, the next call finds the flag
 * still set and discards the partial data.
 */
#include "integrity/integrity.h"

#include <cstring>

#include "integrity/checks.h"
#include "integrity/integrity_state.h"
#include "integrity/scan.h"

namespace integrity {

void ReserveAgentData() {
  GrowArray& data = Integrity().agent_data;
  data.SetInitialCapacity(1024);
  data.EnsureRoom();
}

int AgentDataPending(int32_t agent_version) { return Integrity().agent_data_version != agent_version; }

void TakeOverAgentData(HostInterface* host, AgentCall agent, int32_t agent_version) {
  IntegrityState& state = Integrity();
  if (agent == nullptr) return;
  if (state.agent_taking) {
    // The last call into the agent never came back (a fault): none of its
    // data is taken.
    state.agent_taking = false;
    state.agent_data.Clear();
    state.agent_next_entry = 0;
    state.agent_data_version = agent_version;
    // The version is recorded with no data, so AgentDataPending gives 0 and this agent is not
    // asked again.
    return;
  }
  // A new take-over, or another agent since the last part: from the start.
  if (state.agent_next_entry == 0 || state.agent_taking_version != agent_version) {
    state.agent_data.Clear();
    state.agent_next_entry = 0;
    state.agent_taking_version = agent_version;
  }
  state.agent_taking = true;
  bool over = false;
  for (int n = 0; n < checks_wire::kAgentEntriesPerCycle && !over; ++n) {
    // Past kMostAgentEntries the entry counts as 0, which ends the take-over.
    const intptr_t entry = state.agent_next_entry < checks_wire::kMostAgentEntries
                               ? agent(host, checks_wire::kAgentHandOverCode, state.agent_next_entry, nullptr)
                               : 0;
    if (entry == 0) {
      over = true;
    } else {
      ++state.agent_next_entry;
      AcceptAgentEntry(reinterpret_cast<const uint8_t*>(entry));
    }
  }
  state.agent_taking = false;
  // Only a finished take-over records the version; otherwise the next call resumes at
  // agent_next_entry.
  if (over) {
    state.agent_next_entry = 0;
    state.agent_data_version = agent_version;
  }
}

void DropAgentData() { ForgetAgentRecords(); }

void StartConnection() { DropChecks(); }


bool ChecksWaiting() { return StepsWaiting(); }

void WorkChecks(HostInterface* host, uint32_t now, WorkBudget& budget) { WorkOnChecks(host, now, budget); }

uint32_t HaltRequestedAt() { return Integrity().halt_armed_at; }

Reply HandleIntegrityRequest(HostInterface* host, const wire::Payload& argument, char* console_line, uint32_t now) {
  return AcceptRequest(host, argument, console_line, now);
}

Reply HandleIntegrityRecords(HostInterface*, const wire::Payload& argument) { return AcceptRecords(argument); }

int IntegrityStatus() {
  const IntegrityState& state = Integrity();
  // check_flag 1 with pass_flag 0 gives 0; check_flag 0 gives 1, whatever pass_flag holds.
  return !state.check_flag || state.pass_flag ? 1 : 0;
}

}  // namespace integrity
