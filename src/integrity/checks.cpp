#include "integrity/checks.h"

#include <cstring>

#include "channel/checks_wire.h"
#include "integrity/answer.h"
#include "integrity/check_row.h"
#include "integrity/integrity_state.h"
#include "platform/platform.h"
#include "settings/player_settings.h"
#include "util/allocator.h"
#include "util/arg_list.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// Every kind of check the game server can ask for.
const CheckRow* const kRows[] = {&kFileCheck, &kImageCheck, &kOwnCheck, &kInventoryCheck, &kScanCheck,
                                  &kCallsCheck};

const CheckRow* RowOf(const char* verb) {
  for (const CheckRow* row : kRows)
    if (strcmp(row->verb, verb) == 0) return row;
  return nullptr;
}

Reply AnswerNow(const Answer& answer) { return Reply::Now(answer.bytes, answer.length); }

bool SeedUsed(uint32_t seed) {
  const IntegrityState& state = Integrity();
  for (int i = 0; i < state.seeds_held; ++i)
    if (state.seeds[i] == seed) return true;
  return false;
}

void RememberSeed(uint32_t seed) {
  IntegrityState& state = Integrity();
  state.seeds[state.seed_next] = seed;
  state.seed_next = (state.seed_next + 1) % kSeedMemory;
  if (state.seeds_held < kSeedMemory) ++state.seeds_held;
}

// Reads a check request's fields after "<id> <verb>" into job. Gives the
// refusal reason, or nullptr.
const char* ReadCheck(const ArgList& words, CheckJob* job) {
  int first = 2;
  if (job->row->seeded) {
    if (words.Count() < 3 || !ReadCount(words.Word(2), &job->seed)) return kBadRequest;
    first = 3;
  }
  const char* refusal = job->row->read(words, first, job);
  if (refusal != nullptr) return refusal;
  if (job->row->seeded && (job->seed == 0 || SeedUsed(job->seed))) return kBadSeed;
  return nullptr;
}

void EndRunning() {
  RunningCheck& running = Integrity().running;
  if (running.active && running.job.row->end != nullptr) running.job.row->end(&running);
  running.active = false;
  PlatformForgetImageLook();
}

void Refuse(HostInterface* host, const CheckJob& job, const char* reason, uint32_t now) {
  SendAnswer(host, Answer(job.id, job.row->verb, "%s %s", kRefused, reason), now);
}

// Takes the oldest request waiting and begins it; answers it at once when
// it cannot begin.
void StartNext(HostInterface* host, uint32_t now) {
  IntegrityState& state = Integrity();
  RunningCheck& running = state.running;
  const CheckJob job = state.pending[0];
  memmove(state.pending, state.pending + 1, sizeof state.pending[0] * static_cast<size_t>(state.pending_count - 1));
  --state.pending_count;
  if (!CurrentSettings().system) {
    SendAnswer(host, Answer(job.id, job.row->verb, "%s", kOff), now);
    return;
  }
  // The step buffer stays for the connection's later checks: memory fresh
  // from the system costs a page fault a page at its first touch.
  if (running.buffer == nullptr) running.buffer = static_cast<uint8_t*>(MemoryAllocate(kStepBufferBytes));
  if (running.buffer == nullptr) {
    Refuse(host, job, kBusy, now);
    return;
  }
  running.job = job;
  running.active = true;
  // Every check looks at the process's images afresh.
  PlatformForgetImageLook();
  // A start that faults (an image gone while its headers were read) leaves
  // the step open, so the next step answers "changed".
  running.slice_open = true;
  const char* refusal = job.row->start(host, &running);
  running.slice_open = false;
  if (refusal != nullptr) {
    Refuse(host, job, refusal, now);
    EndRunning();
  }
}

}  // namespace

const char* ReadNoFields(const ArgList& words, int first, CheckJob*) {
  return words.Count() == first ? nullptr : kBadRequest;
}

Reply AcceptRequest(HostInterface*, const wire::Payload& payload, char* console_line, uint32_t now) {
  IntegrityState& state = Integrity();
  console_line[0] = '\0';
  char text[wire::kPayloadTextBytes];
  payload.Text(text, sizeof text);
  ArgList words(text, 1, 0);
  uint32_t id = 0;
  const char* verb = words.Word(1);
  if (!ReadCount(words.Word(0), &id) || words.Count() < 2) return AnswerNow(Answer(id, "?", "%s %s", kRefused, kBadRequest));

  if (strcmp(verb, kVerbStatus) == 0) {
    return AnswerNow(Answer(id, verb, "%s %d %d %d", CurrentSettings().system ? "on" : kOff, state.check_flag,
                            state.pass_flag, state.pending_count + (state.running.active ? 1 : 0)));
  }
  if (strcmp(verb, kVerbVerdict) == 0) {
    const bool clean = strcmp(words.Word(2), "clean") == 0;
    if (words.Count() != 3 || (!clean && strcmp(words.Word(2), "violation") != 0))
      return AnswerNow(Answer(id, verb, "%s %s", kRefused, kBadRequest));
    state.pass_flag = clean ? 1 : 0;
    return AnswerNow(Answer(id, verb, "%s", words.Word(2)));
  }
  if (strcmp(verb, kVerbHalt) == 0) {
    if (state.halt_armed_at == 0) state.halt_armed_at = now != 0 ? now : 1;
    return AnswerNow(Answer(id, verb, "armed"));
  }
  if (strcmp(verb, kVerbConsole) == 0) {
    // The line as the server wrote it, after the verb and its blank.
    const char* line = words.Count() >= 3 ? words.Token(2) : nullptr;
    if (line != nullptr) {
      // The list ended each word with a NUL; the line runs to the text's end.
      const int32_t start = static_cast<int32_t>(line - text);
      payload.From(start).Text(console_line, wire::kPayloadTextBytes);
    }
    return Reply::None();
  }

  CheckJob job;
  job.id = id;
  job.row = RowOf(verb);
  if (job.row == nullptr) return AnswerNow(Answer(id, verb, "%s %s", kRefused, kBadRequest));
  if (!CurrentSettings().system) {
    state.check_flag = 0;  // no check is in force while the player's switch is off
    return AnswerNow(Answer(id, verb, "%s", kOff));
  }
  const char* refusal = ReadCheck(words, &job);
  if (refusal != nullptr) return AnswerNow(Answer(id, verb, "%s %s", kRefused, refusal));
  if (state.pending_count + (state.running.active ? 1 : 0) >= kMostPending)
    return AnswerNow(Answer(id, verb, "%s %s", kRefused, kBusy));
  if (job.row->seeded) RememberSeed(job.seed);
  state.check_flag = 1;
  state.pending[state.pending_count++] = job;
  return Reply::None();
}

bool StepsWaiting() {
  const IntegrityState& state = Integrity();
  return state.running.active || state.pending_count > 0;
}

void WorkOnChecks(HostInterface* host, uint32_t now, WorkBudget& budget) {
  IntegrityState& state = Integrity();
  RunningCheck& running = state.running;
  for (;;) {
    if (!running.active) {
      if (state.pending_count == 0 || !budget.Step(true)) return;
      StartNext(host, now);
      continue;
    }
    if (!budget.Step()) return;
    // A step that never came back faulted on its read: the memory went away
    // beneath it.
    StepResult result = StepResult::Refuse(kChanged);
    if (!running.slice_open) {
      running.slice_open = true;
      result = running.job.row->step(host, &running, now);
      running.slice_open = false;
    }
    if (result.refusal != nullptr) Refuse(host, running.job, result.refusal, now);
    if (result.over) EndRunning();
  }
}

void DropChecks() {
  IntegrityState& state = Integrity();
  EndRunning();
  MemoryFree(state.running.buffer);
  state.running.buffer = nullptr;
  state.pending_count = 0;
  state.seeds_held = 0;
  state.seed_next = 0;
  state.check_flag = 0;
  state.pass_flag = 0;
}

}  // namespace integrity

IntegrityState::~IntegrityState() {
  MemoryFree(running.buffer);
  MemoryFree(running.inventory.images);
}
