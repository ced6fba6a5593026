// The reference agent module: entry "a" answers the version probe (77) and
// the periodic call (1) with TG_AGENT_VERSION, refuses request 5 with a
// text, hands over its data (code 64: records of its own for the checks'
// scans, docs/checks.md), and takes every other request quietly. It also
// answers "cb" code 17 with the same number, so tests can use it as a newer
// client module too.
#include <cstdint>
#include <cstdio>
#include <cstring>

// The agent defines a "cb" of its own: the module's prototypes stay out.
#define TG_NO_EXPORT_PROTOTYPES
#include "channel/checks_wire.h"
#include "tallyguard/host_interface.h"
#include "util/seeded_md5.h"

#ifdef _WIN32
#define TG_AGENT_EXPORT extern "C" __declspec(dllexport)
#else
#define TG_AGENT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

char g_refusal[128];

// The agent's records: the names it looks for, digested with its own seed,
// each kind's in one seed as the module takes them.
struct Record {
  char kind;
  uint32_t number;
  const char* name;  // a program's file name in lower case, or a title
};
const Record kRecords[] = {{checks_wire::kAgentEntryProgram, 1, "speedhack"},
                           {checks_wire::kAgentEntryProgram, 2, "speedhack.exe"},
                           {checks_wire::kAgentEntryWindow, 3, "Cheat Engine 7.4"}};
const int kRecordCount = static_cast<int>(sizeof kRecords / sizeof kRecords[0]);
uint8_t g_entries[kRecordCount][checks_wire::kAgentEntryBytes];

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

const uint8_t* Entry(int32_t n) {
  if (n < 0 || n >= kRecordCount) return nullptr;
  uint8_t* entry = g_entries[n];
  memset(entry, 0, checks_wire::kAgentEntryBytes);
  const uint32_t seed = TG_AGENT_VERSION;
  entry[0] = static_cast<uint8_t>(kRecords[n].kind);
  PutWord(entry + 4, kRecords[n].number);
  PutWord(entry + 8, seed);
  SeededMd5 md5(seed);
  md5.Update(kRecords[n].name, static_cast<int32_t>(strlen(kRecords[n].name)));
  md5.Finish();
  memcpy(entry + 12, md5.DigestBytes(), 16);
  return entry;
}

}  // namespace

TG_AGENT_EXPORT intptr_t TG_CALL a(HostInterface*, int32_t code, int32_t number, const char* text) {
  if (code == 77 || code == 1) return TG_AGENT_VERSION;
  if (code == checks_wire::kAgentHandOverCode) return reinterpret_cast<intptr_t>(Entry(number));
  if (code == 5) {
    snprintf(g_refusal, sizeof g_refusal, "agent %d refuses: %s", TG_AGENT_VERSION, text != nullptr ? text : "");
    return reinterpret_cast<intptr_t>(g_refusal);
  }
  return 0;
}

TG_AGENT_EXPORT intptr_t TG_CALL cb(HostInterface*, int32_t code, int32_t, const void*, int32_t) {
  return code == 17 ? TG_AGENT_VERSION : 0;
}
