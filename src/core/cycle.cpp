/*
 * Drives each call from the host. RunCycle initialises, watches the connection on every call, and
 * at most once per sleep_ms runs a cycle; it then always runs the paced work. The cycle's phase
 * alternates between the main work and the event walk. Guarded work runs through
 * PlatformRunGuarded with a small context struct, and a fault is reported after the event queue is
 * recovered. HandleOneEvent handles the newest queued event under the same guard. A handled
 * command may ask for the next cycle at once, which clears last_cycle_time.
 */
#include "core/cycle.h"

#include "channel/server_channel.h"
#include "console/reg_names.h"
#include "core/core_state.h"
#include "core/event_queue.h"
#include "core/initialise.h"
#include "core/main_work.h"
#include "core/paced_work.h"
#include "integrity/integrity.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "protocol/connection.h"
#include "routing/console_words.h"
#include "screenshot/delivery.h"
#include "services/host_services.h"
#include "settings/player_settings.h"
#include "util/allocator.h"
#include "util/elapsed.h"
#include "util/text.h"

namespace {

// The player's GUID is asked for from this watch call on.
const uint32_t kGuidFromCall = 4;

// Runs on every ca call with a budget of 0 or more, before the interval check.
void WatchConnection(HostInterface* host, uint32_t now) {
  CoreState& core = Core();
  // Nothing is watched before initialisation or after a halt, so watch_calls counts only the calls
  // made after the module came up.
  if (!core.initialised || core.halted) return;
  ++core.watch_calls;

  char text[TG_QUERY_BUFFER_SIZE];
  // The GUID is read only while it is still empty, so once it is set it is never read again.
  if (core.watch_calls >= kGuidFromCall && PlayerGuid()[0] == '\0' && ReadHostText(host, TG_GUID_CVAR, text))
    SetPlayerGuid(text);

  if (!core.game_version_shown) {
    core.game_version_shown = 1;
    // A failed read shows "unknown", so the version line is printed exactly once per run either
    // way.
    if (!ReadHostText(host, "version", text)) CopyBounded(text, "unknown", sizeof text - 1);
    ConsolePrint(0, "Game Version [%s]", text);
  }

  // Cleared first, so a query that writes nothing reads as an empty address.
  text[0] = '\0';
  QueryHost(host, TG_QUERY_SERVER_ADDRESS, text);
  // On a new address, the connection is reset, pending screenshots are abandoned, registered names
  // are reloaded, the outcome is printed, and the integrity checks restart.
  if (protocol::ServerAddressChanged(text)) {
    const int connected = protocol::ResetConnection(text);
    screenshot::GiveUpScreenshotsForNewServer();
    console::ReloadRegisteredNames(host, now);
    if (connected) {
      ConsolePrint(0, "Game server %s", text);
    } else {
      ConsolePrint(0, "No game server");
    }
    integrity::StartConnection();
  }

}

// Carries the cycle's arguments through the void pointer that PlatformRunGuarded passes on.
struct CycleWork {
  HostInterface* host;
  int32_t budget_ms;
  uint32_t now;
  bool main_work;
  bool walk_events;
};

void RunCycleWork(void* context) {
  const CycleWork& work = *static_cast<CycleWork*>(context);
  // The injection point sits inside the guard, so an injected fault exercises the same recovery as
  // a real one.
  if (Core().fault_injection != nullptr) Core().fault_injection(FaultPlace::kCycle);
  if (work.main_work) MainWork(work.host, work.now);
  if (work.walk_events) WalkEvents(work.host, work.budget_ms);
}

struct LatestEvent {
  HostInterface* host;
  uint32_t now;
};

void HandleLatestEventGuarded(void* context) {
  const LatestEvent& event = *static_cast<LatestEvent*>(context);
  HandleLatestEvent(event.host, event.now);
}

void ReportFault() {
  RecoverEventsAfterFault();
  // The notice is printed unless TG_IGNORE is 1. The event queue is always recovered first, so a
  // fault mid-walk drops the event that caused it.
  if (CurrentSettings().ignore_faults < 1) ConsolePrint(0, "O/S Exception Notice");
}

// Work that found no memory was not done: the player hears of it once a
// cycle, with how many requests failed.
void TellMemoryFailures() {
  CoreState& core = Core();
  const unsigned failures = MemoryFailureCount();
  // For example, if 2 failures were already told and the count is now 5, it prints "3 requests"
  // and records 5. Initialise sets the baseline, so failures during startup are never told.
  if (!core.initialised || failures == core.memory_failures_told) return;
  const unsigned count = failures - core.memory_failures_told;
  core.memory_failures_told = failures;
  ConsolePrint(0, "Out of memory: %u request%s for memory failed, and the work that needed %s was not done", count,
               PluralS(count), count == 1 ? "it" : "them");
}

// A command handled in this call may ask for the next cycle at once.
void HonourCycleRequest() {
  if (TakeCycleRequest()) RunNextCycleAtOnce();
}

}  // namespace

intptr_t RunCycle(HostInterface* host, int32_t budget_ms) {
  CoreState& core = Core();
  RememberHost(host);
  const uint32_t now = PlatformTick();
  // The error text's pointer is returned as the result. Initialised stays 0, so the next call
  // tries again.
  if (!Initialise(host, now)) return reinterpret_cast<intptr_t>(TG_ERROR_INIT);
  // The event walk compares against this snapshot and stops if the module becomes enabled partway
  // through it.
  core.enabled_snapshot = ModuleEnabled();

  // Taken before the watch and the cycle, so their time counts towards this call's paced budget.
  const PacedCall paced = BeginPacedCall();
  WatchConnection(host, now);
  const bool first = core.last_cycle_time == 0;
  // For example, with sleep_ms 250 and the last cycle at 1000: at now 1200 no cycle runs (200 <
  // 250); at 1250 one does.
  const bool cycle = first || ElapsedMs(now, core.last_cycle_time) >= CurrentSettings().sleep_ms;
  if (cycle) {
    core.last_cycle_time = now;
    // The phase alternates: 0 runs the main work, 1 walks the events. The first cycle turns the
    // phase to 1, and `first` forces both kinds of work. Main work also needs initialisation.
    core.phase ^= 1;
    CycleWork work = {host, budget_ms, now, core.initialised && (core.phase == 0 || first), core.phase == 1 || first};
    // A nonzero result means the guarded code faulted.
    if (PlatformRunGuarded(RunCycleWork, &work)) ReportFault();
    HonourCycleRequest();
  }
  // The checks and the screenshots' work go on in every call, within its
  // budget of CPU time.
  if (RunPacedWork(host, now, paced, cycle)) ReportFault();
  TellMemoryFailures();
  return 0;
}

void HandleOneEvent(HostInterface* host) {
  RememberHost(host);
  // With an empty queue the call returns before any cycle request is honoured.
  if (Events().count <= 0) return;
  LatestEvent event = {host, PlatformTick()};
  if (PlatformRunGuarded(HandleLatestEventGuarded, &event)) ReportFault();
  HonourCycleRequest();
}

// The next RunCycle then sees a first cycle and does both the main work and the event walk,
// whatever the phase.
void RunNextCycleAtOnce() { Core().last_cycle_time = 0; }

int ModuleHalted() { return Core().halted; }
