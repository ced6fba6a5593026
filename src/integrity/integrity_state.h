// State of the service's integrity and cheat checks: the requests the game
// server has queued, the check being worked on (with a part of its own for
// each kind), and the flags the host's status query reads.
#pragma once

#include <cstdint>

#include "channel/checks_wire.h"
#include "platform/platform.h"
#include "util/grow_array.h"
#include "util/seeded_md5.h"

namespace integrity {

struct CheckRow;
enum class ScanKind : uint8_t { kProgram, kWindow };
enum class ImageRegion : uint8_t { kCode, kReadOnlyData, kRange };

// One request as it was read: everything it names, checked for form.
struct CheckJob {
  const CheckRow* row = nullptr;  // the kind of check
  uint32_t id = 0;
  uint32_t seed = 0;
  ImageRegion region = ImageRegion::kCode;
  bool ranged = false;     // a file request with an offset and a length
  ScanKind scan = ScanKind::kProgram;
  uint32_t offset = 0;     // from the file's start, or the image's base
  uint32_t length = 0;
  char target[256] = "";   // the file's relative path, or the image's name
};

// A seeded digest of a file's or an image's bytes, read a step at a time.
struct DigestRun {
  SeededMd5 md5;
  uint32_t done = 0;   // bytes digested
  uint32_t total = 0;  // bytes to digest
  uintptr_t start = 0; // the file offset or the address of the first byte
  // A file: where it was found and what it looked like then.
  int folder = 0;
  char path[600] = "";
  PlatformFileIdentity identity = {};
  // An image: as it was when the digest began.
  PlatformImage image = {};
};

// The inventory: the image list, taken in one look as it begins, then each
// image's code digested in turn; the answer's part being filled.
struct InventoryRun {
  PlatformImage* images = nullptr;  // kMostImages, while an inventory runs
  int image_count = 0;
  int image_index = 0;   // the image being digested
  bool image_open = false;
  DigestRun digest;      // of the image being digested
  char folders[checks_wire::kMostFolders][256] = {};
  char part[1024] = "";  // entries not sent yet
  int part_entries = 0;
};

// A scan: where the list is, what was seen, the records that matched.
struct ScanRun {
  int position = 0;
  int seen = 0;
  uint16_t matches[checks_wire::kMostMatches] = {};
  int match_count = 0;
  uint16_t agent_matches[checks_wire::kMostMatches] = {};  // of the agent's records
  int agent_match_count = 0;
};

// The calls check: how many calls were looked at, how many go astray, and
// the first of those as "<function>=<image>" words.
struct CallsRun {
  int position = 0;
  int checked = 0;
  int astray = 0;
  char listed[900] = "";
};

// The check being worked on, in steps.
struct RunningCheck {
  bool active = false;
  CheckJob job;
  uint8_t* buffer = nullptr;  // kStepBufferBytes, kept for the connection's checks
  bool slice_open = false;    // a step began and has not ended
  DigestRun digest;           // file, image, own
  InventoryRun inventory;
  ScanRun scan;
  CallsRun calls;
};

// The seeded digests of the names a scan looks for, of one kind.
struct RecordSet {
  uint32_t seed = 0;
  int count = 0;
  uint16_t numbers[checks_wire::kMostRecords] = {};
  uint8_t digests[checks_wire::kMostRecords][16] = {};
};

}  // namespace integrity

struct IntegrityState {
  // The two flags behind cb code 121: it answers 1 when the first is clear or
  // the second is set. The first is set once the game server asked for a
  // check on this connection with the checks on; the second holds the game
  // server's last verdict ("clean").
  int check_flag = 0;
  int pass_flag = 0;
  uint32_t halt_armed_at = 0;       // 0: the game server asked for no halt
  // Data an agent of version 1285 or later hands over: entries of 124 bytes
  // (checks_wire.h), records of its own for the scans.
  GrowArray agent_data{checks_wire::kAgentEntryBytes, "AgentData"};
  int32_t agent_data_version = 0;    // the agent version the data is of; 0: none taken
  int32_t agent_taking_version = 0;  // the version being taken over...
  int agent_next_entry = 0;          // ...and the entry to ask it for next
  bool agent_taking = false;         // a take-over call began and has not ended

  // Requests waiting, oldest first, and the one being worked on.
  integrity::CheckJob pending[checks_wire::kMostPending];
  int pending_count = 0;
  integrity::RunningCheck running;
  // Records for the scans: programs, windows.
  integrity::RecordSet records[2];
  // The last kSeedMemory seeds this connection used, newest at seed_next - 1.
  uint32_t seeds[checks_wire::kSeedMemory] = {};
  int seed_next = 0;
  int seeds_held = 0;

  IntegrityState() = default;
  IntegrityState(const IntegrityState&) = delete;
  IntegrityState& operator=(const IntegrityState&) = delete;
  ~IntegrityState();
};

// The state inside the one module-wide state object (defined in
// core/client_state.cpp); reached through a constant pointer, so the
// accessor costs no call.
extern IntegrityState* const g_integrity_state;
inline IntegrityState& Integrity() { return *g_integrity_state; }
