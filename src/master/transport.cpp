/*
 * Runs the UDP side of talking to masters. At start-up it creates a random query token, picks a
 * slot, loads the name cache and, unless LAN mode is on, begins a non-blocking lookup of one
 * numbered master name, which PollStartupLookup completes or gives up after 30000 ms. Master texts
 * go out through the client's own socket when a net port is set and that socket is open, and
 * otherwise through the host's out-of-band send; every send is counted with its terminating NUL.
 * While the name cache is empty, RunCacheRequestDuty uses the looked-up address to ask for a
 * cache, at most four times.
 */
#include "master/transport.h"

#include <cstdlib>
#include <cstring>

#include "channel/master_wire.h"
#include "channel/server_channel.h"
#include "master/master_state.h"
#include "master/name_cache.h"
#include "master/schedule.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "settings/player_settings.h"
#include "util/elapsed.h"
#include "util/text.h"

namespace master {

namespace {

const int kMostCacheRequests = 4;
const int kCacheQueryNumber = 67;

TransportState& Transport() { return Master().transport; }

// The token is 8 to 15 characters, each in 0x21 to 0x84, and any '"' is turned into 'X', so the
// token never contains a quote character.
void MakeQueryToken() {
  char* token = Transport().token;
  const int length = rand() % 8 + 8;
  token[length] = '\0';
  for (int i = length - 1; i >= 0; --i) {
    token[i] = static_cast<char>(rand() % 100 + 0x21);
    if (token[i] == '"') token[i] = 'X';
  }
}

// How long the start-up lookup may take before it is given up as failed.
const int32_t kLookupPatienceMs = 30000;

// Tells the player how the start-up lookup ended: resolved to one of the
// known masters, or not (the answer, if any, still serves the cache
// request).
void ReportStartupLookup() {
  const TransportState& transport = Transport();
  // This is a substring test on the text of the fallback list, so any address that appears
  // somewhere in that text counts as resolved.
  if (transport.startup_address[0] != '\0' && strstr(master_wire::kFallbackMasters, transport.startup_address)) {
    ConsolePrint(0, "Resolved to [%s]", transport.startup_address);
  } else {
    ConsolePrint(0, "DNS Resolution failed: using %d cached hostnamed resolutions", static_cast<int>(NameCacheCount()));
  }
}

// The start-up lookup of one randomly numbered master name: it tells the
// player whether names resolve, and gives the cache request an address. It
// never blocks: a name that needs the network is answered in a later cycle.
void LookUpAMaster(uint32_t now) {
  TransportState& transport = Transport();
  char name[64];
  // The master number is 1 to 8.
  FormatText(name, sizeof name, master_wire::kMasterHostPattern, rand() % 8 + 1);
  ConsolePrint(0, "Attempting to resolve %s", name);
  // A result that is not pending means the lookup already finished, and startup_address holds
  // whatever it produced.
  if (PlatformLookupStart(name, transport.startup_address) == kLookupPending) {
    transport.lookup_pending = 1;
    transport.lookup_started = now;
    return;
  }
  ReportStartupLookup();
}

void CountSentDatagram(const char* text, uint32_t now) { CountSent(static_cast<int32_t>(strlen(text)) + 1, now); }

}  // namespace

void StartMasterTransport(HostInterface*, uint32_t now) {
  MakeQueryToken();
  // slot is 0 to 3.
  Master().exchange.slot = rand() % 4;
  LoadNameCache();
  // The cache schedule is set even in LAN mode, because RunCacheRequestDuty makes the LAN check
  // itself on each turn.
  PullCacheRequestForward(now);
  if (CurrentSettings().lan == 1) {
    ConsolePrint(0, "Bypassing DNS attempts due to TG Client running in LAN mode");
    return;
  }
  LookUpAMaster(now);
}

void PollStartupLookup(uint32_t now) {
  TransportState& transport = Transport();
  if (transport.lookup_pending == 0) return;
  if (PlatformLookupPoll(transport.startup_address) == kLookupPending) {
    // A lookup still pending after 30000 ms is cancelled and its address cleared, so it is
    // reported as failed and never used for a cache request.
    if (ElapsedMs(now, transport.lookup_started) < kLookupPatienceMs) return;
    PlatformLookupCancel();
    transport.startup_address[0] = '\0';
  }
  transport.lookup_pending = 0;
  ReportStartupLookup();
}

const char* QueryToken() { return Transport().token; }

bool OpenOwnSocket() {
  TransportState& transport = Transport();
  const int32_t port = CurrentSettings().net_port;
  // When a socket is already open, or no port is configured, nothing is created; the result only
  // says whether a socket exists.
  if (transport.socket != kNoSocket || port == 0) return transport.socket != kNoSocket;
  transport.socket = PlatformUdpCreate();
  if (transport.socket == kNoSocket) return false;
  if (PlatformUdpBind(transport.socket, static_cast<uint16_t>(port))) return true;
  ConsolePrint(0, "Network Socket error: cannot bind to port %lu", static_cast<unsigned long>(port));
  DropOwnPort();
  return false;
}

void CloseOwnSocket(bool force) {
  TransportState& transport = Transport();
  // Unless forced, the socket stays open as long as a net port is configured.
  if (transport.socket == kNoSocket || (!force && CurrentSettings().net_port != 0)) return;
  PlatformUdpClose(transport.socket);
  transport.socket = kNoSocket;
}

intptr_t OwnSocket() { return Transport().socket; }

void SendMasterText(HostInterface* host, const char* address, uint16_t port, const char* text, uint32_t now) {
  const TransportState& transport = Transport();
  // With no port or no open socket, the text goes through the host instead.
  if (CurrentSettings().net_port == 0 || transport.socket == kNoSocket) {
    SendMasterTextThroughHost(host, address, port, text, now);
    return;
  }
  // Only the own-socket path drops an empty address; the host path passes it on unchanged.
  if (address == nullptr || address[0] == '\0') return;
  PlatformUdpSend(transport.socket, address, port, text, static_cast<int>(strlen(text)) + 1);
  CountSentDatagram(text, now);
}

void SendMasterTextThroughHost(HostInterface* host, const char* address, uint16_t port, const char* text,
                               uint32_t now) {
  // The sent length includes the NUL, and the text is counted even when the host offers no send
  // function.
  if (host->host_send_oob != nullptr) host->host_send_oob(address, port, static_cast<int32_t>(strlen(text)) + 1, text);
  CountSentDatagram(text, now);
}

void NoteMasterSender(const char* address, uint16_t port) {
  // The address is cut to fit the buffer.
  CopyBounded(Transport().sender_address, address, sizeof Transport().sender_address - 1);
  Transport().sender_port = port;
}
const char* MasterSenderAddress() { return Transport().sender_address; }
uint16_t MasterSenderPort() { return Transport().sender_port; }

uint8_t* DatagramBuffer() { return Transport().datagram; }

void RunCacheRequestDuty(HostInterface* host, uint32_t now) {
  // The turn is taken before any other check, so the schedule moves on even in cycles where
  // nothing is sent.
  if (!TakeCacheRequestTurn(now) || CurrentSettings().lan == 1) return;
  TransportState& transport = Transport();
  // A request goes out only while the cache is empty, a start-up address is known and fewer than 4
  // requests have been made.
  if (NameCacheCount() != 0 || transport.startup_address[0] == '\0' || transport.cache_requests >= kMostCacheRequests)
    return;
  char* query = reinterpret_cast<char*>(transport.datagram);
  master_wire::FormatQuery(1, query, kDatagramBufferBytes, transport.token, kCacheQueryNumber);
  SendMasterTextThroughHost(host, transport.startup_address, master_wire::kMasterPort, query, now);
  ++transport.cache_requests;
}

}  // namespace master
