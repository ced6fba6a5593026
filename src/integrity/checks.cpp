#include "integrity/checks.h"

#include <cstdarg>
#include <cstring>

#include "channel/checks_wire.h"
#include "integrity/answer.h"
#include "integrity/digest_job.h"
#include "integrity/inventory.h"
#include "integrity/scan.h"
#include "integrity/integrity_state.h"
#include "settings/player_settings.h"
#include "util/allocator.h"
#include "util/arg_list.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

Reply AnswerNow(const Answer& answer) { return Reply::Now(answer.bytes, answer.length); }

const char* VerbOf(CheckKind kind) {
  switch (kind) {
    case CheckKind::kImage:
      return kVerbImage;
    case CheckKind::kOwn:
      return kVerbOwn;
    case CheckKind::kInventory:
      return kVerbInventory;
    case CheckKind::kScan:
      return kVerbScan;
    case CheckKind::kFile:
      break;
  }
  return kVerbFile;
}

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
  const int count = words.Count();
  if (job->kind == CheckKind::kScan) {
    if (count != 3) return kBadRequest;
    if (strcmp(words.Word(2), kKindProgram) == 0) {
      job->scan = ScanKind::kProgram;
    } else if (strcmp(words.Word(2), kKindWindow) == 0) {
      job->scan = ScanKind::kWindow;
    } else {
      return kBadRequest;
    }
    return nullptr;
  }
  if (count < 3 || !ReadCount(words.Word(2), &job->seed)) return kBadRequest;
  switch (job->kind) {
    case CheckKind::kOwn:
    case CheckKind::kInventory:
    case CheckKind::kScan:
      if (count != 3) return kBadRequest;
      break;
    case CheckKind::kFile:
      if (count != 4 && count != 6) return kBadRequest;
      job->ranged = count == 6;
      if (job->ranged && (!ReadCount(words.Word(4), &job->offset) || !ReadCount(words.Word(5), &job->length)))
        return kBadRequest;
      break;
    case CheckKind::kImage:
      if (count == 5 && strcmp(words.Word(4), "code") == 0) {
        job->region = ImageRegion::kCode;
      } else if (count == 5 && strcmp(words.Word(4), "rodata") == 0) {
        job->region = ImageRegion::kReadOnlyData;
      } else if (count == 6 && ReadCount(words.Word(4), &job->offset) && ReadCount(words.Word(5), &job->length)) {
        job->region = ImageRegion::kRange;
      } else {
        return kBadRequest;
      }
      break;
  }
  if (job->kind == CheckKind::kFile || job->kind == CheckKind::kImage) {
    if (words.Length(3) == 0 || words.Length(3) >= static_cast<int>(sizeof job->target)) return kBadRequest;
    CopyBounded(job->target, words.Word(3), static_cast<int>(sizeof job->target) - 1);
  }
  if (job->seed == 0 || SeedUsed(job->seed)) return kBadSeed;
  return nullptr;
}

void EndRunning() {
  RunningCheck& running = Integrity().running;
  running.active = false;
  EndInventory(&running);
}

void SendAnswer(HostInterface* host, const Answer& answer, uint32_t now) {
  SendPayload(host, answer.bytes, answer.length, now);
}

void SendDigest(HostInterface* host, const RunningCheck& running, uint32_t now) {
  SeededMd5 md5 = running.md5;
  const CheckJob& job = running.job;
  if (job.kind == CheckKind::kFile) {
    SendAnswer(host, Answer(job.id, kVerbFile, "%s %d %lu %s", kDigest, running.folder,
                            static_cast<unsigned long>(running.total), md5.Hex()), now);
  } else if (job.kind == CheckKind::kOwn) {
    SendAnswer(host, Answer(job.id, kVerbOwn, "%s %s %lu %s", kDigest, running.image.name,
                            static_cast<unsigned long>(running.total), md5.Hex()), now);
  } else {
    SendAnswer(host, Answer(job.id, kVerbImage, "%s %lu %s", kDigest, static_cast<unsigned long>(running.total),
                            md5.Hex()), now);
  }
}

}  // namespace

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
  if (strcmp(verb, kVerbFile) == 0) {
    job.kind = CheckKind::kFile;
  } else if (strcmp(verb, kVerbImage) == 0) {
    job.kind = CheckKind::kImage;
  } else if (strcmp(verb, kVerbOwn) == 0) {
    job.kind = CheckKind::kOwn;
  } else if (strcmp(verb, kVerbInventory) == 0) {
    job.kind = CheckKind::kInventory;
  } else if (strcmp(verb, kVerbScan) == 0) {
    job.kind = CheckKind::kScan;
  } else {
    return AnswerNow(Answer(id, verb, "%s %s", kRefused, kBadRequest));
  }
  if (!CurrentSettings().system) {
    state.check_flag = 0;  // no check is in force while the player's switch is off
    return AnswerNow(Answer(id, verb, "%s", kOff));
  }
  const char* refusal = ReadCheck(words, &job);
  if (refusal != nullptr) return AnswerNow(Answer(id, verb, "%s %s", kRefused, refusal));
  if (state.pending_count + (state.running.active ? 1 : 0) >= kMostPending)
    return AnswerNow(Answer(id, verb, "%s %s", kRefused, kBusy));
  if (job.kind != CheckKind::kScan) RememberSeed(job.seed);
  state.check_flag = 1;
  state.pending[state.pending_count++] = job;
  return Reply::None();
}

void StepChecks(HostInterface* host, uint32_t now) {
  IntegrityState& state = Integrity();
  RunningCheck& running = state.running;
  if (!running.active) {
    if (state.pending_count == 0) return;
    const CheckJob job = state.pending[0];
    memmove(state.pending, state.pending + 1, sizeof state.pending[0] * static_cast<size_t>(state.pending_count - 1));
    --state.pending_count;
    const char* verb = VerbOf(job.kind);
    if (!CurrentSettings().system) {
      SendAnswer(host, Answer(job.id, verb, "%s", kOff), now);
      return;
    }
    // The slice buffer stays for the connection's later checks: memory fresh
    // from the system costs a page fault a page at its first touch.
    if (running.buffer == nullptr) running.buffer = static_cast<uint8_t*>(MemoryAllocate(kSliceBytes));
    if (running.buffer == nullptr) {
      SendAnswer(host, Answer(job.id, verb, "%s %s", kRefused, kBusy), now);
      return;
    }
    running.job = job;
    const char* refusal = job.kind == CheckKind::kInventory ? StartInventory(host, &running)
                          : job.kind == CheckKind::kScan    ? StartScan(&running)
                                                            : StartDigest(host, job, &running);
    if (refusal != nullptr) {
      SendAnswer(host, Answer(job.id, verb, "%s %s", kRefused, refusal), now);
      EndRunning();
      return;
    }
    running.active = true;
    running.slice_open = false;
  }
  // A slice that never came back faulted on its read: the memory went away
  // beneath it.
  const char* refusal = running.slice_open ? kChanged : nullptr;
  bool over = false;
  if (refusal == nullptr) {
    running.slice_open = true;
    if (running.job.kind == CheckKind::kInventory) {
      over = InventorySlice(host, &running, now);
    } else if (running.job.kind == CheckKind::kScan) {
      over = ScanSlice(host, &running, now);
    } else {
      refusal = DigestSlice(&running);
    }
    running.slice_open = false;
  }
  if (refusal != nullptr) {
    SendAnswer(host, Answer(running.job.id, VerbOf(running.job.kind), "%s %s", kRefused, refusal), now);
    EndRunning();
  } else if (over) {
    EndRunning();
  } else if (running.job.kind != CheckKind::kInventory && running.job.kind != CheckKind::kScan &&
             running.done == running.total) {
    SendDigest(host, running, now);
    EndRunning();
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
  MemoryFree(running.images);
}
