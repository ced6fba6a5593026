#include "integrity/integrity.h"

#include <cstring>

#include "integrity/checks.h"
#include "integrity/integrity_state.h"
#include "integrity/scan.h"
#include "util/elapsed.h"

namespace integrity {

namespace {

const int32_t kExchangeDutyMs = 67000;

}  // namespace

void ResolveSystemInterfaces() {}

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
  if (over) {
    state.agent_next_entry = 0;
    state.agent_data_version = agent_version;
  }
}

void DropAgentData() {
  IntegrityState& state = Integrity();
  state.agent_data.Clear();
  state.agent_data_version = 0;
  state.agent_taking_version = 0;
  state.agent_next_entry = 0;
  state.agent_taking = false;
}

void RunConnectionDuty(HostInterface*, uint32_t) {}

void StartConnection(int connected, uint32_t now) {
  DropChecks();
  Integrity().last_long_duty = connected ? now : 0;
}

void MakeExchangeDutyDue(uint32_t now) {
  // One second past the period, so that the next cycle finds it due.
  uint32_t& last = Integrity().last_exchange_duty;
  if (ElapsedMs(now, last) < kExchangeDutyMs + 1000) last = now - (kExchangeDutyMs + 1000u);
}

void CheckAfterImport(HostInterface*) {}
void RunTimedDuties(HostInterface* host, uint32_t now) { StepChecks(host, now); }

uint32_t HaltRequestedAt() { return Integrity().halt_armed_at; }

Reply HandleIntegrityRequest(HostInterface* host, const wire::Payload& argument, char* console_line, uint32_t now) {
  return AcceptRequest(host, argument, console_line, now);
}

Reply HandleIntegrityRecords(HostInterface*, const wire::Payload& argument) { return AcceptRecords(argument); }
void HandleIntegrityQuery(HostInterface*, uint8_t, const wire::Payload&) {}

int IntegrityStatus() {
  const IntegrityState& state = Integrity();
  return !state.check_flag || state.pass_flag ? 1 : 0;
}

bool IsIntegrityQuery(uint8_t subtype) {
  static const char kSubtypes[] = {7, 9, 16, 17, 18, 20, 21, '+', 'N', 'P', 'X', 'Y', 'Z', 'm', '|'};
  return memchr(kSubtypes, subtype, sizeof kSubtypes) != nullptr;
}

}  // namespace integrity
