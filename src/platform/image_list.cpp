// The lists the checks read (images, programs, windows): the system's, or
// stand-ins that a test has set.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_images.h"

namespace {

// While set, listing and finding use these images, but region checks and reads still go to real
// memory.
const PlatformImageList* g_stand_in = nullptr;
const PlatformNameList* g_programs = nullptr;
const PlatformNameList* g_windows = nullptr;

template <int kSize>
int FromList(const PlatformNameList& list, int first, char (*out)[kSize], int most) {
  // A count of -1 means there is no list, and -1 is passed on, matching the system functions.
  if (list.count < 0) return -1;
  int n = 0;
  // n counts copied entries, so a first at or past count gives 0; snprintf cuts names to kSize - 1
  // characters.
  for (int i = first; i < list.count && n < most; ++i, ++n) {
    snprintf(out[n], kSize, "%s", list.names[i]);
  }
  return n;
}

bool SameName(const char* a, const char* b) {
#ifdef _WIN32
  // Only ASCII letters compare without case, and a match needs both names to end together.
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
#else
  return strcmp(a, b) == 0;
#endif
}

}  // namespace

void PlatformSetImageList(const PlatformImageList* list) { g_stand_in = list; }

int PlatformListImages(int first, PlatformImage* out, int most) {
  if (first < 0 || most <= 0) return 0;
  if (g_stand_in == nullptr) return SystemListImages(first, out, most);
  int n = 0;
  for (int i = first; i < g_stand_in->count && n < most; ++i) out[n++] = g_stand_in->images[i];
  return n;
}

int PlatformFindImage(const char* name, uintptr_t address, PlatformImage* out) {
  if (g_stand_in == nullptr) return SystemFindImage(name, address, out);
  for (int i = 0; i < g_stand_in->count; ++i) {
    const PlatformImage& image = g_stand_in->images[i];
    // With a name, address is ignored; otherwise the first image holding address wins. Subtracting
    // avoids the overflow that base + size could cause: with base 0x1000 and size 0x200, 0x11FF is
    // found and 0x1200 is not.
    const bool found = name != nullptr ? SameName(image.name, name)
                                       : address >= image.base && address - image.base < image.size;
    if (found) {
      *out = image;
      return 1;
    }
  }
  return 0;
}

PlatformRegionState PlatformCheckImageRange(const PlatformImage& image, uintptr_t address, uint32_t length) {
  if (g_stand_in == nullptr) return SystemCheckImageRange(image, address, length);
  PlatformImage now;
  if (!PlatformFindImage(nullptr, image.base, &now) || now.base != image.base || now.size != image.size ||
      strcmp(now.name, image.name) != 0)
    return kRegionUnmapped;
  return PlatformCheckRegion(address, length);
}

void PlatformSetProgramList(const PlatformNameList* list) { g_programs = list; }
void PlatformSetWindowList(const PlatformNameList* list) { g_windows = list; }

int PlatformListPrograms(int first, char (*names)[64], int most) {
  if (first < 0 || most <= 0) return 0;
  // The program and window lists are replaced separately from the image list and from each other.
  return g_programs != nullptr ? FromList(*g_programs, first, names, most) : SystemListPrograms(first, names, most);
}

int PlatformListWindows(int first, char (*titles)[256], int most) {
  if (first < 0 || most <= 0) return 0;
  return g_windows != nullptr ? FromList(*g_windows, first, titles, most) : SystemListWindows(first, titles, most);
}
