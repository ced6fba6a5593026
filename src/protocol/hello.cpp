/*
 * Reads the server's hello payload into the connection state and the host record, and prepares the
 * scrambled link. ReadServerHello runs first: it stores the server kind and versions, replaces key
 * parameters A to D, and reports whether they changed and whether A differs from last_key_a. The
 * caller then picks StartLink or module reconciliation by HelloVersionsMatch, and moves last_key_a
 * with TakeNewHelloKey or ForgetHelloKey. TakeNewHelloKey voids the channel key, and StartLink
 * derives it again from the four parameters.
 */
#include "protocol/hello.h"

#include <cstring>

#include "channel/server_channel.h"
#include "channel/wire_constants.h"
#include "output/messages.h"
#include "protocol/protocol_state.h"
#include "protocol/warning.h"
#include "services/host_services.h"
#include "settings/player_settings.h"
#include "util/arg_list.h"
#include "util/elapsed.h"
#include "util/text.h"

namespace protocol {

namespace {

// Version notices on one connection are at least two minutes apart.
const int32_t kVersionNoticeQuietMs = 120000;

// Sends "exec <name>" through the game command hook. It does nothing when the autoexec setting is
// empty or no hook is available.
void RunAutoexec() {
  const char* name = CurrentSettings().autoexec;
  TgGameCommand command = GameCommand();
  if (name[0] == '\0' || command == nullptr) return;
  char keyword[16], line[64];
  FormatText(line, sizeof line, "exec %s", name);
  command(wire::Unmask(wire::Text::kGameCommandKey, keyword, sizeof keyword), line);
}

// Keeps at most 32 characters of the word. An empty word, or one that starts with '?', becomes
// exactly "?" and prints no notice.
void TakeAssignedGuid(HostInterface* host, const char* word) {
  ConnectionState& connection = Protocol().connection;
  CopyBounded(connection.assigned_guid, word, 32);
  if (connection.assigned_guid[0] == '\0' || connection.assigned_guid[0] == '?') {
    CopyBounded(connection.assigned_guid, "?", 1);
  } else if (!connection.guid_notice_printed) {
    // guid_notice_printed keeps this to one notice until the flag is cleared.
    ConsolePrint(0, "TG Server assigned guid = %s", connection.assigned_guid);
    connection.guid_notice_printed = 1;
  }
  memcpy(host->guid, connection.assigned_guid, sizeof host->guid);
}

// Lists only the versions the server reported (above 0) that are older than ours. For example, a
// server client version of 1091 gives "C1.091 ". The agent version is shown as a plain number.
void WarnOfOldServer(HostInterface* host, int32_t agent_version) {
  const ConnectionState& connection = Protocol().connection;
  char versions[64] = "";
  const int32_t client = connection.server_client_version;
  if (client > 0 && client < wire::kClientVersion)
    AppendText(versions, sizeof versions, "C%d.%03d ", client / 1000, client % 1000);
  const int32_t agent = connection.server_agent_version;
  if (agent > 0 && agent < agent_version) AppendText(versions, sizeof versions, "A%d", agent);
  if (versions[0] == '\0') return;
  char text[128];
  FormatText(text, sizeof text, "  Tallyguard Reports TG Server Running Old Version %s", versions);
  ShowWarning(host, text, 1);
}

// The first notice on a connection (last_version_notice 0) always prints. Later notices print only
// after more than 120000 ms.
void ShowVersionNotice(uint32_t now) {
  ConnectionState& connection = Protocol().connection;
  if (connection.last_version_notice != 0 && ElapsedMs(now, connection.last_version_notice) <= kVersionNoticeQuietMs)
    return;
  char word[16];
  ConsolePrint(0, "%s %c v%d.%03d (A%d, C%d.%03d)", wire::Unmask(wire::Text::kServerWord, word, sizeof word),
               connection.server_kind, connection.server_version / 1000, connection.server_version % 1000,
               connection.server_agent_version, connection.server_client_version / 1000,
               connection.server_client_version % 1000);
  connection.last_version_notice = now;
}

}  // namespace

HelloReading ReadServerHello(HostInterface* host, const wire::Payload& argument, int32_t agent_version) {
  char text[wire::kPayloadTextBytes];
  argument.Text(text, sizeof text);
  ConnectionState& connection = Protocol().connection;
  // Autoexec runs only while hello_seen is still 0, so repeated hellos do not run it again.
  if (!connection.hello_seen) RunAutoexec();
  connection.hello_seen = 1;

  // The kind is the first character of the text. The numbered words after it are 1 server version,
  // 2 client version, 3 agent version, 4 to 7 keys A to D, and 8 the GUID.
  connection.server_kind = static_cast<uint8_t>(text[0]);
  ArgList words(text, 1, 0);
  connection.server_version = ReadDigits(words.Word(1));
  connection.server_client_version = ReadDigits(words.Word(2));
  connection.server_agent_version = ReadDigits(words.Word(3));

  // The old keys are kept only to compute keys_changed.
  const int32_t old_keys[4] = {host->key_a, host->key_b, host->key_c, host->key_d};
  host->key_a = ReadDigits(words.Word(4));
  host->key_b = ReadDigits(words.Word(5));
  host->key_c = ReadDigits(words.Word(6));
  host->key_d = ReadDigits(words.Word(7));
  HelloReading reading;
  reading.keys_changed = old_keys[0] != host->key_a || old_keys[1] != host->key_b || old_keys[2] != host->key_c ||
                         old_keys[3] != host->key_d;
  // For example, key D 0x12345678 gives 0x345678. Key D 0x01000000 has zero low bits, so it is
  // raised to 1.
  const uint32_t sequence = static_cast<uint32_t>(host->key_d) & 0xFFFFFFu;
  reading.screenshot_sequence = sequence != 0 ? sequence : 1;

  TakeAssignedGuid(host, words.Word(8));
  WarnOfOldServer(host, agent_version);
  // After ForgetHelloKey sets last_key_a to 0, any nonzero key A counts as new.
  reading.new_key = host->key_a != connection.last_key_a;
  return reading;
}

// Both versions must match exactly. A newer server version also fails the check.
bool HelloVersionsMatch(int32_t agent_version) {
  const ConnectionState& connection = Protocol().connection;
  return connection.server_client_version == wire::kClientVersion && connection.server_agent_version == agent_version;
}

// The key A is recorded before the channel key is cleared, so the following StartLink derives the
// key from these parameters.
void TakeNewHelloKey(HostInterface* host, uint32_t now) {
  ConnectionState& connection = Protocol().connection;
  ShowVersionNotice(now);
  connection.last_key_a = host->key_a;
  ClearChannelKey();
}

void ForgetHelloKey() { Protocol().connection.last_key_a = 0; }

// The acknowledgement is "Dw" followed by the client version, and it is sent at once.
Reply StartLink(HostInterface* host) {
  DeriveChannelKey(EnsureKeyBuffer(), host->key_a, host->key_b, host->key_c, host->key_d);
  char ack[16];
  FormatText(ack, sizeof ack, "%c%c%d", 'D', 'w', wire::kClientVersion);
  return Reply::NowText(ack);
}

}  // namespace protocol
