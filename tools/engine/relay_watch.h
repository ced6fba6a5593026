// Whether the game server carries the module's pieces. A server whose game
// code has no relay refuses each "tgc" command it gets with a print of its
// own; the client then stops sending frames that are only refused, and tries
// again at the next connection or after a quiet time, in case the relay was
// only late (a server restarting its game code, say).
//
// The server's game code also prints text that players choose (names in
// "connected" and "renamed" lines, vote strings), so only the refusal's
// exact text counts: the whole print is the refusal of the client's own
// command word, with nothing before or after it but the closing newline.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/frame_pieces.h"

namespace engine_link {

// True when text, the argument of a server "print", is the game code's
// refusal of kClientPieceWord or kModuleHereWord: "unknown cmd tgc\n" (the
// Quake III game code's) or "Unknown command tgc\n" (the engine's wording),
// exactly.
inline bool IsPieceRefusal(const char* text) {
  if (text == nullptr) return false;
  for (const char* refusal : {"unknown cmd ", "Unknown command "}) {
    const size_t n = strlen(refusal);
    if (strncmp(text, refusal, n) != 0) continue;
    for (const char* ours : {kClientPieceWord, kModuleHereWord}) {
      const char* word = text + n;
      const size_t word_length = strlen(ours);
      if (strncmp(word, ours, word_length) != 0) continue;
      const char* rest = word + word_length;
      if (strcmp(rest, "\n") == 0 || rest[0] == '\0') return true;
    }
  }
  return false;
}

class RelayWatch {
 public:
  // A refused piece is tried again this long after the refusal.
  static constexpr uint32_t kRetestMs = 30000;

  // The server refused a piece at now; gives true the first time in this
  // connection, when the player is to be told.
  bool Refused(uint32_t now) {
    refused_ = true;
    refused_at_ = now;
    const bool first = !told_;
    told_ = true;
    return first;
  }
  // Whether frames go to the server at now: not while a refusal is recent.
  bool Carries(uint32_t now) {
    if (refused_ && now - refused_at_ >= kRetestMs) refused_ = false;
    return !refused_;
  }
  // A new connection: the relay is tried again, and a refusal told again.
  void Reset() { refused_ = told_ = false; }

 private:
  bool refused_ = false;
  bool told_ = false;
  uint32_t refused_at_ = 0;
};

}  // namespace engine_link
