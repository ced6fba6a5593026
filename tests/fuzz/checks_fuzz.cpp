// Check requests (payload 0x09) and scan records ('S') from the game server,
// one per input line, each handed to the payload router in a buffer of
// exactly its length: no NUL after it, so a read past the payload is a
// finding. The checks then run their slices over a game folder with a few
// files, stand-in images over this program's memory, and stand-in program
// and window lists.
//   line: <selector byte> <text>   selector even: request, odd: records
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "fuzz_module.h"
#include "integrity/integrity.h"
#include "platform/platform.h"
#include "routing/frame_router.h"

namespace {

const uint8_t kImageBytes[4 * 4096] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const char* const kPrograms[] = {"game.exe", "AimBot.exe", "", "explorer.exe"};
const char* const kWindows[] = {"Game", "Wallhack Menu", ""};

// What the checks look at, set up once for the run.
struct Scene {
  PlatformImage images[3] = {};
  PlatformImageList image_list = {3, images};
  PlatformNameList programs = {4, kPrograms};
  PlatformNameList windows = {3, kWindows};

  Scene() {
    const uintptr_t base = reinterpret_cast<uintptr_t>(kImageBytes);
    const char* names[3] = {"game.exe", "libsys.so", "aim.dll"};
    for (int i = 0; i < 3; ++i) {
      snprintf(images[i].name, sizeof images[i].name, "%s", names[i]);
      snprintf(images[i].path, sizeof images[i].path, "/usr/lib/%s", names[i]);
      images[i].base = base + static_cast<uintptr_t>(i) * 4096;
      images[i].size = 8192;
      images[i].code = {images[i].base + 1024, 4096};
      images[i].rodata = {images[i].base + 5120, 1000};
    }
    PlatformSetImageList(&image_list);
    PlatformSetProgramList(&programs);
    PlatformSetWindowList(&windows);
  }
};

// The game's folder under the module's home: files a request can name.
void MakeGameFolder(FuzzModule* module) {
  const std::string folder = std::filesystem::absolute(std::string(FuzzModule::Home()) + "/game").string();
  std::error_code ignored;
  std::filesystem::create_directories(folder + "/baseq", ignored);
  std::ofstream(folder + "/baseq/a.cfg", std::ios::binary) << "seta name player\n";
  std::ofstream pak(folder + "/baseq/pak0.pk3", std::ios::binary);
  pak << std::string(300 * 1024, 'p');  // two slices of a digest
  module->Fake().game_folders = {folder, folder + "/baseq"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  static FuzzModule* made = nullptr;
  FuzzModule* module = FuzzModule::Shared();
  if (module != made) {  // a new module starts from an empty home
    MakeGameFolder(module);
    made = module;
  }
  if (size > 4000) return 0;
  HostInterface* host = module->Host();
  Client().protocol.connection.frames_received = 1;
  // Each input is a connection of its own: no seeds or records from the last.
  integrity::StartConnection();

  size_t at = 0;
  int requests = 0;
  while (at < size && requests < 16) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    if (end > at) {
      std::vector<uint8_t> payload(data + at, data + end);
      payload[0] = (payload[0] & 1) != 0 ? 'S' : 0x09;
      DispatchPayload(host, static_cast<int32_t>(payload.size()), payload.data(), TestClock::now);
      ++requests;
      module->Cycles(1);
    }
    at = end + 1;
  }
  // Time for every queued check to run its slices out.
  module->Cycles(12);
  // A halt is for ever; the next input finds the module running again.
  Client().core.halted = 0;
  Client().core.halt_deadline = 0;
  Client().integrity.halt_armed_at = 0;
  return 0;
}
