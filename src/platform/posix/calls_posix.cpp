// The module's calls into other libraries on POSIX: each function its image
// calls through its procedure linkage table, with the library the symbol's
// version names (libc.so.6 for fopen@GLIBC_2.2.5), and the image the slot
// really points into, found in the kernel's map. Only calls are checked:
// a function's address taken elsewhere may legitimately be another image's
// stub.
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/elf_memory.h"
#include "platform/system_images.h"

namespace {

#if defined(__x86_64__)
const unsigned kCallSlot = R_X86_64_JUMP_SLOT;
#elif defined(__aarch64__)
const unsigned kCallSlot = R_AARCH64_JUMP_SLOT;
#endif

bool Inside(const PlatformImage& image, const void* pointer, uintptr_t length) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  return address >= image.base && address - image.base <= image.size && length <= image.size - (address - image.base);
}

// The library a symbol's version is needed from, or nullptr (no version).
const char* VersionLibrary(const PlatformImage& image, const DynamicFacts& facts, uint32_t symbol) {
  if (facts.versions == nullptr || facts.needed_versions == nullptr) return nullptr;
  const ElfW(Half)* version = facts.versions + symbol;
  if (!Inside(image, version, sizeof *version)) return nullptr;
  const unsigned wanted = *version & 0x7FFF;
  if (wanted < 2) return nullptr;  // local or global: no library named
  const auto* need = facts.needed_versions;
  for (int n = 0; n < facts.needed_version_count && Inside(image, need, sizeof *need); ++n) {
    const auto* aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const char*>(need) + need->vn_aux);
    for (unsigned k = 0; k < need->vn_cnt && Inside(image, aux, sizeof *aux); ++k) {
      if (aux->vna_other == wanted) return need->vn_file < facts.strings_size ? facts.strings + need->vn_file : nullptr;
      if (aux->vna_next == 0) break;
      aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const char*>(aux) + aux->vna_next);
    }
    if (need->vn_next == 0) break;
    need = reinterpret_cast<const ElfW(Verneed)*>(reinterpret_cast<const char*>(need) + need->vn_next);
  }
  return nullptr;
}

// The image an address lies in, remembered for the next address.
struct Reached {
  PlatformImage image;
  bool known = false;
  char soname[64] = "";
};

void Find(uintptr_t address, Reached* reached) {
  if (reached->known && address >= reached->image.base && address - reached->image.base < reached->image.size) return;
  reached->known = SystemFindImage(nullptr, address, &reached->image) != 0;
  reached->soname[0] = '\0';
  if (!reached->known) return;
  DynamicFacts facts;
  const bool named = ReadDynamic(reached->image, &facts) && facts.soname != nullptr;
  snprintf(reached->soname, sizeof reached->soname, "%s", named ? facts.soname : reached->image.name);
}

}  // namespace

int PlatformListCalls(int first, PlatformCall* out, int most) {
  PlatformImage own;
  DynamicFacts facts;
  if (first < 0 || most <= 0 || !SystemFindImage(nullptr, reinterpret_cast<uintptr_t>(&PlatformListCalls), &own) ||
      !ReadDynamic(own, &facts) || facts.symbols == nullptr || facts.plt_relocations == nullptr)
    return 0;
  Reached reached;
  const size_t count = facts.plt_relocations_size / sizeof(ElfW(Rela));
  int position = 0, n = 0;
  for (size_t i = 0; i < count && n < most; ++i) {
    const ElfW(Rela)& relocation = facts.plt_relocations[i];
    const uint32_t index = static_cast<uint32_t>(ELF64_R_SYM(relocation.r_info));
    if (ELF64_R_TYPE(relocation.r_info) != kCallSlot || index == 0) continue;
    const ElfW(Sym)* symbol = facts.symbols + index;
    const auto* slot = reinterpret_cast<const uintptr_t*>(own.bias + relocation.r_offset);
    if (!Inside(own, symbol, sizeof *symbol) || !Inside(own, slot, sizeof *slot) || symbol->st_shndx != SHN_UNDEF ||
        symbol->st_name >= facts.strings_size)
      continue;
    if (position++ < first) continue;
    PlatformCall& call = out[n++];
    snprintf(call.function, sizeof call.function, "%s", facts.strings + symbol->st_name);
    const char* library = VersionLibrary(own, facts, index);
    snprintf(call.library, sizeof call.library, "%s", library != nullptr ? library : "");
    Find(*slot, &reached);
    snprintf(call.reached, sizeof call.reached, "%s", reached.known ? reached.image.name : "");
    // The C library sends some calls (time, gettimeofday) straight into the
    // kernel's own image. Unversioned functions name no library: any image
    // but the module's own and none at all will do.
    call.expected = reached.known && (strcmp(reached.image.path, "[vdso]") == 0 ||
                                      (library != nullptr ? strcmp(reached.soname, library) == 0
                                                          : reached.image.base != own.base));
  }
  return n;
}
