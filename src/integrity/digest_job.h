// A digest check from start to end: the target found and checked, then read
// and digested a slice at a time, each slice checked again before it is read.
#pragma once

#include "integrity/integrity_state.h"
#include "tallyguard/host_interface.h"

namespace integrity {

// Finds and checks the job's target and readies running for it. Gives
// nullptr when the check can go on, else the refusal reason.
const char* StartDigest(HostInterface* host, const CheckJob& job, RunningCheck* running);
// Game folder n (0 to kMostFolders - 1) as the host's resource list names
// it: an absolute path that exists (TG_QUERY_BUFFER_SIZE bytes), or false.
bool GameFolder(HostInterface* host, int n, char* folder);
// Readies running to digest range of running->image. Gives nullptr, or the
// reason the range cannot be read.
const char* BeginRegion(RunningCheck* running, PlatformRange range);
// Digests the next slice. Gives nullptr while bytes remain or when the
// digest is complete (running->done == running->total), else the reason it
// cannot go on.
const char* DigestSlice(RunningCheck* running);

}  // namespace integrity
