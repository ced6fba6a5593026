// The game server's check requests (payload 0x09): read, queued, worked on
// in steps within each ca call's budget, and answered (formats:
// channel/checks_wire.h).
#pragma once

#include <cstdint>

#include "channel/server_channel.h"
#include "channel/wire_bytes.h"
#include "tallyguard/host_interface.h"
#include "util/work_budget.h"

namespace integrity {

// Reads one request. Requests that can be answered at once (a refusal, the
// status, a verdict) give their answer as the reply; checks are queued and
// answered when done. A "console" request writes its line into console_line
// (kPayloadTextBytes) for the router to run; it is empty otherwise.
Reply AcceptRequest(HostInterface* host, const wire::Payload& text, char* console_line, uint32_t now);
// Whether a check is running or waiting.
bool StepsWaiting();
// The checks' steps while the budget lasts (integrity.h's WorkChecks).
void WorkOnChecks(HostInterface* host, uint32_t now, WorkBudget& budget);
// A new connection: the requests, the seeds used and the flags are dropped.
void DropChecks();

}  // namespace integrity
