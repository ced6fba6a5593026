// The user interface's stand-in: the engine loads it where it looks for the
// user interface code; it loads the real code and passes every call
// through. Only this code may read the key names and bindings, so it hands
// the key table to the host (client_host.h) about once a second; in the
// menus, where the client game does not run, it runs the module's frames
// and takes the module's console words.
//
// The real code is <TG_ENGINE_REAL_DIR>/uix86_64.so.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/client_host.h"
#include "engine/engine_abi.h"
#include "engine/shim_loader.h"

using namespace engine_abi;

namespace {

SystemCall g_engine = nullptr;
RealGameCode g_real;
uint32_t g_keys_read_at = 0;
bool g_keys_read = false;
constexpr uint32_t kKeyReadSpacingMs = 1000;

void PrintText(const char* text) { g_engine(kUiPrint, text); }
bool Cvar(const char* name, char* out, int size) {
  out[0] = '\0';
  g_engine(kUiCvarVariableStringBuffer, name, out, static_cast<intptr_t>(size));
  out[size - 1] = '\0';
  return out[0] != '\0';
}
void SetCvar(const char* name, const char* value) { g_engine(kUiCvarSet, name, value); }
void Execute(const char* line) { g_engine(kUiCmdExecuteText, kExecAppend, line); }

const engine_link::EngineCalls& Calls() {
  static engine_link::EngineCalls calls;
  calls.print = PrintText;
  calls.cvar = Cvar;
  calls.set_cvar = SetCvar;
  calls.execute = Execute;
  return calls;
}

void ReadKeys() {
  for (int key = 0; key < kMaxKeys; ++key) {
    char name[32] = "";
    char binding[256] = "";
    g_engine(kUiKeyKeynumToStringBuf, static_cast<intptr_t>(key), name, static_cast<intptr_t>(sizeof name));
    g_engine(kUiKeyGetBindingBuf, static_cast<intptr_t>(key), binding, static_cast<intptr_t>(sizeof binding));
    name[sizeof name - 1] = binding[sizeof binding - 1] = '\0';
    engine_link::HostSetKey(key, name[0] == '<' ? "" : name, binding);  // "<OUT OF RANGE>": no key
  }
}

// The command line the engine has tokenised: its words joined by blanks.
std::string TypedLine() {
  std::string line;
  const intptr_t count = g_engine(kUiArgc);
  for (intptr_t i = 0; i < count && line.size() < kMaxStringChars; ++i) {
    char word[kMaxStringChars] = "";
    g_engine(kUiArgv, i, word, static_cast<intptr_t>(sizeof word));
    word[sizeof word - 1] = '\0';
    line += (i > 0 ? " " : "") + std::string(word);
  }
  return line;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(SystemCall engine) {
  g_engine = engine;
  g_real = LoadRealGameCode("uix86_64.so", kClientGameFolder, engine);
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int a0, int a1, int a2, int a3, int a4,
                                                                  int a5, int a6, int a7, int a8, int a9, int a10,
                                                                  int a11) {
  if (command == kUiConsoleCommand) {
    const std::string line = TypedLine();
    if (engine_link::HostConsoleLine(line.c_str())) return 1;
  }
  const intptr_t result =
      g_real.main != nullptr ? g_real.main(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11) : 0;
  if (command == kUiIsFullscreen) {
    const uint32_t now = static_cast<uint32_t>(g_engine(kUiMilliseconds));
    if (!g_keys_read || now - g_keys_read_at >= kKeyReadSpacingMs) {
      ReadKeys();
      g_keys_read = true;
      g_keys_read_at = now;
    }
    engine_link::HostFrame(Calls(), now, false);
  }
  return result;
}
