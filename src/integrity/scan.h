// Scans of running programs and window titles: each name is digested here
// with the seed of the game server's records and compared with them; only
// the numbers of the records that matched leave the machine.
#pragma once

#include <cstdint>

#include "channel/server_channel.h"
#include "channel/wire_bytes.h"
#include "integrity/integrity_state.h"
#include "tallyguard/host_interface.h"

namespace integrity {

// Reads an 'S' payload of records; gives the answer.
Reply AcceptRecords(const wire::Payload& text);
// Takes one entry an agent handed over (kAgentEntryBytes, checks_wire.h)
// into the agent's records when it is well formed; false when it is not.
bool AcceptAgentEntry(const uint8_t* entry);
// Readies running for a scan; nullptr, or the refusal reason.
const char* StartScan(RunningCheck* running);
// One part of the list; sends the answer at the end and gives true then.
bool ScanSlice(HostInterface* host, RunningCheck* running, uint32_t now);

}  // namespace integrity
