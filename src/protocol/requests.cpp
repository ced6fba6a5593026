/*
 * Answers the game server's configuration requests by subtype: single cvar values, key binding and
 * cvar name listings, a number computed from two argument words, a timing reply, a resource lookup
 * and the last relay result. Each helper builds its reply text and returns a Reply, either to go
 * at once or after a delay in milliseconds. Listings start with a placeholder byte, which is
 * replaced by the reply letter once the text is complete. Names containing "pass" or "cdkey" are
 * never valued, and the search listing leaves them out.
 */
#include "protocol/requests.h"

#include <cstdlib>
#include <cstring>

#include "channel/server_channel.h"
#include "channel/wire_bytes.h"
#include "output/messages.h"
#include "protocol/protocol_state.h"
#include "services/host_services.h"
#include "settings/player_settings.h"
#include "util/arg_list.h"
#include "util/text.h"

namespace protocol {

namespace {

// Entries are added only while 40 bytes stay free after them, so the count summary still fits.
const int kBindingListSize = 1024;
// Room kept free in the binding list for its summary.
const size_t kBindingSummaryRoom = 40;
const int kCvarListSize = 1025;
const int kCvarListRoom = 990;

Reply ListBindings(HostInterface* host, const char* search) {
  // The placeholder takes byte 0 so that length checks already count the reply letter. 'A'
  // replaces it at the end.
  char text[kBindingListSize] = "X";
  // Bindings that do not fit are still counted in the summary.
  const int count = WalkBindings(host, search, [&text](const char* name, const char* command) {
    if (strlen(text) + strlen(name) + strlen(command) + kBindingSummaryRoom < sizeof text)
      AppendText(text, sizeof text, "[%s = %s] ", name, command);
  });
  char summary[64];
  // One match reads "match", and any other count reads "matches".
  FormatText(summary, sizeof summary, "[%d key binding match%s found]", count, count == 1 ? "" : "es");
  if (strlen(text) + strlen(summary) < sizeof text) AppendText(text, sizeof text, "%s", summary);
  text[0] = 'A';
  return Reply::AfterText(2, text);
}

// Adds the quoted name only while the text stays under 990 of its 1025 bytes, keeping room for the
// closing count. Names that are left out are still counted.
void AppendName(char* text, const char* name) {
  if (strlen(text) + strlen(name) < static_cast<size_t>(kCvarListRoom))
    AppendText(text, kCvarListSize, "\"%s\" ", name);
}

// Subtype 'F' lists search matches and skips protected names without counting them. 'G' lists user
// cvars whose reported number, masked as (n & 0xFF) & 0xD1, equals 0x80. 'H' lists changed cvars
// with a non-empty buffer.
Reply ListCvars(HostInterface* host, uint8_t subtype, const char* search) {
  char text[kCvarListSize] = "X";
  int count = 0;
  if (subtype == 'F') {
    WalkCvarSearch(host, search, [&](const char* name) {
      if (IsProtectedName(name)) return;
      ++count;
      AppendName(text, name);
    });
  } else {
    WalkHostCvars(
        host, subtype == 'G' ? TG_QUERY_USER_CVAR : TG_QUERY_CHANGED_CVAR, [&](const char* name, const char* buffer) {
          if (name[0] == '\0') return;
          const bool counts = subtype == 'G' ? ((ReadDigits(buffer) & 0xFF) & 0xD1) == 0x80 : buffer[0] != '\0';
          if (!counts) return;
          ++count;
          AppendName(text, name);
        });
  }
  // Only the 'F' wording takes "es" in the plural.
  const char* ending = count == 1 ? "" : subtype == 'F' ? "es" : "s";
  if (subtype == 'F') {
    AppendText(text, sizeof text, "[%d cvar match%s found]", count, ending);
  } else if (subtype == 'G') {
    AppendText(text, sizeof text, "[%d user cvar%s found]", count, ending);
  } else {
    AppendText(text, sizeof text, "[%d changed cvar%s found]", count, ending);
  }
  text[0] = 'Q';
  return Reply::NowText(text);
}

// XORs the first two words, and results under 30 are raised by 30. For example, "5 3" gives 5^3 =
// 6, then 36, which is sent as "BK36" after 1 ms.
Reply ProtocolValue(char* argument) {
  ArgList words(argument, 1, 0);
  uint32_t value = static_cast<uint32_t>(ReadDigits(words.Word(0))) ^ static_cast<uint32_t>(ReadDigits(words.Word(1)));
  if (value < 30) value += 30;
  char text[32];
  FormatText(text, sizeof text, "BK%lu", static_cast<unsigned long>(value));
  return Reply::AfterText(1, text);
}

// The number is 130600 to 130699. The delay is 12 to 26 ms, taken from now % 15 + 12.
Reply TimingReply(uint32_t now) {
  char text[32];
  FormatText(text, sizeof text, "%c%c%d", 'T', 'q', rand() % 100 + 130600);
  return Reply::AfterText(now % 15 + 12, text);
}

// The reply stays "BU<name> NOT_FOUND" unless an entry matches. Entries are asked for by index,
// with the buffer seeded with the index text. The walk stops when the host returns an empty
// buffer, leaves the index as the first word, or gives a first word that starts with a backslash.
Reply Resource(HostInterface* host, const char* argument) {
  char wanted[256];
  CopyBounded(wanted, argument, 255);
  char reply[600];
  FormatText(reply, sizeof reply, "BU%s NOT_FOUND", wanted);
  for (int entry = 0; entry < kMaxHostEnumeration; ++entry) {
    char number[16], buffer[TG_QUERY_BUFFER_SIZE];
    FormatText(number, sizeof number, "%d", entry);
    CopyBounded(buffer, number, sizeof buffer - 1);
    QueryHost(host, TG_QUERY_RESOURCE, buffer);
    ArgList words(buffer, 1, 0);
    const char* first = words.Word(0);
    if (buffer[0] == '\0' || strcmp(first, number) == 0 || first[0] == '\\') break;
    if (SameLetters(first, wanted)) {
      char name[256], value[33];
      CopyBounded(name, first, 255);
      CopyBounded(value, words.Word(1), 32);
      // A match is answered as name, value (up to 32 characters) and the third word read as an
      // integer.
      FormatText(reply, sizeof reply, "BU%s %s %ld", name, value, static_cast<long>(atoi(words.Word(2))));
      break;
    }
  }
  return Reply::AfterText(2, reply);
}

// "BW" and the last relay result, least significant byte first, no NUL.
Reply LastRelayResult() {
  // For example, result 1 gives the six bytes 'B' 'W' 01 00 00 00.
  uint8_t payload[8];
  wire::ByteWriter out(payload, sizeof payload);
  out.U8('B');
  out.U8('W');
  out.U32LE(static_cast<uint32_t>(Protocol().connection.last_relay_result));
  return Reply::After(1, payload, out.Length());
}

}  // namespace

bool IsProtectedName(const char* name) {
  return FindText(name, "pass", 0) != nullptr || FindText(name, "cdkey", 0) != nullptr;
}

// Names longer than 255 characters are cut.
Reply CvarValueReply(HostInterface* host, const char* name, char kind) {
  if (name == nullptr || IsProtectedName(name)) return Reply::None();
  char shown[260];
  CopyBounded(shown, name, 255);
  char value[TG_QUERY_BUFFER_SIZE];
  QueryHostCvar(host, shown, value);
  char text[600];
  // A name containing a space is quoted, so the server can find where it ends.
  if (strchr(shown, ' ') != nullptr) {
    FormatText(text, sizeof text, "%c\"%s\" = \"%s\"", kind, shown, value);
  } else {
    FormatText(text, sizeof text, "%c%s = \"%s\"", kind, shown, value);
  }
  // The 'L' kind sets cvar_request_flag. After that, ReportViolation also sends the offending
  // cvar's value.
  if (kind == 'L') Protocol().connection.cvar_request_flag = 1;
  if (CurrentSettings().log_md5_tool == 1) ConsolePrint(0, "Sent to server: %s", text);
  return Reply::AfterText(4, text);
}

Reply HandleServerRequest(HostInterface* host, uint8_t subtype, const wire::Payload& argument, uint32_t now) {
  // Subtypes outside 7 to 124 are refused before the payload text is read.
  if (subtype < 7 || subtype > 124) return Reply::None();
  char text[wire::kPayloadTextBytes];
  argument.Text(text, sizeof text);
  switch (subtype) {
    case 'A':
      return CvarValueReply(host, text, 'M');
    case 'B':
      return CvarValueReply(host, text, 'L');
    case 'E':
      return ListBindings(host, text);
    case 'F':
    case 'G':
    case 'H':
      return ListCvars(host, subtype, text);
    case 'L':
      return ProtocolValue(text);
    case 'Q':
      return TimingReply(now);
    case 'U':
      return Resource(host, text);
    case 'W':
      return LastRelayResult();
    default:
      return Reply::None();
  }
}

}  // namespace protocol
