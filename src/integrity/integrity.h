// The turns that the cycle and the protocol give to the service's integrity
// and cheat checks (docs/checks.md): the game server's check requests, the
// checks worked on a slice per main-work cycle, the status the host reads
// and the halt the game server can ask for. Turns that no check uses yet are
// kept at their positions.
#pragma once

#include <cstdint>

#include "channel/server_channel.h"
#include "channel/wire_bytes.h"
#include "tallyguard/host_interface.h"

namespace integrity {

// Start-up: system interfaces whose names are built at run time.
void ResolveSystemInterfaces();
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

// The connection watch's duty while connected and within 10 ms of the tick.
void RunConnectionDuty(HostInterface* host, uint32_t now);
// A new game-server address: the checks of the last connection are dropped;
// the 120000 ms duty counts from now while connected and is idle otherwise.
void StartConnection(int connected, uint32_t now);
// Makes the 67000 ms exchange duty due at the next cycle.
void MakeExchangeDutyDue(uint32_t now);
// After the once-per-run database import.
void CheckAfterImport(HostInterface* host);
// The timed duties and scans of the main work: one slice of the running
// check.
void RunTimedDuties(HostInterface* host, uint32_t now);
// When the game server asked the module to halt: the tick of its request,
// or 0.
uint32_t HaltRequestedAt();

// Requests (0x09 payloads), configuration records ('S') and 'B' request
// subtypes that belong to the checks.
// A request gives its immediate answer as the reply, and a console line the
// server sent for the module (kPayloadTextBytes, empty when none), which the
// caller runs with unknown words unreported.
Reply HandleIntegrityRequest(HostInterface* host, const wire::Payload& argument, char* console_line, uint32_t now);
// Records for the scans ('S'): the answer says how many are held.
Reply HandleIntegrityRecords(HostInterface* host, const wire::Payload& argument);
void HandleIntegrityQuery(HostInterface* host, uint8_t subtype, const wire::Payload& argument);
// The 'B' request subtypes that HandleIntegrityQuery answers.
[[nodiscard]] bool IsIntegrityQuery(uint8_t subtype);

// cb code 121: 1 when no check is in force (the checks are off, or the game
// server asked for none on this connection) or the game server's last
// verdict was clean; else 0.
int IntegrityStatus();

}  // namespace integrity
