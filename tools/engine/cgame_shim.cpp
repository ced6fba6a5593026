// The client game's stand-in: the engine loads it where it looks for the
// client game code; it loads the real code and passes every call through,
// and on the way hosts the module (client_host.h): every frame in the game
// runs ca, the module's console words are registered and handed over when
// typed, and the game server's "tgs" commands are taken out of the stream
// before the real code sees them.
//
// The real code is <TG_ENGINE_REAL_DIR>/cgamex86_64.so (by default the
// folder Debian's OpenArena package keeps it in).
#include <dlfcn.h>
#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/client_host.h"
#include "engine/engine_abi.h"
#include "engine/relay_watch.h"
#include "engine/shim_loader.h"

using namespace engine_abi;

namespace {

SystemCall g_engine = nullptr;
RealGameCode g_real;
// The server command the engine has tokenised is one of ours: the real code
// reads it as an empty command, which it leaves alone.
bool g_claimed = false;

void PrintText(const char* text) { g_engine(kCgPrint, text); }
bool Cvar(const char* name, char* out, int size) {
  out[0] = '\0';
  g_engine(kCgCvarVariableStringBuffer, name, out, static_cast<intptr_t>(size));
  out[size - 1] = '\0';
  return out[0] != '\0';
}
void SetCvar(const char* name, const char* value) { g_engine(kCgCvarSet, name, value); }
void Execute(const char* line) { g_engine(kCgSendConsoleCommand, line); }
void SendCommand(const char* line) { g_engine(kCgSendClientCommand, line); }
void AddCommand(const char* name) { g_engine(kCgAddCommand, name); }
bool ServerInfo(char* out, int size) {
  static GameState state;
  memset(&state, 0, sizeof state);
  g_engine(kCgGetGameState, &state);
  const int offset = state.string_offsets[0];
  if (offset <= 0 || offset >= kMaxGameStateChars) return false;
  snprintf(out, static_cast<size_t>(size), "%.*s",
           static_cast<int>(strnlen(state.string_data + offset, kMaxGameStateChars - offset)),
           state.string_data + offset);
  return true;
}

const engine_link::EngineCalls& Calls() {
  static engine_link::EngineCalls calls;
  calls.print = PrintText;
  calls.cvar = Cvar;
  calls.set_cvar = SetCvar;
  calls.execute = Execute;
  calls.send_command = SendCommand;
  calls.server_info = ServerInfo;
  calls.add_command = AddCommand;
  return calls;
}

// The command line the engine has tokenised: its words as typed.
std::string TypedLine() {
  char word[kMaxStringChars] = "";
  char rest[kMaxStringChars] = "";
  g_engine(kCgArgv, static_cast<intptr_t>(0), word, static_cast<intptr_t>(sizeof word));
  g_engine(kCgArgs, rest, static_cast<intptr_t>(sizeof rest));
  word[sizeof word - 1] = rest[sizeof rest - 1] = '\0';
  return rest[0] != '\0' ? std::string(word) + " " + rest : std::string(word);
}

// Whether the print the server sent is its game code refusing a piece: a
// server without the relay does not know the command.
bool IsRefusedPiece() {
  char text[64] = "";
  g_engine(kCgArgv, static_cast<intptr_t>(1), text, static_cast<intptr_t>(sizeof text));
  text[sizeof text - 1] = '\0';
  if (getenv("TG_ENGINE_TRACE") != nullptr) {
    fprintf(stderr, "tallyguard host: server print:");
    for (const char* at = text; *at != '\0'; ++at) fprintf(stderr, " %02x", static_cast<unsigned char>(*at));
    fprintf(stderr, "\n");
  }
  return engine_link::IsPieceRefusal(text);
}

// Stands between the real code and the engine.
intptr_t SystemCallOfRealCode(intptr_t number, ...) {
  intptr_t a[12];
  va_list list;
  va_start(list, number);
  for (intptr_t& argument : a) argument = va_arg(list, intptr_t);
  va_end(list);
  if (number == kCgGetServerCommand) {
    g_claimed = false;
    const intptr_t there = g_engine(number, a[0]);
    char word[8] = "";
    if (there != 0) {
      g_engine(kCgArgv, static_cast<intptr_t>(0), word, static_cast<intptr_t>(sizeof word));
      word[sizeof word - 1] = '\0';
    }
    if (strcmp(word, "print") == 0 && IsRefusedPiece()) {
      engine_link::HostRelayRefused(static_cast<uint32_t>(g_engine(kCgMilliseconds)));
      g_claimed = true;
    } else if (strcmp(word, engine_link::kServerPieceWord) == 0) {
      char arguments[kMaxStringChars] = "";
      g_engine(kCgArgs, arguments, static_cast<intptr_t>(sizeof arguments));
      arguments[sizeof arguments - 1] = '\0';
      engine_link::HostServerPiece(arguments);
      g_claimed = true;
    }
    return there;
  }
  if (g_claimed && number == kCgArgc) return 0;
  if (g_claimed && (number == kCgArgv || number == kCgArgs)) {
    char* buffer = reinterpret_cast<char*>(number == kCgArgv ? a[1] : a[0]);
    const intptr_t size = number == kCgArgv ? a[2] : a[1];
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  return g_engine(number, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(SystemCall engine) {
  g_engine = engine;
  g_real = LoadRealGameCode("cgamex86_64.so", kClientGameFolder, SystemCallOfRealCode);
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int a0, int a1, int a2, int a3, int a4,
                                                                  int a5, int a6, int a7, int a8, int a9, int a10,
                                                                  int a11) {
  g_claimed = false;
  if (command == kCgInit || command == kCgShutdown) engine_link::HostConnection(command == kCgInit);
  if (command == kCgConsoleCommand) {
    const std::string line = TypedLine();
    if (engine_link::HostConsoleLine(line.c_str())) return 1;
  }
  const intptr_t result =
      g_real.main != nullptr ? g_real.main(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11) : 0;
  if (command == kCgDrawActiveFrame)
    engine_link::HostFrame(Calls(), static_cast<uint32_t>(g_engine(kCgMilliseconds)), true);
  return result;
}
