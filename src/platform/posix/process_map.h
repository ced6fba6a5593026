// The kernel's map of this process's memory (/proc/self/maps), read through
// the module's own system calls, one mapping at a time.
#pragma once

#include <cstdint>

struct ProcessMapping {
  uintptr_t from, to;  // [from, to)
  bool read, write, execute;
  uint64_t offset;     // in the file mapped
  uint64_t inode;      // 0: no file
  // The file's absolute path (" (deleted)" after it when the file was
  // removed), a name in brackets the kernel gives ("[vdso]", "[heap]"), or
  // "" for anonymous memory. Valid during the visit only.
  const char* path;
};

// Calls visit for each mapping in address order until it gives false.
// Gives false when the map could not be read.
bool ForEachMapping(bool (*visit)(const ProcessMapping& mapping, void* context), void* context);
