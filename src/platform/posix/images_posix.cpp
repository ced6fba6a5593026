// Loaded images and memory regions on POSIX. The images are taken from the
// kernel's map of this process (/proc/self/maps, read through the module's
// own system calls): every file mapped from its start with an ELF header
// and executable pages, named by the path the kernel gives. The dynamic
// loader's list (dl_iterate_phdr), which a preloaded library can replace, is
// only compared with it: an image one list has and the other lacks is
// marked so.
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/elf_memory.h"
#include "platform/posix/process_map.h"
#include "platform/system_images.h"

namespace {

const int kMostLoaderImages = 1024;
const uintptr_t kPageMask = ~static_cast<uintptr_t>(0xFFF);

// The images the loader lists: each one's load bias (dlpi_addr), the one
// number of its entry that needs no pointer of the loader's to be read.
struct LoaderList {
  int count = 0;
  uintptr_t biases[kMostLoaderImages];
  bool matched[kMostLoaderImages];
};

int KeepBias(dl_phdr_info* info, size_t, void* context) {
  LoaderList& list = *static_cast<LoaderList*>(context);
  if (list.count >= kMostLoaderImages) return 1;
  list.matched[list.count] = false;
  list.biases[list.count++] = info->dlpi_addr;
  return 0;
}

// Base name of a kernel path, without the " (deleted)" of a removed file.
void NameOf(const char* path, char* name, size_t size) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  size_t length = strlen(base);
  static const char kDeleted[] = " (deleted)";
  const size_t deleted = sizeof kDeleted - 1;
  if (length > deleted && strcmp(base + length - deleted, kDeleted) == 0) length -= deleted;
  if (length >= size) length = size - 1;
  memcpy(name, base, length);
  name[length] = '\0';
}

// The image's extent, load bias, code and read-only data from its program
// headers. The first load segment maps the file's start at base.
bool FillFromHeaders(uintptr_t base, const ElfW(Phdr)* segments, int count, PlatformImage* out) {
  uintptr_t lowest = UINTPTR_MAX, highest = 0;
  for (int i = 0; i < count; ++i) {
    if (segments[i].p_type != PT_LOAD) continue;
    if (segments[i].p_vaddr < lowest) lowest = segments[i].p_vaddr;
    if (segments[i].p_vaddr + segments[i].p_memsz > highest) highest = segments[i].p_vaddr + segments[i].p_memsz;
  }
  if (highest <= lowest || highest - (lowest & kPageMask) > UINT32_MAX) return false;
  const uintptr_t bias = base - (lowest & kPageMask);
  out->base = base;
  out->bias = bias;
  out->size = static_cast<uint32_t>(highest - (lowest & kPageMask));
  int code_index = -1;
  for (int i = 0; i < count; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type != PT_LOAD) continue;
    const PlatformRange range = {bias + segment.p_vaddr, static_cast<uint32_t>(segment.p_filesz)};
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
  return true;
}

// What a walk of the map looks for: images by position, by name or by an
// address inside them.
struct Walk {
  int first = 0, most = 0;  // by position: out[0..most) from image first on
  const char* name = nullptr;
  uintptr_t address = 0;
  bool by_position = true;
  PlatformImage* out = nullptr;
  int found = 0;
  int position = 0;
  LoaderList* loader = nullptr;
  // The image whose mappings are being walked.
  bool open = false;
  bool executable = false;
  uint64_t inode = 0;
  PlatformImage image;
  char path[4096 + 64];
};

bool Wanted(const Walk& walk, const PlatformImage& image) {
  if (walk.by_position) return walk.position >= walk.first && walk.found < walk.most;
  if (walk.name != nullptr) return strcmp(image.name, walk.name) == 0;
  return walk.address >= image.base && walk.address - image.base < image.size;
}

// The image walked so far is whole: counted and kept when wanted. Gives
// false once nothing more is wanted.
bool Close(Walk* walk) {
  if (!walk->open) return true;
  walk->open = false;
  if (!walk->executable) return true;  // a file mapped for reading, not loaded
  PlatformImage& image = walk->image;
  image.lists = kListedInMemoryOnly;
  for (int i = 0; i < walk->loader->count; ++i) {
    if (walk->loader->biases[i] != image.bias) continue;
    walk->loader->matched[i] = true;
    image.lists = kListedByBoth;
  }
  const bool wanted = Wanted(*walk, image);
  ++walk->position;
  if (!wanted) return !walk->by_position || walk->found < walk->most;
  walk->out[walk->found++] = image;
  return walk->by_position && walk->found < walk->most;
}

bool VisitMapping(const ProcessMapping& mapping, void* context) {
  Walk& walk = *static_cast<Walk*>(context);
  if (walk.open && mapping.from >= walk.image.base + walk.image.size && !Close(&walk)) return false;
  const bool named = mapping.path[0] == '/' || strcmp(mapping.path, "[vdso]") == 0;
  if (mapping.offset == 0 && mapping.read && named) {
    int count = 0;
    const ElfW(Phdr)* segments = ProgramHeaders(mapping.from, mapping.to, &count);
    PlatformImage image;
    memset(&image, 0, sizeof image);
    if (segments != nullptr && FillFromHeaders(mapping.from, segments, count, &image)) {
      if (!Close(&walk)) return false;
      walk.open = true;
      walk.executable = mapping.execute;
      walk.inode = mapping.inode;
      walk.image = image;
      snprintf(walk.image.path, sizeof walk.image.path, "%s", mapping.path);
      NameOf(mapping.path, walk.image.name, sizeof walk.image.name);
      return true;
    }
  }
  if (walk.open && mapping.execute && mapping.inode == walk.inode) walk.executable = true;
  return true;
}

// The loader's entries that no image of the map matched, after the map's
// images: named by the loader, with no region read through its pointers.
struct LoaderOnly {
  Walk* walk;
  int index;
};

int VisitLoaderEntry(dl_phdr_info* info, size_t, void* context) {
  LoaderOnly& only = *static_cast<LoaderOnly*>(context);
  Walk& walk = *only.walk;
  const int index = only.index++;
  if (index >= walk.loader->count) return 1;
  if (walk.loader->matched[index] || walk.loader->biases[index] != info->dlpi_addr) return 0;
  PlatformImage image;
  memset(&image, 0, sizeof image);
  image.lists = kListedByLoaderOnly;
  image.base = image.bias = info->dlpi_addr;
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const size_t length = strnlen(name, 4096);
  const char* slash = static_cast<const char*>(memrchr(name, '/', length));
  snprintf(image.name, sizeof image.name, "%.*s", static_cast<int>(sizeof image.name - 1),
           slash != nullptr ? slash + 1 : name);
  if (image.name[0] == '\0') snprintf(image.name, sizeof image.name, "?");
  const bool wanted = walk.by_position ? walk.position >= walk.first && walk.found < walk.most
                                       : walk.name != nullptr && strcmp(image.name, walk.name) == 0;
  ++walk.position;
  if (wanted) walk.out[walk.found++] = image;
  return walk.by_position ? (walk.found < walk.most ? 0 : 1) : (wanted ? 1 : 0);
}

int WalkImages(Walk* walk) {
  LoaderList loader;
  dl_iterate_phdr(KeepBias, &loader);
  walk->loader = &loader;
  if (!ForEachMapping(VisitMapping, walk)) return 0;
  const bool more = Close(walk);
  if (more && (walk->by_position ? walk->found < walk->most : walk->found == 0)) {
    LoaderOnly only = {walk, 0};
    dl_iterate_phdr(VisitLoaderEntry, &only);
  }
  return walk->found;
}

}  // namespace

int SystemListImages(int first, PlatformImage* out, int most) {
  Walk walk;
  walk.first = first;
  walk.most = most;
  walk.out = out;
  return WalkImages(&walk);
}

int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out) {
  Walk walk;
  walk.by_position = false;
  walk.name = name;
  walk.address = address;
  walk.out = out;
  walk.most = 1;
  return WalkImages(&walk) > 0 ? 1 : 0;
}

int PlatformIsSystemLibrary(const char* path) {
  static const char* const kFolders[] = {"/lib/", "/lib32/", "/lib64/", "/libx32/", "/usr/lib/", "/usr/lib32/",
                                         "/usr/lib64/", "/usr/libx32/"};
  // The kernel's own image, as the kernel's map names it.
  if (strcmp(path, "[vdso]") == 0) return 1;
  // A path that climbs out of the folder it names is in none.
  if (strstr(path, "/../") != nullptr) return 0;
  for (const char* folder : kFolders)
    if (strncmp(path, folder, strlen(folder)) == 0) return 1;
  return 0;
}

namespace {

struct RegionWalk {
  uintptr_t covered;
  uintptr_t end;
  PlatformRegionState state;
};

// The range must be covered without a gap by mappings that are readable and
// not writable.
bool VisitRegion(const ProcessMapping& mapping, void* context) {
  RegionWalk& walk = *static_cast<RegionWalk*>(context);
  if (mapping.to <= walk.covered) return true;
  if (mapping.from > walk.covered) return false;  // a gap
  if (!mapping.read) {
    walk.state = kRegionUnreadable;
    return false;
  }
  if (mapping.write) {
    walk.state = kRegionWritable;
    return false;
  }
  walk.covered = mapping.to;
  return walk.covered < walk.end;
}

}  // namespace

PlatformRegionState PlatformCheckRegion(uintptr_t address, uint32_t length) {
  if (length == 0 || address + length < address) return kRegionUnmapped;
  RegionWalk walk = {address, address + length, kRegionUnmapped};
  if (!ForEachMapping(VisitRegion, &walk)) return kRegionUnreadable;
  return walk.covered >= walk.end ? kRegionReadable : walk.state;
}

int PlatformReadImage(const PlatformImage&, uintptr_t address, uint8_t* out, int32_t length) {
  if (length > 0) memcpy(out, reinterpret_cast<const void*>(address), static_cast<size_t>(length));
  return 1;
}
