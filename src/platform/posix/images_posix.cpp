// Loaded images and memory regions on POSIX. The images are taken from the
// kernel's map of this process (/proc/self/maps, read through the module's
// own system calls): every file mapped from its start with an ELF header
// and executable pages, named by the path the kernel gives. The dynamic
// loader's list (dl_iterate_phdr), which a preloaded library can replace, is
// only compared with it: an image one list has and the other lacks is
// marked so. One look at the map serves a whole check (see Look below).
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

// One look at the process's images and memory: every image the kernel's map
// shows (then those only the loader lists) and every mapping's extent and
// access, with the loader's counts of loads and unloads as the look began.
// Lookups answer from it while those counts stay as they were, until the
// checks ask for a fresh look (PlatformForgetImageLook): a check reads the
// map once, however many images and steps it takes.
struct Region {
  uintptr_t from, to;
  bool read, write;
};
struct Look {
  bool valid = false;
  unsigned long long adds = 0, subs = 0;
  PlatformImage* images = nullptr;
  int image_count = 0, image_room = 0;
  Region* regions = nullptr;
  int region_count = 0, region_room = 0;
} g_look;
int g_looks = 0;

// The kernel allows about 65,000 mappings; the loader's list is capped above.
const int kMostRegions = 1 << 17;
const int kMostImages = 2 * kMostLoaderImages;

template <typename T>
bool Append(T** items, int* count, int* room, int most, const T& item) {
  if (*count == *room) {
    if (*room >= most) return false;
    const int grown = *room == 0 ? 256 : 2 * *room;
    T* larger = static_cast<T*>(realloc(*items, sizeof(T) * static_cast<size_t>(grown)));
    if (larger == nullptr) return false;
    *items = larger;
    *room = grown;
  }
  (*items)[(*count)++] = item;
  return true;
}

struct LoaderCounts {
  unsigned long long adds = 0, subs = 0;
};
int ReadCounts(dl_phdr_info* info, size_t size, void* context) {
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    auto* counts = static_cast<LoaderCounts*>(context);
    counts->adds = info->dlpi_adds;
    counts->subs = info->dlpi_subs;
  }
  return 1;  // the first entry carries them
}
LoaderCounts CurrentCounts() {
  LoaderCounts counts;
  dl_iterate_phdr(ReadCounts, &counts);
  return counts;
}

// The walk of the map that makes a look.
struct Walk {
  LoaderList* loader = nullptr;
  bool full = true;  // every image and region found room
  // The image whose mappings are being walked.
  bool open = false;
  bool executable = false;
  uint64_t inode = 0;
  PlatformImage image;
};

// The image walked so far is whole: kept when it is a loaded one.
void Close(Walk* walk) {
  if (!walk->open) return;
  walk->open = false;
  if (!walk->executable) return;  // a file mapped for reading, not loaded
  PlatformImage& image = walk->image;
  image.lists = kListedInMemoryOnly;
  for (int i = 0; i < walk->loader->count; ++i) {
    if (walk->loader->biases[i] != image.bias) continue;
    walk->loader->matched[i] = true;
    image.lists = kListedByBoth;
  }
  if (!Append(&g_look.images, &g_look.image_count, &g_look.image_room, kMostImages, image)) walk->full = false;
}

bool VisitMapping(const ProcessMapping& mapping, void* context) {
  Walk& walk = *static_cast<Walk*>(context);
  if (!Append(&g_look.regions, &g_look.region_count, &g_look.region_room, kMostRegions,
              Region{mapping.from, mapping.to, mapping.read, mapping.write}))
    walk.full = false;
  if (walk.open && mapping.from >= walk.image.base + walk.image.size) Close(&walk);
  const bool named = mapping.path[0] == '/' || strcmp(mapping.path, "[vdso]") == 0;
  if (mapping.offset == 0 && mapping.read && named) {
    int count = 0;
    const ElfW(Phdr)* segments = ProgramHeaders(mapping.from, mapping.to, &count);
    PlatformImage image;
    memset(&image, 0, sizeof image);
    if (segments != nullptr && FillFromHeaders(mapping.from, segments, count, &image)) {
      Close(&walk);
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
  const LoaderList& loader = *only.walk->loader;
  const int index = only.index++;
  if (index >= loader.count) return 1;
  if (loader.matched[index] || loader.biases[index] != info->dlpi_addr) return 0;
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
  if (!Append(&g_look.images, &g_look.image_count, &g_look.image_room, kMostImages, image)) only.walk->full = false;
  return 0;
}

// A look that answers now: the kept one while the loader's counts are
// unchanged, else a new one. false when the map cannot be read.
bool CurrentLook() {
  const LoaderCounts counts = CurrentCounts();
  if (g_look.valid && counts.adds == g_look.adds && counts.subs == g_look.subs) return true;
  g_look.valid = false;
  g_look.image_count = 0;
  g_look.region_count = 0;
  // The counts as the look begins: a load during it makes the next lookup
  // look again.
  g_look.adds = counts.adds;
  g_look.subs = counts.subs;
  LoaderList loader;
  dl_iterate_phdr(KeepBias, &loader);
  Walk walk;
  walk.loader = &loader;
  ++g_looks;
  if (!ForEachMapping(VisitMapping, &walk)) return false;
  Close(&walk);
  LoaderOnly only = {&walk, 0};
  dl_iterate_phdr(VisitLoaderEntry, &only);
  // A look that lacked room for everything is used once and not kept.
  g_look.valid = walk.full;
  return true;
}

bool SameImage(const PlatformImage& a, const PlatformImage& b) {
  return a.base == b.base && a.size == b.size && strcmp(a.name, b.name) == 0;
}

}  // namespace

int SystemListImages(int first, PlatformImage* out, int most) {
  if (!CurrentLook()) return 0;
  int n = 0;
  for (int i = first; i < g_look.image_count && n < most; ++i) out[n++] = g_look.images[i];
  return n;
}

int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out) {
  if (!CurrentLook()) return 0;
  for (int i = 0; i < g_look.image_count; ++i) {
    const PlatformImage& image = g_look.images[i];
    // An image only the loader lists is found by its name, never by an
    // address: no region of it is known.
    const bool found = name != nullptr ? strcmp(image.name, name) == 0
                                       : image.lists != kListedByLoaderOnly && address >= image.base &&
                                             address - image.base < image.size;
    if (found) {
      *out = image;
      return 1;
    }
  }
  return 0;
}

int PlatformImageLooks() { return g_looks; }

void PlatformForgetImageLook() {
  free(g_look.images);
  free(g_look.regions);
  g_look = Look();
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

PlatformRegionState PlatformCheckRegion(uintptr_t address, uint32_t length) {
  if (length == 0 || address + length < address) return kRegionUnmapped;
  if (!CurrentLook()) return kRegionUnreadable;
  // The range must be covered without a gap by mappings that are readable
  // and not writable; the regions are in address order.
  const uintptr_t end = address + length;
  uintptr_t covered = address;
  int low = 0, high = g_look.region_count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (g_look.regions[middle].to <= address) low = middle + 1; else high = middle;
  }
  for (int i = low; i < g_look.region_count && covered < end; ++i) {
    const Region& region = g_look.regions[i];
    if (region.from > covered) return kRegionUnmapped;  // a gap
    if (!region.read) return kRegionUnreadable;
    if (region.write) return kRegionWritable;
    covered = region.to;
  }
  return covered >= end ? kRegionReadable : kRegionUnmapped;
}

PlatformRegionState SystemCheckImageRange(const PlatformImage& image, uintptr_t address, uint32_t length) {
  PlatformImage now;
  if (!SystemFindImage(nullptr, image.base, &now) || !SameImage(now, image)) return kRegionUnmapped;
  return PlatformCheckRegion(address, length);
}

int PlatformReadImage(const PlatformImage&, uintptr_t address, uint8_t* out, int32_t length) {
  if (length > 0) memcpy(out, reinterpret_cast<const void*>(address), static_cast<size_t>(length));
  return 1;
}
