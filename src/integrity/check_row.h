// One kind of check as the request queue runs it: how its request is read,
// how it begins, what one slice of it does and how it ends. Each kind is a
// row in its own file; checks.cpp lists the rows and runs whichever the
// request names.
#pragma once

#include <cstdint>

#include "integrity/integrity_state.h"
#include "tallyguard/host_interface.h"
#include "util/arg_list.h"

namespace integrity {

// What a slice left: more to do, the end (the answer was sent), or the
// refusal to answer with.
struct StepResult {
  bool over;
  const char* refusal;
  static StepResult More() { return {false, nullptr}; }
  static StepResult Over() { return {true, nullptr}; }
  static StepResult Refuse(const char* reason) { return {true, reason}; }
};

struct CheckRow {
  const char* verb;
  // The request's first field after the verb is a seed, which may not be 0
  // nor one this connection used lately.
  bool seeded;
  // Reads the fields after "<id> <verb>" (and the seed) into job. Gives
  // nullptr, or the refusal reason.
  const char* (*read)(const ArgList& words, int first, CheckJob* job);
  // Begins the check in running (whose job and buffer are set). Gives
  // nullptr, or the refusal reason.
  const char* (*start)(HostInterface* host, RunningCheck* running);
  // One slice; the row sends its answers itself.
  StepResult (*step)(HostInterface* host, RunningCheck* running, uint32_t now);
  // Gives back what the check holds, whether it ended or was dropped; may
  // be none.
  void (*end)(RunningCheck* running);
};

// The read of a request that has no fields after its seed.
const char* ReadNoFields(const ArgList& words, int first, CheckJob* job);

extern const CheckRow kFileCheck;
extern const CheckRow kImageCheck;
extern const CheckRow kOwnCheck;
extern const CheckRow kInventoryCheck;
extern const CheckRow kScanCheck;
extern const CheckRow kCallsCheck;

}  // namespace integrity
