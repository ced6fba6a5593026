// The calls check: whether each function the module calls in another
// library reaches that library, or was sent elsewhere (a library preloaded
// into the game, an import entry rewritten). The answer names the
// functions that go astray and the images they reach, never a path.
#include <cstring>

#include "channel/checks_wire.h"
#include "integrity/answer.h"
#include "integrity/check_row.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// A name as one word of the answer.
void AsWord(const char* name, char* out, int size) {
  CopyBounded(out, name[0] != '\0' ? name : "?", size - 1);
  for (char* c = out; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) <= ' ' || *c == '"' || *c == kCallReachedMark || *c == 0x7F) *c = '?';
}

const char* StartCalls(HostInterface*, RunningCheck* running) {
  running->calls = CallsRun();
  return nullptr;
}

StepResult StepCalls(HostInterface* host, RunningCheck* running, uint32_t now) {
  CallsRun* run = &running->calls;
  static_assert(kCallsPerStep * sizeof(PlatformCall) <= static_cast<size_t>(kStepBufferBytes), "a step's calls fit");
  auto* calls = reinterpret_cast<PlatformCall*>(running->buffer);
  const int n = PlatformListCalls(run->position, calls, kCallsPerStep);
  run->position += n;
  for (int i = 0; i < n; ++i) {
    ++run->checked;
    if (calls[i].expected) continue;
    ++run->astray;
    char function[64], reached[64], listed[132];
    AsWord(calls[i].function, function, sizeof function);
    AsWord(calls[i].reached, reached, sizeof reached);
    FormatText(listed, sizeof listed, " %s%c%s", function, kCallReachedMark, reached);
    // What fits one answer; the count says how many there were.
    if (strlen(run->listed) + strlen(listed) < sizeof run->listed) AppendText(run->listed, sizeof run->listed, "%s", listed);
  }
  if (n == kCallsPerStep) return StepResult::More();
  SendAnswer(host, Answer(running->job.id, kVerbCalls, "%d %d%s", run->checked, run->astray, run->listed), now);
  return StepResult::Over();
}

}  // namespace

const CheckRow kCallsCheck = {kVerbCalls, false, ReadNoFields, StartCalls, StepCalls, nullptr};

}  // namespace integrity
