// The engine's interface to its native game code, as far as the shims use
// it. The engine loads a game-code shared object, calls its dllEntry once
// with the engine's system-call function, then calls its vmMain for
// everything it wants done (a command number and up to twelve int
// arguments). The game code calls back through the system-call function: a
// call number, then its arguments as intptr_t (pointers, ints, and floats
// bit-cast to ints). The numbers are the engine's; only those the shims use
// are named here.
#pragma once

#include <cstdint>

namespace engine_abi {

using SystemCall = intptr_t (*)(intptr_t number, ...);
using EntryFunction = void (*)(SystemCall);
using MainFunction = intptr_t (*)(int command, int, int, int, int, int, int, int, int, int, int, int, int);

// ---- the client game (cgame) ----
enum CgameCommand {
  kCgInit = 0,  // (server message number, command sequence, client number)
  kCgShutdown = 1,
  kCgConsoleCommand = 2,   // a command it registered was typed: true when handled
  kCgDrawActiveFrame = 3,  // (server time, stereo view, demo playback): every frame in the game
};
enum CgameCall {
  kCgPrint = 0,                     // (text)
  kCgMilliseconds = 2,              // the engine's clock
  kCgCvarSet = 5,                   // (name, value)
  kCgCvarVariableStringBuffer = 6,  // (name, buffer, size)
  kCgArgc = 7,                      // of the command being handled
  kCgArgv = 8,                      // (index, buffer, size)
  kCgArgs = 9,                      // (buffer, size): all arguments after the first
  kCgSendConsoleCommand = 14,       // (text): added to the command buffer
  kCgAddCommand = 15,               // (name)
  kCgSendClientCommand = 16,        // (text): a command to the game server
  kCgGetGameState = 50,             // (game state)
  kCgGetServerCommand = 53,         // (number): tokenises the server's command; true when it is there
};

// The game state's configuration strings: string 0 is the server's info.
constexpr int kMaxConfigStrings = 1024;
constexpr int kMaxGameStateChars = 16000;
struct GameState {
  int string_offsets[kMaxConfigStrings];
  char string_data[kMaxGameStateChars];
  int data_count;
};

// ---- the user interface (ui) ----
enum UiCommand {
  kUiIsFullscreen = 6,    // asked every frame while the engine draws the screen
  kUiConsoleCommand = 8,  // (real time) an unknown command: true when handled
};
enum UiCall {
  kUiPrint = 1,  // (text)
  kUiMilliseconds = 2,
  kUiCvarSet = 3,                   // (name, value)
  kUiCvarVariableStringBuffer = 5,  // (name, buffer, size)
  kUiArgc = 10,
  kUiArgv = 11,                  // (index, buffer, size)
  kUiCmdExecuteText = 12,        // (when, text): kExecAppend adds it to the command buffer
  kUiKeyKeynumToStringBuf = 33,  // (key, buffer, size)
  kUiKeyGetBindingBuf = 34,      // (key, buffer, size)
};
constexpr intptr_t kExecAppend = 2;
// Key numbers the engine names (names past them read "<OUT OF RANGE>").
constexpr int kMaxKeys = 512;

// ---- the server game (qagame) ----
enum GameCommand {
  kGameInit = 0,  // (level time, random seed, restart): every map start
  kGameShutdown = 1,
  kGameClientConnect = 2,     // (client, first time, bot): nullptr when let in
  kGameClientDisconnect = 5,  // (client)
  kGameClientCommand = 6,     // (client): a command the client sent
  kGameRunFrame = 8,          // (level time)
};
enum GameCall {
  kGamePrint = 0,  // (text)
  kGameMilliseconds = 2,
  kGameCvarSet = 5,                   // (name, value)
  kGameCvarVariableIntegerValue = 6,  // (name)
  kGameCvarVariableStringBuffer = 7,  // (name, buffer, size)
  kGameArgc = 8,
  kGameArgv = 9,                // (index, buffer, size)
  kGameSendConsoleCommand = 14,  // (when, text): kExecNow runs it at once
  kGameDropClient = 16,         // (client, reason): the player sees the reason
  kGameSendServerCommand = 17,  // (client or -1, text)
  kGameGetUserinfo = 20,        // (client, buffer, size)
};
constexpr intptr_t kExecNow = 0;

// The longest command the engine takes, with its NUL.
constexpr int kMaxStringChars = 1024;

}  // namespace engine_abi
