// The module's X connection lives as long as the module: a game that loads
// it, takes a picture from the real screen and unloads it, again and again,
// keeps no connection (nor any other descriptor) per load. Run on an X
// display (xvfb-run); the stand-in display is not pinned.
//   x_connection_check MODULE HOME
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "host/reference_host.h"
#include "tallyguard/host_interface.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

// Loads the module, runs its cycles with a screenshot of the player's asked
// for (the display is opened for it, and the window in front is looked at
// every cycle) and unloads it. Gives the descriptors open while it was
// loaded, or -1 when it could not be loaded.
int OneLoad(const char* path, const char* home) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return -1;
  }
  TgCaFunction ca = nullptr;
  TgCbFunction cb = nullptr;
  void* ca_address = dlsym(library, "ca");
  void* cb_address = dlsym(library, "cb");
  TG_BIND_EXPORT(ca, ca_address);
  TG_BIND_EXPORT(cb, cb_address);
  int loaded = 0;
  {
    ReferenceHost host;
    host.offer_pixels = false;
    host.cvars["fs_homepath"] = home;
    ca(&host.record, 0);
    cb(&host.record, TG_CODE_ENABLE, 0, nullptr, 0);
    ca(&host.record, 0);
    const char* lines[] = {"tg_Sleep 20", "tg_SsOptions 64 48 50 50 1", "tg_GetSs"};
    for (const char* line : lines) cb(&host.record, TG_EVENT_CONSOLE_LINE, static_cast<int32_t>(strlen(line)), line, 0);
    for (int frame = 0; frame < 100; ++frame) {
      ca(&host.record, 16);
      PlatformSleep(10);
    }
    loaded = OpenDescriptors();
  }
  dlclose(library);
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x_connection_check MODULE HOME\n");
    return 2;
  }
  if (getenv("DISPLAY") == nullptr) {
    fprintf(stderr, "SKIP: no X display\n");
    return 77;
  }
  unsetenv("TG_STAND_IN_DISPLAY");
  PlatformCreateDirectory(argv[2]);
  // The first load settles what stays for the process (libraries the C
  // library keeps); every later one must leave nothing behind.
  if (OneLoad(argv[1], argv[2]) < 0) return 1;
  const int before = OpenDescriptors();
  for (int load = 2; load <= 6; ++load) {
    const int loaded = OneLoad(argv[1], argv[2]);
    if (loaded < 0) return 1;
    if (loaded <= before) {
      fprintf(stderr, "FAIL: the module opened nothing of the X screen (%d descriptors)\n", loaded);
      return 1;
    }
    const int after = OpenDescriptors();
    if (after != before) {
      fprintf(stderr, "FAIL: %d descriptors open after load %d, %d before\n", after, load, before);
      return 1;
    }
  }
  printf("PASS: 6 loads on the X screen; %d descriptors open between them\n", before);
  return 0;
}
