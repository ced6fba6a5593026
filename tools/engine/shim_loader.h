// Loading the real game code behind a shim: the shared object of the same
// name in TG_ENGINE_REAL_DIR, or else in the folder the game's package keeps
// it in; its dllEntry is given the shim's system-call function, so the shim
// sees every call the real code makes.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine_abi.h"

// Where Debian's OpenArena packages keep the game code.
constexpr const char* kClientGameFolder = "/usr/lib/openarena/baseoa";
constexpr const char* kServerGameFolder = "/usr/lib/openarena-server/baseoa";

struct RealGameCode {
  engine_abi::MainFunction main = nullptr;
};

inline RealGameCode LoadRealGameCode(const char* file, const char* default_folder, engine_abi::SystemCall calls) {
  RealGameCode code;
  const char* folder = getenv("TG_ENGINE_REAL_DIR");
  const std::string path = std::string(folder != nullptr && folder[0] != '\0' ? folder : default_folder) + "/" + file;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = library != nullptr ? dlsym(library, "dllEntry") : nullptr;
  void* main = library != nullptr ? dlsym(library, "vmMain") : nullptr;
  if (entry == nullptr || main == nullptr) {
    fprintf(stderr, "tallyguard shim: cannot load the game code %s: %s\n", path.c_str(), dlerror());
    return code;
  }
  engine_abi::EntryFunction start = nullptr;
  memcpy(&start, &entry, sizeof start);
  memcpy(&code.main, &main, sizeof code.main);
  start(calls);
  return code;
}
