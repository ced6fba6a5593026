// Loaded images and memory regions on POSIX: the dynamic loader's list
// (dl_iterate_phdr) and the kernel's map of this process (/proc/self/maps).
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_images.h"

namespace {

// The main program has no name in the loader's list: its file is the link
// /proc/self/exe points to.
void MainProgramPath(char* path, size_t size) {
  const ssize_t n = readlink("/proc/self/exe", path, size - 1);
  path[n > 0 ? n : 0] = '\0';
}

void FillImage(const dl_phdr_info* info, PlatformImage* out) {
  memset(out, 0, sizeof *out);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    snprintf(out->path, sizeof out->path, "%s", info->dlpi_name);
  } else {
    MainProgramPath(out->path, sizeof out->path);
  }
  const char* slash = strrchr(out->path, '/');
  snprintf(out->name, sizeof out->name, "%.63s", slash != nullptr ? slash + 1 : out->path);
  // The loader's list names no file for the kernel's own image.
  if (out->name[0] == '\0') snprintf(out->name, sizeof out->name, "[vdso]");

  uintptr_t lowest = UINTPTR_MAX, highest = 0;
  int code_index = -1;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_vaddr < lowest) lowest = segment.p_vaddr;
    if (segment.p_vaddr + segment.p_memsz > highest) highest = segment.p_vaddr + segment.p_memsz;
    const PlatformRange range = {info->dlpi_addr + segment.p_vaddr, static_cast<uint32_t>(segment.p_filesz)};
    if ((segment.p_flags & PF_X) != 0) {
      if (code_index < 0) {
        out->code = range;
        code_index = i;
      }
    } else if ((segment.p_flags & (PF_R | PF_W)) == PF_R) {
      // The read-only data after the code; the one before it (headers and
      // symbols) only when there is none after.
      if (out->rodata.address == 0 || (code_index >= 0 && out->rodata.address < out->code.address)) out->rodata = range;
    }
  }
  if (highest > lowest) {
    out->base = info->dlpi_addr + (lowest & ~static_cast<uintptr_t>(0xFFF));
    out->size = static_cast<uint32_t>(highest - (lowest & ~static_cast<uintptr_t>(0xFFF)));
  }
}

struct Search {
  int index;          // the first image wanted by position, or -1
  int most;           // how many from index on
  const char* name;   // by base name, or none
  uintptr_t address;  // by an address inside it
  int seen;
  PlatformImage* out;
  int found;
};

// Whether the loader's entry is the image searched for, told without
// filling a whole image (the list is walked once per search).
bool Matches(const dl_phdr_info* info, const Search& search) {
  if (search.name != nullptr) {
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') return true;  // the main program: its name needs its path
    const char* slash = strrchr(path, '/');
    return strcmp(slash != nullptr ? slash + 1 : path, search.name) == 0;
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t from = (info->dlpi_addr + segment.p_vaddr) & ~static_cast<uintptr_t>(0xFFF);
    if (search.address >= from && search.address < info->dlpi_addr + segment.p_vaddr + segment.p_memsz) return true;
  }
  return false;
}

int Visit(dl_phdr_info* info, size_t, void* context) {
  Search& search = *static_cast<Search*>(context);
  const int position = search.seen++;
  if (search.index >= 0) {
    if (position < search.index) return 0;
    FillImage(info, search.out + search.found);
    return ++search.found >= search.most ? 1 : 0;
  }
  if (!Matches(info, search)) return 0;
  PlatformImage image;
  FillImage(info, &image);
  const bool match = search.name != nullptr
                         ? strcmp(image.name, search.name) == 0
                         : image.size > 0 && search.address >= image.base && search.address - image.base < image.size;
  if (!match) return 0;
  *search.out = image;
  search.found = 1;
  return 1;
}

}  // namespace

int SystemListImages(int first, PlatformImage* out, int most) {
  Search search = {first, most, nullptr, 0, 0, out, 0};
  dl_iterate_phdr(Visit, &search);
  return search.found;
}

int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out) {
  Search search = {-1, 0, name, address, 0, out, 0};
  dl_iterate_phdr(Visit, &search);
  return search.found;
}

int PlatformIsSystemLibrary(const char* path) {
  static const char* const kFolders[] = {"/lib/", "/lib32/", "/lib64/", "/libx32/", "/usr/lib/", "/usr/lib32/",
                                         "/usr/lib64/", "/usr/libx32/"};
  if (strcmp(path, "[vdso]") == 0 || strncmp(path, "linux-vdso", 10) == 0 || strncmp(path, "linux-gate", 10) == 0)
    return 1;
  // A path that climbs out of the folder it names is in none.
  if (strstr(path, "/../") != nullptr) return 0;
  for (const char* folder : kFolders)
    if (strncmp(path, folder, strlen(folder)) == 0) return 1;
  return 0;
}

PlatformRegionState PlatformCheckRegion(uintptr_t address, uint32_t length) {
  if (length == 0 || address + length < address) return kRegionUnmapped;
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return kRegionUnreadable;
  // Walks the mappings in address order; the range must be covered without
  // a gap by mappings that are readable and not writable.
  uintptr_t covered = address;
  const uintptr_t end = address + length;
  PlatformRegionState state = kRegionUnmapped;
  char line[512];
  bool line_start = true;
  while (covered < end && fgets(line, sizeof line, maps) != nullptr) {
    // The rest of a line longer than the buffer (a long path) is no mapping.
    const bool was_start = line_start;
    line_start = strchr(line, '\n') != nullptr;
    if (!was_start) continue;
    unsigned long from = 0, to = 0;
    char permissions[5] = "";
    if (sscanf(line, "%lx-%lx %4s", &from, &to, permissions) != 3) continue;
    if (to <= covered) continue;
    if (from > covered) break;  // a gap
    if (permissions[0] != 'r') {
      state = kRegionUnreadable;
      break;
    }
    if (permissions[1] == 'w') {
      state = kRegionWritable;
      break;
    }
    covered = to;
  }
  fclose(maps);
  return covered >= end ? kRegionReadable : state;
}

void PlatformReadImage(const PlatformImage&, uintptr_t address, uint8_t* out, int32_t length) {
  if (length > 0) memcpy(out, reinterpret_cast<const void*>(address), static_cast<size_t>(length));
}
