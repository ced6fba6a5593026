/*
 * Turns payloads from the module into readable text for the server's output. Printable escapes raw
 * bytes, and Unescape reverses that escaping and also reads \n. DescribeReply picks one
 * description by matching leading tag bytes in a fixed order and reads the NUL-terminated text
 * that follows each tag.
 */
#include "replies.h"

#include <cstdio>
#include <cstdlib>

#include "channel/wire_bytes.h"

std::string Printable(const Bytes& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    // Backslash is escaped too, as \x5C, so Unescape can return every byte of the output to its
    // original value. For example, 0x0A becomes "\x0A".
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(static_cast<char>(b));
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
    }
  }
  return out;
}

Bytes Unescape(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end is kept as itself.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(static_cast<uint8_t>(text[i]));
      continue;
    }
    const char next = text[++i];
    if (next == 'n') {
      out.push_back('\n');
    } else if (next == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<uint8_t>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      // A backslash before any other character yields that character alone, so "\\q" gives 'q'.
      out.push_back(static_cast<uint8_t>(next));
    }
  }
  return out;
}

namespace {

// The payload's text up to its NUL, from offset on.
std::string TextFrom(const Bytes& payload, size_t offset) {
  std::string text;
  // Stops at the first NUL or the end. An offset at or past the end gives "".
  for (size_t i = offset; i < payload.size() && payload[i] != 0; ++i) text.push_back(static_cast<char>(payload[i]));
  return text;
}

bool StartsWith(const Bytes& payload, const char* prefix) {
  // A payload shorter than the prefix never matches.
  for (size_t i = 0; prefix[i] != '\0'; ++i)
    if (i >= payload.size() || payload[i] != static_cast<uint8_t>(prefix[i])) return false;
  return true;
}

}  // namespace

// The order of tests matters: two-letter tags such as "Tq" are tried before their one-letter first
// byte 'T'. A 'J' shorter than five bytes, a "BW" not exactly six bytes, and a 'C' with text after
// it fall through to later tests, which may end in the generic dump. snprintf cuts descriptions
// longer than the 2048-byte buffer.
std::string DescribeReply(const Bytes& payload) {
  if (payload.empty()) return "empty payload";
  char line[2048];
  wire::ByteReader reader(payload.data(), static_cast<int32_t>(payload.size()));
  if (payload[0] == 'J' && payload.size() >= 5) {
    reader.Skip(1);
    const unsigned ident = reader.U32LE();
    snprintf(line, sizeof line, "ident announcement: ident %08X, guid \"%s\"", ident, TextFrom(payload, 5).c_str());
  } else if (StartsWith(payload, "Dw")) {
    snprintf(line, sizeof line, "link acknowledged, client version %s", TextFrom(payload, 2).c_str());
  } else if (payload[0] == 'M' || payload[0] == 'L') {
    snprintf(line, sizeof line, "cvar value (%c): %s", payload[0], TextFrom(payload, 1).c_str());
  } else if (StartsWith(payload, "BK")) {
    snprintf(line, sizeof line, "protocol value %s", TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BU")) {
    snprintf(line, sizeof line, "resource entry: %s", TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BC")) {
    // Sent now and then while the module waits for the server's cvar rules.
    snprintf(line, sizeof line, "the module waits for the cvar rules (%s lines of them so far)",
             TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BW") && payload.size() == 6) {
    reader.Skip(2);
    const unsigned result = reader.U32LE();
    snprintf(line, sizeof line, "last relay result %u", result);
  } else if (StartsWith(payload, "BN")) {
    // "1 <sequence> <MD5> <cycles> <not in front> <changes>": the window's
    // statistics, counted each cycle since the last screenshot.
    char sequence[16] = "?", md5[40] = "?";
    unsigned cycles = 0, behind = 0, changes = 0;
    const std::string text = TextFrom(payload, 2);
    // %*s skips the leading word, and the widths keep the sequence and MD5 within their buffers.
    // If fewer than five fields are read, the text is shown escaped instead.
    if (sscanf(text.c_str(), "%*s %15s %39s %u %u %u", sequence, md5, &cycles, &behind, &changes) == 5) {
      snprintf(line, sizeof line,
               "a screenshot is ready: number %s, MD5 %s; the game's window was behind others in %u of %u cycles "
               "and came to the front or went behind %u times",
               sequence, md5, behind, cycles, changes);
    } else {
      snprintf(line, sizeof line, "a screenshot is ready: %s", Printable(Bytes(text.begin(), text.end())).c_str());
    }
  } else if (StartsWith(payload, "BF")) {
    snprintf(line, sizeof line, "a screenshot could not be taken (number, reason): %s", TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BH")) {
    snprintf(line, sizeof line, "the host has something to report");
  } else if (StartsWith(payload, "BD")) {
    snprintf(line, sizeof line, "the player asks for the player list (tg_Plist%s)", TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BB")) {
    snprintf(line, sizeof line, "the player asks for a cvar's value: %s", TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BJ")) {
    snprintf(line, sizeof line, "the player's tg_Power request:%s", TextFrom(payload, 2).c_str());
  } else if (StartsWith(payload, "BT")) {
    snprintf(line, sizeof line, "the player asks for the admin list: %s", TextFrom(payload, 2).c_str());
  } else if (payload[0] == 'U') {
    snprintf(line, sizeof line, "the player asks for a kick (tg_Kick): %s", TextFrom(payload, 1).c_str());
  } else if (payload[0] == 'V') {
    // What follows may hold a password: never printed.
    snprintf(line, sizeof line, "the player sends a remote console request (%zu characters, not shown)",
             TextFrom(payload, 1).size());
  } else if (payload[0] == 'C' && TextFrom(payload, 1).empty()) {
    snprintf(line, sizeof line, "the module got a new module file from a master");
  } else if (StartsWith(payload, "Tq")) {
    snprintf(line, sizeof line, "timing reply %s", TextFrom(payload, 2).c_str());
  } else if (payload[0] == 'T') {
    const std::string result = TextFrom(payload, 1);
    // Any result other than 40003 or 40002, including empty text, is described as "no GUID".
    const char* meaning = result == "40003" ? "executed" : result == "40002" ? "GUID did not match" : "no GUID";
    snprintf(line, sizeof line, "relay result %s (%s)", result.c_str(), meaning);
  } else if (payload[0] == 'A') {
    snprintf(line, sizeof line, "key bindings / console line: %s", TextFrom(payload, 1).c_str());
  } else if (payload[0] == 'Q') {
    snprintf(line, sizeof line, "cvar list: %s", TextFrom(payload, 1).c_str());
  } else if (payload[0] == 'R') {
    snprintf(line, sizeof line, "registered names: %s", TextFrom(payload, 1).c_str());
  } else {
    // Payloads that match no tag are shown whole, escaped by Printable.
    snprintf(line, sizeof line, "payload: %s", Printable(payload).c_str());
  }
  return line;
}
