/*
 * Keeps two sets of name digests for each kind, programs and window titles: the game server's
 * records, taken in by AcceptRecords, and entries an agent hands over, taken in by
 * AcceptAgentEntry. The scan check lists running programs or window titles one batch per step,
 * digests each non-empty name with each set's seed and remembers the record numbers that matched.
 * When a batch comes back short, it answers with the kind, the count of names seen and the matched
 * numbers, with agent matches marked apart. StartScan drops the agent's entries when no agent is
 * loaded and refuses when the kind has neither set.
 */
#include "integrity/scan.h"

#include <cstring>

#include "channel/checks_wire.h"
#include "integrity/answer.h"
#include "integrity/check_row.h"
#include "util/arg_list.h"
#include "util/seeded_md5.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// Slot 1 holds window records and slot 0 program records.
RecordSet& RecordsOf(ScanKind kind) { return Integrity().records[kind == ScanKind::kWindow ? 1 : 0]; }

bool ReadKind(const char* word, ScanKind* kind) {
  if (strcmp(word, kKindProgram) == 0) {
    *kind = ScanKind::kProgram;
  } else if (strcmp(word, kKindWindow) == 0) {
    *kind = ScanKind::kWindow;
  } else {
    return false;
  }
  return true;
}

// Every character is checked before any byte is written, so a bad word leaves digest untouched;
// for example "0a" as the first pair gives digest[0] = 10.
bool ReadDigest(const char* word, uint8_t* digest) {
  if (strlen(word) != 32) return false;
  for (int i = 0; i < 32; ++i) {
    const char c = word[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (int i = 0; i < 16; ++i) {
    char pair[3] = {word[2 * i], word[2 * i + 1], '\0'};
    digest[i] = static_cast<uint8_t>(ReadHex(pair, 2));
  }
  return true;
}

// The name as it is digested: a program's file name with ASCII letters in
// lower case (Windows names files without regard to case); a title as it is.
void Digest(ScanKind kind, uint32_t seed, const char* name, uint8_t* out) {
  // Program names longer than 63 bytes are cut before digesting; titles are digested whole.
  char lowered[64];
  if (kind == ScanKind::kProgram) {
    CopyBounded(lowered, name, static_cast<int>(sizeof lowered) - 1);
    for (char* c = lowered; *c != '\0'; ++c)
      if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    name = lowered;
  }
  SeededMd5 md5(seed);
  md5.Update(name, static_cast<int32_t>(strlen(name)));
  md5.Finish();
  memcpy(out, md5.DigestBytes(), 16);
}

// An agent entry's fields (checks_wire.h).
uint32_t EntryWord(const uint8_t* entry, int at) {
  // Little-endian: bytes 01 02 00 00 give 513. An entry holds its kind mark at 0, its number at 4,
  // its seed at 8 and its digest at 12 to 27.
  return static_cast<uint32_t>(entry[at]) | static_cast<uint32_t>(entry[at + 1]) << 8 |
         static_cast<uint32_t>(entry[at + 2]) << 16 | static_cast<uint32_t>(entry[at + 3]) << 24;
}
char KindMark(ScanKind kind) { return kind == ScanKind::kWindow ? kAgentEntryWindow : kAgentEntryProgram; }

// The first agent entry of a kind (whose seed the kind's entries share), or
// none.
const uint8_t* FirstAgentEntry(ScanKind kind) {
  const GrowArray& data = Integrity().agent_data;
  for (int i = 0; i < data.Count(); ++i) {
    const auto* entry = static_cast<const uint8_t*>(data.Element(i));
    if (entry[0] == KindMark(kind)) return entry;
  }
  return nullptr;
}

// Duplicates are skipped, and numbers beyond kMostMatches are dropped silently.
void Remember(uint16_t number, uint16_t* matches, int* count) {
  for (int k = 0; k < *count; ++k)
    if (matches[k] == number) return;
  if (*count < kMostMatches) matches[(*count)++] = number;
}

void Match(ScanKind kind, ScanRun* run, const RecordSet& records, const char* name) {
  // Empty names are neither counted nor digested.
  if (name[0] == '\0') return;
  ++run->seen;
  uint8_t digest[16];
  if (records.count > 0) {
    Digest(kind, records.seed, name, digest);
    for (int i = 0; i < records.count; ++i)
      if (memcmp(records.digests[i], digest, 16) == 0) Remember(records.numbers[i], run->matches, &run->match_count);
  }
  const uint8_t* first = FirstAgentEntry(kind);
  if (first == nullptr) return;
  // AcceptAgentEntry refuses any seed but the first entry's, so one digest serves every agent
  // entry of the kind.
  Digest(kind, EntryWord(first, 8), name, digest);
  const GrowArray& data = Integrity().agent_data;
  for (int i = 0; i < data.Count(); ++i) {
    const auto* entry = static_cast<const uint8_t*>(data.Element(i));
    if (entry[0] == first[0] && memcmp(entry + 12, digest, 16) == 0)
      Remember(static_cast<uint16_t>(EntryWord(entry, 4)), run->agent_matches, &run->agent_match_count);
  }
}

// "program|window"
const char* ReadScanFields(const ArgList& words, int first, CheckJob* job) {
  // Exactly one word, the kind, must follow the check's verb.
  return words.Count() == first + 1 && ReadKind(words.Word(first), &job->scan) ? nullptr : kBadRequest;
}

const char* StartScan(HostInterface* host, RunningCheck* running) {
  // The agent's records serve only while an agent is loaded; the main work
  // that drops them may not have run since it went.
  if (host->agent_handle == nullptr) ForgetAgentRecords();
  // The scan refuses when the kind has neither server records nor agent entries.
  if (RecordsOf(running->job.scan).count == 0 && FirstAgentEntry(running->job.scan) == nullptr) return kNoRecords;
  running->scan = ScanRun();
  return nullptr;
}

StepResult StepScan(HostInterface* host, RunningCheck* running, uint32_t now) {
  const ScanKind scan = running->job.scan;
  ScanRun* run = &running->scan;
  const RecordSet& records = RecordsOf(scan);
  const bool programs = scan == ScanKind::kProgram;
  // The names go into the check's buffer (kStepBufferBytes).
  static_assert(kProgramsPerStep * 64 <= kStepBufferBytes && kWindowsPerStep * 256 <= kStepBufferBytes,
                "a step's names fit");
  int wanted, n;
  if (programs) {
    // The static_assert above guarantees a full batch of rows fits the buffer.
    char(*names)[64] = reinterpret_cast<char(*)[64]>(running->buffer);
    wanted = kProgramsPerStep;
    n = PlatformListPrograms(run->position, names, wanted);
    for (int i = 0; i < n; ++i) Match(scan, run, records, names[i]);
  } else {
    char(*titles)[256] = reinterpret_cast<char(*)[256]>(running->buffer);
    wanted = kWindowsPerStep;
    n = PlatformListWindows(run->position, titles, wanted);
    for (int i = 0; i < n; ++i) Match(scan, run, records, titles[i]);
  }
  // A failure on the first batch refuses; a later one ends the scan with what was already seen.
  if (n < 0 && run->position == 0) return StepResult::Refuse(kUnavailable);
  if (n > 0) run->position += n;
  // A full batch means more names may follow; a short or empty one ends the scan.
  if (n == wanted) return StepResult::More();
  // Each number takes at most seven characters (space, mark, five digits), for both lists, plus
  // the terminator.
  char numbers[kMostMatches * 2 * 7 + 1] = "";
  for (int i = 0; i < run->match_count; ++i) AppendText(numbers, sizeof numbers, " %u", run->matches[i]);
  for (int i = 0; i < run->agent_match_count; ++i)
    AppendText(numbers, sizeof numbers, " %c%u", kAgentMatchMark, run->agent_matches[i]);
  SendAnswer(host, Answer(running->job.id, kVerbScan, "%s %d%s", programs ? kKindProgram : kKindWindow, run->seen, numbers),
             now);
  return StepResult::Over();
}

}  // namespace

Reply AcceptRecords(const wire::Payload& payload) {
  char text[wire::kPayloadTextBytes];
  payload.Text(text, sizeof text);
  ArgList words(text, 1, 0);
  uint32_t id = 0, seed = 0, first = 0;
  ScanKind kind = ScanKind::kProgram;
  const auto refuse = [&id](const char* reason) {
    const Answer answer(id, kVerbRecords, "%s %s", kRefused, reason);
    return Reply::Now(answer.bytes, answer.length);
  };
  if (!ReadCount(words.Word(0), &id)) return refuse(kBadRequest);
  // The words are id, kind, seed, first number, then one digest each.
  const int count = words.Count() - 4;
  // The subtraction keeps first + count - 1 within kMostRecordNumber without overflow; with first
  // at kMostRecordNumber, two digests are refused. Seed 0 is refused.
  if (count < 1 || !ReadKind(words.Word(1), &kind) || !ReadCount(words.Word(2), &seed) || seed == 0 ||
      !ReadCount(words.Word(3), &first) || first > kMostRecordNumber ||
      static_cast<uint32_t>(count) - 1 > kMostRecordNumber - first)
    return refuse(kBadRequest);
  uint8_t digests[ArgList::kMaxTokens][16];
  for (int i = 0; i < count; ++i)
    if (!ReadDigest(words.Word(4 + i), digests[i])) return refuse(kBadRequest);

  RecordSet& records = RecordsOf(kind);
  const bool same_seed = records.seed == seed;
  // The new records: in place of those of the same numbers, else added.
  int held = same_seed ? records.count : 0;
  for (int i = 0; i < count; ++i) {
    bool found = false;
    for (int k = 0; k < held && same_seed && !found; ++k) found = records.numbers[k] == first + i;
    if (!found) ++held;
  }
  if (held > kMostRecords) return refuse(kTooMany);
  // Digests under another seed can never match again, so they are dropped.
  if (!same_seed) {
    records.seed = seed;
    records.count = 0;
  }
  for (int i = 0; i < count; ++i) {
    const uint16_t number = static_cast<uint16_t>(first + i);
    int at = 0;
    while (at < records.count && records.numbers[at] != number) ++at;
    if (at == records.count) ++records.count;
    records.numbers[at] = number;
    memcpy(records.digests[at], digests[i], 16);
  }
  // The answer gives the kind's total after the merge.
  const Answer answer(id, kVerbRecords, "%s %d", kind == ScanKind::kWindow ? kKindWindow : kKindProgram, records.count);
  return Reply::Now(answer.bytes, answer.length);
}

void ForgetAgentRecords() {
  IntegrityState& state = Integrity();
  state.agent_data.Clear();
  state.agent_data_version = 0;
  state.agent_taking_version = 0;
  state.agent_next_entry = 0;
  state.agent_taking = false;
}

bool AcceptAgentEntry(const uint8_t* entry) {
  if (entry[0] != kAgentEntryProgram && entry[0] != kAgentEntryWindow) return false;
  // The step jumps from 3 to 28, so every byte outside the number, seed and digest must be zero.
  for (int at = 1; at < kAgentEntryBytes; at = at == 3 ? 28 : at + 1)
    if (entry[at] != 0) return false;
  if (EntryWord(entry, 4) > kMostRecordNumber) return false;
  const ScanKind kind = entry[0] == kAgentEntryWindow ? ScanKind::kWindow : ScanKind::kProgram;
  const uint8_t* first = FirstAgentEntry(kind);
  // A different seed from the kind's first entry is refused.
  if (first != nullptr && EntryWord(first, 8) != EntryWord(entry, 8)) return false;
  GrowArray& data = Integrity().agent_data;
  // Refused once kMostAgentEntries are held or when the append fails.
  return data.Count() < kMostAgentEntries && data.Append(entry) > 0;
}

// No end function: the scan holds only its buffer and ScanRun.
const CheckRow kScanCheck = {kVerbScan, false, ReadScanFields, StartScan, StepScan, nullptr};

}  // namespace integrity
