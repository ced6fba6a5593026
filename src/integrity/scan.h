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
// Forgets every record the agent handed over.
void ForgetAgentRecords();
// The scan itself is the row kScanCheck (check_row.h).

}  // namespace integrity
