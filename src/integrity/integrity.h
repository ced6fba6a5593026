// The turns that the cycle and the protocol give to the service's integrity
// and cheat checks (docs/checks.md): the game server's check requests, the
// checks worked on in steps within each ca call's budget, the status the
// host reads and the halt the game server can ask for.
#pragma once

#include <cstdint>

#include "channel/server_channel.h"
#include "channel/wire_bytes.h"
#include "tallyguard/host_interface.h"
#include "util/work_budget.h"

namespace integrity {

// Makes room for the agent's data (1024 entries) at initialisation.
void ReserveAgentData();
// The loaded agent's entry "a" (record, code, number, text).
typedef intptr_t(TG_CALL* AgentCall)(HostInterface* host, int32_t code, int32_t number, const char* text);
// 1 while the data of the agent of this version has not all been taken.
int AgentDataPending(int32_t agent_version);
// Takes the loaded agent's data over (agents of version 1285 or later), a
// part a call: its records for the scans. A new version's data replaces
// the last's.
void TakeOverAgentData(HostInterface* host, AgentCall agent, int32_t agent_version);
// Forgets the agent's data: no agent is loaded, or one too old to hand any.
void DropAgentData();

// A new game-server address: the checks of the last connection are dropped.
void StartConnection();
// Whether a check is running or waiting.
bool ChecksWaiting();
// Works on the checks while the budget lasts (every ca call, while
// connected): steps of the running check, and the next queued one begun
// when one ends (a large step: it looks at the system's lists).
void WorkChecks(HostInterface* host, uint32_t now, WorkBudget& budget);
// When the game server asked the module to halt: the tick of its request,
// or 0.
uint32_t HaltRequestedAt();

// Requests (0x09 payloads) and configuration records ('S').
// A request gives its immediate answer as the reply, and a console line the
// server sent for the module (kPayloadTextBytes, empty when none), which the
// caller runs with unknown words unreported.
Reply HandleIntegrityRequest(HostInterface* host, const wire::Payload& argument, char* console_line, uint32_t now);
// Records for the scans ('S'): the answer says how many are held.
Reply HandleIntegrityRecords(HostInterface* host, const wire::Payload& argument);

// cb code 121: 1 when no check is in force (the checks are off, or the game
// server asked for none on this connection) or the game server's last
// verdict was clean; else 0.
int IntegrityStatus();

}  // namespace integrity
