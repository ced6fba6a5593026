// System calls made by the module itself, never through the C library's
// exported functions: a library preloaded into the game can replace any of
// those (open, read, readdir, dl_iterate_phdr...) and hand the checks what
// it likes, but not an instruction inside the module. The checks read
// files, the process's map and the process list through these.
//
// Each gives what the kernel gives: a count or descriptor, or a negative
// errno.
#pragma once

#include <cstddef>
#include <cstdint>

namespace direct {

// Opens path for reading (O_RDONLY | O_CLOEXEC | extra flags).
long OpenRead(const char* path, int extra_flags);
// Opens path relative to the folder descriptor.
long OpenReadAt(int folder, const char* path, int extra_flags);
long Read(int descriptor, void* out, size_t size);
long ReadAt(int descriptor, void* out, size_t size, int64_t offset);
long Close(int descriptor);
long ReadLink(const char* path, char* out, size_t size);
// Folder entries as linux_dirent64 records.
long FolderEntries(int descriptor, void* out, size_t size);

// What the checks need of a file: its kind, size, last change and identity.
struct FileFacts {
  bool regular;
  int64_t size;
  int64_t modified;  // nanoseconds
  uint64_t device, inode;
};
// Facts of the file path names (links followed), or of an open descriptor
// when path is "". false when there is none.
bool Facts(const char* path, FileFacts* out);
bool FactsOf(int descriptor, FileFacts* out);

// The calling thread's CPU time in microseconds (0 when the kernel gives
// none).
uint64_t ThreadCpuMicros();

}  // namespace direct
