/*
 * Finds an ELF image's program headers inside its first mapping, after checking the magic, the
 * word size and the header entry size, and reads a loaded image's PT_DYNAMIC segment into
 * DynamicFacts. ReadDynamic bounds ProgramHeaders by the image's first page, takes the dynamic
 * segment, walks its entries, turns pointer entries into absolute addresses with Absolute, and
 * keeps each table only when Inside places it within the image's extent. Nothing is copied: every
 * pointer in the facts points into the mapped image.
 */
#include "platform/posix/elf_memory.h"

#include <elf.h>

#include <cstring>

const ElfW(Phdr)* ProgramHeaders(uintptr_t base, uintptr_t first_end, int* count) {
  // The ELF header itself must fit in the mapping before any of its fields is read.
  if (first_end - base < sizeof(ElfW(Ehdr))) return nullptr;
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
  // A class other than this build's pointer width, or an entry size other than ElfW(Phdr), would
  // make indexing the table with this build's struct read the wrong bytes.
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header->e_phentsize != sizeof(ElfW(Phdr)) || header->e_phnum == 0)
    return nullptr;
  // For example, a table at offset 64 with 13 entries of 56 bytes ends at 792, which must not pass
  // first_end - base.
  const uintptr_t end = header->e_phoff + static_cast<uintptr_t>(header->e_phnum) * sizeof(ElfW(Phdr));
  if (header->e_phoff > first_end - base || end > first_end - base) return nullptr;
  *count = header->e_phnum;
  return reinterpret_cast<const ElfW(Phdr)*>(base + header->e_phoff);
}

namespace {

// An address from the dynamic section: moved by the loader already when it
// lies inside the image, else still relative to the image's bias.
uintptr_t Absolute(const PlatformImage& image, uintptr_t value) {
  // A value already inside [base, base + size) is kept as it is; any other value is taken as
  // relative and has the bias added.
  return value >= image.base && value - image.base < image.size ? value : image.bias + value;
}

bool Inside(const PlatformImage& image, uintptr_t address, uintptr_t length) {
  // Compared as offsets from base, so address + length is never formed; the length must fit in the
  // room left after address.
  return address >= image.base && address - image.base <= image.size && length <= image.size - (address - image.base);
}

}  // namespace

bool ReadDynamic(const PlatformImage& image, DynamicFacts* out) {
  *out = DynamicFacts();
  int count = 0;
  // The headers lie in the image's first page.
  const ElfW(Phdr)* segments = ProgramHeaders(image.base, image.base + (image.size < 4096 ? image.size : 4096), &count);
  if (segments == nullptr) return false;
  const ElfW(Dyn)* dynamic = nullptr;
  uintptr_t entries = 0;
  for (int i = 0; i < count; ++i) {
    if (segments[i].p_type != PT_DYNAMIC) continue;
    const uintptr_t at = image.bias + segments[i].p_vaddr;
    // A dynamic segment lying outside the image fails the whole read instead of being skipped.
    if (!Inside(image, at, segments[i].p_memsz)) return false;
    dynamic = reinterpret_cast<const ElfW(Dyn)*>(at);
    // When more than one PT_DYNAMIC header appears, the last one is the one read.
    entries = segments[i].p_memsz / sizeof(ElfW(Dyn));
  }
  if (dynamic == nullptr) return false;
  uintptr_t soname = 0, symbols = 0, strings = 0, relocations = 0, versions = 0, needed = 0;
  bool rela = true;
  // The walk stops at DT_NULL or at the segment's end, whichever comes first.
  for (uintptr_t i = 0; i < entries && dynamic[i].d_tag != DT_NULL; ++i) {
    const ElfW(Dyn)& entry = dynamic[i];
    switch (entry.d_tag) {
      case DT_SONAME: soname = entry.d_un.d_val; break;
      case DT_SYMTAB: symbols = Absolute(image, entry.d_un.d_ptr); break;
      case DT_STRTAB: strings = Absolute(image, entry.d_un.d_ptr); break;
      case DT_STRSZ: out->strings_size = entry.d_un.d_val; break;
      case DT_JMPREL: relocations = Absolute(image, entry.d_un.d_ptr); break;
      case DT_PLTRELSZ: out->plt_relocations_size = entry.d_un.d_val; break;
      // Without a DT_PLTREL entry, rela stays true; a Rel table makes it false, and then no
      // relocations are kept.
      case DT_PLTREL: rela = entry.d_un.d_val == DT_RELA; break;
      case DT_VERSYM: versions = Absolute(image, entry.d_un.d_ptr); break;
      case DT_VERNEED: needed = Absolute(image, entry.d_un.d_ptr); break;
      case DT_VERNEEDNUM: out->needed_version_count = static_cast<int>(entry.d_un.d_val); break;
      default: break;
    }
  }
  // The string table is the one table required; every other table is optional and stays null when
  // absent or outside the image.
  if (strings == 0 || !Inside(image, strings, out->strings_size)) return false;
  out->strings = reinterpret_cast<const char*>(strings);
  // DT_SONAME holds an offset into the string table, kept only when it lies below the table's
  // size.
  if (soname < out->strings_size) out->soname = out->strings + soname;
  // Only the room for a first entry is checked here, not the table's full length.
  if (symbols != 0 && Inside(image, symbols, sizeof(ElfW(Sym)))) out->symbols = reinterpret_cast<const ElfW(Sym)*>(symbols);
  if (rela && relocations != 0 && Inside(image, relocations, out->plt_relocations_size))
    out->plt_relocations = reinterpret_cast<const ElfW(Rela)*>(relocations);
  if (versions != 0 && Inside(image, versions, sizeof(ElfW(Half)))) out->versions = reinterpret_cast<const ElfW(Half)*>(versions);
  if (needed != 0 && Inside(image, needed, sizeof(ElfW(Verneed))))
    out->needed_versions = reinterpret_cast<const ElfW(Verneed)*>(needed);
  return true;
}
