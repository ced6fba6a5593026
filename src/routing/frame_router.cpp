#include "routing/frame_router.h"

#include <cstring>

#include "channel/server_channel.h"
#include "console/reg_names.h"
#include "integrity/integrity.h"
#include "master/exchange.h"
#include "master/modules.h"
#include "master/schedule.h"
#include "master/update.h"
#include "output/messages.h"
#include "protocol/frames.h"
#include "protocol/hello.h"
#include "protocol/requests.h"
#include "protocol/rules.h"
#include "routing/console_words.h"
#include "screenshot/delivery.h"
#include "settings/player_settings.h"

namespace {

// The kinds master servers send: database text and file transfers.
bool IsMasterKind(uint8_t kind) { return kind == '1' || kind == 'C'; }

int32_t DispatchOpened(HostInterface* host, const protocol::OpenedFrame& frame, uint32_t now) {
  switch (frame.verdict) {
    case protocol::FrameVerdict::kRefused:
      return 0;
    case protocol::FrameVerdict::kIgnored:
      return 1;
    case protocol::FrameVerdict::kForeignIdent:
      SendReply(host, protocol::IdentAnnouncement(), now);
      return 0;
    case protocol::FrameVerdict::kPayload:
      break;
  }
  // The first scrambled frame of a connection brings the next name-cache
  // request forward.
  if (frame.link_started) master::PullCacheRequestForward(now);
  return DispatchPayload(host, frame.length, frame.payload, now);
}

void RouteRelay(HostInterface* host, const wire::Payload& argument, uint32_t now) {
  const protocol::OpenedRelay relay = protocol::OpenRelay(host, argument);
  if (relay.payload != nullptr) DispatchPayload(host, relay.length, relay.payload, now);
  SendReply(host, protocol::EndRelay(relay), now);
}

// The hello sets the masters' schedule and the exchange duty going, starts
// the link when the server runs this client and agent, or has the modules
// reconciled when it does not, and has a screenshot taken for a new key.
void RouteServerHello(HostInterface* host, const wire::Payload& argument, uint32_t now) {
  master::PullCacheRequestForward(now);
  const protocol::HelloReading hello = protocol::ReadServerHello(host, argument, master::AgentVersion());
  if (screenshot::ScreenshotSequence() == 0 || hello.keys_changed)
    screenshot::SetScreenshotSequence(hello.screenshot_sequence);
  bool screenshot_wanted = false;
  if (hello.new_key) {
    protocol::TakeNewHelloKey(host, now);
    screenshot_wanted = screenshot::FirstScreenshotSlotFree();
  }
  if (master::AgentVersion() < 1) master::QueryAgentVersion(host);

  if (protocol::HelloVersionsMatch(master::AgentVersion())) {
    SendReply(host, protocol::StartLink(host), now);
    SendReply(host, console::RegisteredNamesReply(), now);
  } else {
    // A package still arriving keeps the hello waiting; a silent one is dropped.
    if (master::UpdateTransferActive(now)) return;
    protocol::ForgetHelloKey();
    master::ReconcileModules(host, now);
  }
  if (screenshot_wanted) screenshot::QueueServerScreenshot(host, 0, 0, now);
}

void RouteServerRequest(HostInterface* host, uint8_t subtype, const wire::Payload& argument, uint32_t now) {
  if (subtype == 'I') {
    SendReply(host, console::RegisteredNamesReply(), now);
  } else {
    SendReply(host, protocol::HandleServerRequest(host, subtype, argument, now), now);
  }
}

// A checks request: its answer, and a console line the server sent for the
// module, run as a configuration line is, with unknown words unreported.
void RouteIntegrityRequest(HostInterface* host, const wire::Payload& argument, uint32_t now) {
  char line[wire::kPayloadTextBytes];
  SendReply(host, integrity::HandleIntegrityRequest(host, argument, line, now), now);
  if (line[0] != '\0') DispatchLine(host, static_cast<int32_t>(strlen(line)), line, 0, 0, now);
}

}  // namespace

int32_t ReceiveFrame(HostInterface* host, int32_t length, uint8_t* data, uint32_t now) {
  if (!ModuleEnabled()) return 0;
  protocol::StartFrame();
  CountReceived(length, now);
  if (data == nullptr || length < 4) return 1;
  if (IsMasterKind(data[3])) {
    master::HandleMasterDatagram(host, data, length, now);
    return 1;
  }
  switch (data[3]) {
    case 'E':
      return DispatchOpened(host, protocol::OpenScrambledFrame(host, length, data), now);
    case 'P':
      return DispatchOpened(host, protocol::OpenPlainFrame(length, data), now);
    default:
      return 1;
  }
}

void ReceiveSocketDatagram(HostInterface* host, int32_t length, const uint8_t* data, uint32_t now) {
  if (!ModuleEnabled()) return;
  CountReceived(length, now);
  if (data != nullptr && length >= 4 && IsMasterKind(data[3])) master::HandleMasterDatagram(host, data, length, now);
}

int32_t DispatchPayload(HostInterface* host, int32_t length, uint8_t* bytes, uint32_t now) {
  if (bytes == nullptr || length < 1) return 1;
  // Every handler reads its argument through the one bounded reader: nothing
  // past length, whether or not a NUL follows the bytes.
  const wire::Payload payload(bytes, length);
  const wire::Payload argument = payload.From(1);
  switch (payload.At(0)) {
    case 0x01:
    case 'I':
      screenshot::HandleScreenshotPacket(host, payload.At(0), argument, now);
      break;
    case 0x03:
      RouteRelay(host, argument, now);
      break;
    case 0x08:
      protocol::HandleDropRequest(host, argument);
      break;
    case 0x09:
      RouteIntegrityRequest(host, argument, now);
      break;
    case 'A':
      ConsolePrint(1, "%.*s", static_cast<int>(argument.TextLength()), reinterpret_cast<const char*>(argument.Bytes()));
      break;
    case 'B':
      if (!argument.Empty()) RouteServerRequest(host, argument.At(0), argument.From(1), now);
      break;
    case 'C':
      RouteServerHello(host, argument, now);
      break;
    case 'G':
      master::AnnounceUpdate(argument, now);
      break;
    case 'H':
      master::HandleUpdateData(host, argument, now);
      break;
    case 'K':
      protocol::HandleRuleText(host, argument, now);
      break;
    case 'N':
      master::HandleAgentDelivery(host, argument, now);
      break;
    case 'O':
      screenshot::HandleScreenshotRestart(argument);
      break;
    case 'S':
      SendReply(host, integrity::HandleIntegrityRecords(host, argument), now);
      break;
    default:
      break;
  }
  return 1;
}
