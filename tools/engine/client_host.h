// The game's side of the module's record, played by a real engine of the
// Quake III family through two shims of its game code: the client game's
// (every frame in the game, the console words, the server's commands) and
// the user interface's (the key names and bindings, which only it can
// read). Both shims reach this one host, a shared object of its own, so the
// module is loaded once for the process.
//
// Frames travel through the game's connection in hex pieces (frame_pieces.h):
// "tgc" commands to the game server, "tgs" commands back.
#pragma once

#include <cstdint>

#include "engine/frame_pieces.h"

#if defined(__GNUC__)
#define TG_ENGINE_HOST_API __attribute__((visibility("default")))
#else
#define TG_ENGINE_HOST_API
#endif

namespace engine_link {

// What the engine offers in the call at hand. Every member may be empty
// when the calling game code cannot do it (the user interface cannot send a
// command to the game server).
struct EngineCalls {
  void (*print)(const char* text) = nullptr;
  // The console variable's value; false when it is empty or unknown (the
  // engine tells the two apart to nobody).
  bool (*cvar)(const char* name, char* out, int size) = nullptr;
  void (*set_cvar)(const char* name, const char* value) = nullptr;
  // Adds a line to the engine's command buffer.
  void (*execute)(const char* line) = nullptr;
  // Sends a command to the game server.
  void (*send_command)(const char* line) = nullptr;
  // The server's info string: "\key\value..." ("mapname" is read from it).
  bool (*server_info)(char* out, int size) = nullptr;
  // Registers a console command whose lines come back through ConsoleLine.
  void (*add_command)(const char* name) = nullptr;
};

// Once per engine frame, with the calls of the game code the engine is in:
// loads the module at the first call, runs ca, sends the pieces that are
// due. in_game is false in the menus (no connection to carry frames).
TG_ENGINE_HOST_API void HostFrame(const EngineCalls& calls, uint32_t now_ms, bool in_game);
// A console line whose first word is one of the module's ("tg_..."): true
// when it went to the module.
TG_ENGINE_HOST_API bool HostConsoleLine(const char* line);
// The arguments of a "tgs" command from the game server.
TG_ENGINE_HOST_API void HostServerPiece(const char* arguments);
// The connection to the game server began (the client game starts) or
// ended (it shuts down): pieces in the making and waiting are dropped, and a
// refused relay is tried again. Query 105 answers the server's address only
// while a connection stands, whichever game code runs the module.
TG_ENGINE_HOST_API void HostConnection(bool connected);
// The game server refused a piece (relay_watch.h): it has no relay. The
// module's frames are dropped for a quiet time or until the connection is
// new, and the player is told once a connection.
TG_ENGINE_HOST_API void HostRelayRefused(uint32_t now_ms);
// The key table the user interface read: name and binding of each key.
TG_ENGINE_HOST_API void HostSetKey(int key, const char* name, const char* binding);
// Whether the first word of line is the module's ("tg_", any case).
TG_ENGINE_HOST_API bool IsModuleWord(const char* line);

}  // namespace engine_link
