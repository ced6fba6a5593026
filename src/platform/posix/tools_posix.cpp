// POSIX implementation of the platform functions for the tools (the module
// itself never sleeps or reads standard input).
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <sys/mman.h>

#include "platform/platform.h"

void PlatformSleep(uint32_t milliseconds) {
  timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // When a signal interrupts nanosleep, it writes the time still left back into ts, so the loop
  // resumes with the remainder rather than the full span.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int PlatformPatchCode(void* address, uint8_t value) {
  const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page_size - 1));
  // The whole page holding address is made writable; afterwards it is left read and execute,
  // whatever it was before.
  if (mprotect(page, page_size, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return 0;
  *static_cast<volatile uint8_t*>(address) = value;
  return mprotect(page, page_size, PROT_READ | PROT_EXEC) == 0;
}

int PlatformReadInput(char* buffer, int size) {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (size <= 0 || poll(&input, 1, 0) <= 0) return 0;
  const ssize_t n = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
  if (n < 0) return 0;
  // Zero means nothing was waiting or the read failed; -1 means end of input.
  return n == 0 ? -1 : static_cast<int>(n);
}

void PlatformOpenGameWindow(int, int) {}
void PlatformPumpGameWindow() {}
int PlatformReadGameWindow(int32_t, int32_t, int32_t, int32_t, uint8_t*) { return 0; }
