// Digests of a file's or a loaded image's bytes, read a step at a time,
// each step checked again before it is read: the file, image and own
// checks, and the inventory's digest of each image's code.
#pragma once

#include "integrity/integrity_state.h"
#include "tallyguard/host_interface.h"

namespace integrity {

// An absolute path: "/...", "\..." or "X:\...".
bool IsAbsolutePath(const char* path);
// Game folder n (0 to kMostFolders - 1) as the host's resource list names
// it: an absolute path that exists (TG_QUERY_BUFFER_SIZE bytes), or false.
bool GameFolder(HostInterface* host, int n, char* folder);
// Readies digest to read range of digest->image with seed: the image must
// still be where it was found. Gives nullptr, or the reason the range
// cannot be read.
const char* BeginRegion(DigestRun* digest, uint32_t seed, PlatformRange range);
// Digests the next step's bytes (at most kStepBytes of an image,
// kFileStepBytes of a file) through buffer (kStepBufferBytes). Gives
// nullptr while bytes remain or when the digest is complete (done ==
// total), else the reason it cannot go on.
const char* DigestStep(DigestRun* digest, bool file, uint8_t* buffer);

}  // namespace integrity
