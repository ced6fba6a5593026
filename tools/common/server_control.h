// The control messages between a game server's shim (or a game client that
// talks to tgserver directly) and tgserver, beside the module's frames on
// the same loopback socket: one datagram each, four 0xFF bytes and a line
// of words (docs/operating.md lists them).
//
//   to tgserver:  connect                      the player's module is here and has spoken
//                 join SLOT ADDRESS GUID NAME  the game let a player in (GUID "-": none;
//                                              NAME is the rest of the line)
//                 leave [SLOT]                 the player left the game
//   to the shim:  joined SLOT | connected        heard (the announcements stop)
//                 who                          tgserver does not know this socket: say
//                                              join (and connect) again
//                 print TEXT                   a message for this player
//                 printall TEXT                a message for every player
//                 kick REASON                  drop this player, showing the reason
//                 ban GUID                     refuse this GUID when it connects (kept
//                                              until the map changes; tgserver says it
//                                              again at each join)
//                 unban GUID
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace server_control {

constexpr char kPrefix[] = "\xff\xff\xff\xff";
constexpr size_t kPrefixLength = 4;
// The longest control datagram, prefix included.
constexpr size_t kMostBytes = 1024;
// The longest name and reason carried.
constexpr size_t kMostNameChars = 64;
constexpr size_t kMostTextChars = 300;

// Whether the datagram is a control message; *line gets its words.
inline bool Read(const void* data, size_t length, std::string* line) {
  if (length <= kPrefixLength || length > kMostBytes || memcmp(data, kPrefix, kPrefixLength) != 0) return false;
  line->assign(static_cast<const char*>(data) + kPrefixLength, length - kPrefixLength);
  const size_t end = line->find('\0');
  if (end != std::string::npos) line->resize(end);
  return true;
}

// The datagram for a line of words (cut to kMostBytes).
inline std::string Make(const std::string& line) {
  std::string datagram(kPrefix, kPrefixLength);
  datagram += line.substr(0, kMostBytes - kPrefixLength);
  return datagram;
}

// Text from a player or an operator made fit for one control line and a
// game's console: printable ASCII only (others become '?'), no '"', ';',
// '\\' or '%' (the engine's command line gives them meaning), at most
// most characters.
inline std::string Plain(const std::string& text, size_t most) {
  std::string out;
  for (char c : text) {
    if (out.size() >= most) break;
    const unsigned char b = static_cast<unsigned char>(c);
    out.push_back(b < 0x20 || b > 0x7E || c == '"' || c == ';' || c == '\\' || c == '%' ? '?' : c);
  }
  return out;
}

}  // namespace server_control
