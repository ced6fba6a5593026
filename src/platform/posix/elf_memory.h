// ELF images as they lie in this process's memory: their program headers
// and dynamic section, read from the mapped image itself.
#pragma once

#include <link.h>

#include <cstdint>

#include "platform/platform.h"

// The program headers of an ELF image mapped at base, when they lie inside
// its first mapping ([base, first_end)); nullptr otherwise.
const ElfW(Phdr)* ProgramHeaders(uintptr_t base, uintptr_t first_end, int* count);

// What the checks read of a loaded image's dynamic section. Addresses are
// absolute (the loader may have moved them in place or not).
struct DynamicFacts {
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  uintptr_t strings_size = 0;
  const ElfW(Rela)* plt_relocations = nullptr;
  uintptr_t plt_relocations_size = 0;
  const ElfW(Half)* versions = nullptr;      // DT_VERSYM
  const ElfW(Verneed)* needed_versions = nullptr;
  int needed_version_count = 0;
  const char* soname = nullptr;
};
// Reads image's dynamic section (image as PlatformListImages gives it).
// false when it has none that can be read.
bool ReadDynamic(const PlatformImage& image, DynamicFacts* out);
