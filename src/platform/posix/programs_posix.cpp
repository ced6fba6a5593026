// Running programs and window titles on POSIX: /proc in the kernel's order,
// read through the module's own system calls, and the X screen's top-level
// windows.
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/direct_calls.h"
#include "platform/posix/display_x11.h"
#include "platform/system_images.h"

namespace {

bool IsNumber(const char* name) {
  if (name[0] == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Copies at most size - 1 characters and ends them.
void CopyCut(char* out, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

void BaseName(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  CopyCut(out, size, slash != nullptr ? slash + 1 : path);
}

// The program's executable file name: from its link where this process may
// read it, else from the first word of its command line, else the kernel's
// short name. False when the process is gone.
bool ProgramName(const char* pid, char* out, size_t size) {
  char path[64], target[4096];
  snprintf(path, sizeof path, "/proc/%s/exe", pid);
  const long n = direct::ReadLink(path, target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    // A program whose file was replaced reads "name (deleted)".
    char* deleted = strstr(target, " (deleted)");
    if (deleted != nullptr && deleted[10] == '\0') *deleted = '\0';
    BaseName(target, out, size);
    return true;
  }
  snprintf(path, sizeof path, "/proc/%s/cmdline", pid);
  long file = direct::OpenRead(path, 0);
  if (file >= 0) {
    const long got = direct::Read(static_cast<int>(file), target, sizeof target - 1);
    direct::Close(static_cast<int>(file));
    if (got > 0) {
      target[got] = '\0';  // the first word ends at its NUL
      BaseName(target, out, size);
      if (out[0] != '\0') return true;
    }
  }
  snprintf(path, sizeof path, "/proc/%s/comm", pid);
  file = direct::OpenRead(path, 0);
  if (file < 0) return false;
  const long got = direct::Read(static_cast<int>(file), target, 64);
  direct::Close(static_cast<int>(file));
  if (got <= 0) return false;
  target[got] = '\0';
  target[strcspn(target, "\n")] = '\0';
  CopyCut(out, size, target);
  return true;
}

}  // namespace

int SystemListPrograms(int first, char (*names)[64], int most) {
  const long folder = direct::OpenRead("/proc", O_DIRECTORY);
  if (folder < 0) return -1;
  // linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
  alignas(8) char entries[4096];
  int position = 0, n = 0;
  while (n < most) {
    const long got = direct::FolderEntries(static_cast<int>(folder), entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at + 19 < got && n < most;) {
      uint16_t length = 0;
      memcpy(&length, entries + at + 16, sizeof length);
      if (length < 20 || at + length > got) break;
      const char* name = entries + at + 19;
      const size_t room = length - 19u;
      at += length;
      if (strnlen(name, room) >= room || !IsNumber(name) || position++ < first) continue;
      // A process gone meanwhile keeps its place, with no name.
      if (!ProgramName(name, names[n], sizeof names[n])) names[n][0] = '\0';
      ++n;
    }
  }
  direct::Close(static_cast<int>(folder));
  return n;
}

int SystemListWindows(int first, char (*titles)[256], int most) { return X11WindowTitles(first, titles, most); }
