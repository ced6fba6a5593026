// Reading a loaded image's memory as its file holds it: the loader's base
// relocations undone against the preferred base the file states.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/image_headers.h"

namespace {

// The preferred base the image's file states, read from the file the system
// mapped (by its wide path, whatever its characters). When the file cannot
// be read, the mapped headers tell it only where they differ from the
// actual base: the loader writes the actual base there when it moves an
// image, so an equal value proves nothing. 0 when it cannot be known. One
// image is remembered, by its base, size and name: another image loaded
// where an unloaded one was is read afresh.
uintptr_t PreferredBase(const PlatformImage& image) {
  static PlatformImage remembered = {};
  static uintptr_t remembered_preferred = 0;
  if (remembered.base == image.base && remembered.base != 0 && remembered.size == image.size &&
      strcmp(remembered.name, image.name) == 0)
    return remembered_preferred;
  uintptr_t preferred = 0;
  wchar_t path[MAX_PATH];
  const HANDLE file = MappedFilePath(image.base, path, MAX_PATH)
                          ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                          : INVALID_HANDLE_VALUE;
  if (file != INVALID_HANDLE_VALUE) {
    uint8_t header[4096];
    DWORD n = 0;
    if (!ReadFile(file, header, sizeof header, &n, nullptr)) n = 0;
    CloseHandle(file);
    IMAGE_DOS_HEADER dos;
    if (n >= sizeof dos) {
      memcpy(&dos, header, sizeof dos);
      const size_t at = static_cast<size_t>(dos.e_lfanew);
      if (dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 && at + sizeof(IMAGE_NT_HEADERS) <= n) {
        IMAGE_NT_HEADERS nt;
        memcpy(&nt, header + at, sizeof nt);
        if (nt.Signature == IMAGE_NT_SIGNATURE) preferred = static_cast<uintptr_t>(nt.OptionalHeader.ImageBase);
      }
    }
  }
  if (preferred == 0) {
    const IMAGE_NT_HEADERS* nt = HeadersAt(image.base);
    if (nt != nullptr && static_cast<uintptr_t>(nt->OptionalHeader.ImageBase) != image.base)
      preferred = static_cast<uintptr_t>(nt->OptionalHeader.ImageBase);
  }
  remembered = image;
  remembered_preferred = preferred;
  return preferred;
}

}  // namespace

const IMAGE_NT_HEADERS* HeadersAt(uintptr_t base) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<const void*>(base), &info, sizeof info) != sizeof info ||
      info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
      reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize - base < 4096)
    return nullptr;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 4096 - static_cast<LONG>(sizeof(IMAGE_NT_HEADERS)))
    return nullptr;
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

int PlatformReadImage(const PlatformImage& image, uintptr_t address, uint8_t* out, int32_t length) {
  if (length <= 0) return 1;
  memcpy(out, reinterpret_cast<const void*>(address), static_cast<size_t>(length));
  // Memory without headers or relocations has nothing the loader moved.
  const IMAGE_NT_HEADERS* nt = HeadersAt(image.base);
  if (nt == nullptr) return 1;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return 1;
  const uintptr_t preferred = PreferredBase(image);
  if (preferred == image.base) return 1;
  if (preferred == 0 || directory.VirtualAddress + directory.Size > image.size) return 0;
  const uintptr_t delta = image.base - preferred;
  const uintptr_t first = address - image.base;
  const uintptr_t last = first + static_cast<uintptr_t>(length);  // one past
  const uint8_t* block = reinterpret_cast<const uint8_t*>(image.base + directory.VirtualAddress);
  const uint8_t* blocks_end = block + directory.Size;
  // Each block covers one 4 KiB page; an entry's value may straddle the
  // read's edges, so each byte of it inside the read is put back alone.
  while (block + 8 <= blocks_end) {
    uint32_t page = 0, block_size = 0;
    memcpy(&page, block, 4);
    memcpy(&block_size, block + 4, 4);
    if (block_size < 8 || block_size > static_cast<uintptr_t>(blocks_end - block)) break;
    if (page + 4096 + 8 > first && page < last) {
      for (uint32_t at = 8; at + 2 <= block_size; at += 2) {
        uint16_t entry = 0;
        memcpy(&entry, block + at, 2);
        const int type = entry >> 12;
        const int width = type == IMAGE_REL_BASED_HIGHLOW ? 4 : type == IMAGE_REL_BASED_DIR64 ? 8 : 0;
        const uintptr_t target = page + (entry & 0xFFF);
        if (width == 0 || target + width <= first || target >= last || target + width > image.size) continue;
        uint8_t value[8];
        memcpy(value, reinterpret_cast<const void*>(image.base + target), width);
        uint64_t number = 0;
        for (int k = width - 1; k >= 0; --k) number = number << 8 | value[k];
        number -= static_cast<uint64_t>(delta);
        for (int k = 0; k < width; ++k) {
          const uintptr_t byte = target + k;
          if (byte >= first && byte < last) out[byte - first] = static_cast<uint8_t>(number >> (8 * k));
        }
      }
    }
    block += block_size;
  }
  return 1;
}
