// Loaded images and memory regions on Windows: the process's module list,
// the images' headers as mapped, VirtualQuery, and the images' relocations
// undone so that code reads as the file holds it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_images.h"

namespace {

const int kMostModules = 1024;

// K32EnumProcessModules lives in kernel32 from Windows 7 on; looked up at
// run time so that the module loads where it is missing.
typedef BOOL(WINAPI* EnumModules)(HANDLE, HMODULE*, DWORD, DWORD*);
EnumModules ModuleLister() {
  static EnumModules lister = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr)
      lister = reinterpret_cast<EnumModules>(reinterpret_cast<void*>(GetProcAddress(kernel, "K32EnumProcessModules")));
  }
  return lister;
}

const IMAGE_NT_HEADERS* Headers(uintptr_t base) {
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 4096) return nullptr;
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// The preferred base as the image's file states it: the loader may write the
// actual base into the mapped headers. One image is remembered.
uintptr_t PreferredBase(const PlatformImage& image) {
  static uintptr_t remembered_base = 0;
  static uintptr_t remembered_preferred = 0;
  if (remembered_base == image.base && remembered_base != 0) return remembered_preferred;
  uintptr_t preferred = image.base;
  FILE* file = fopen(image.path, "rb");
  if (file != nullptr) {
    uint8_t header[4096];
    const size_t n = fread(header, 1, sizeof header, file);
    fclose(file);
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
  remembered_base = image.base;
  remembered_preferred = preferred;
  return preferred;
}

bool FillImage(HMODULE module, PlatformImage* out) {
  memset(out, 0, sizeof *out);
  const uintptr_t base = reinterpret_cast<uintptr_t>(module);
  const IMAGE_NT_HEADERS* nt = Headers(base);
  if (nt == nullptr) return false;
  if (GetModuleFileNameA(module, out->path, sizeof out->path) == 0) out->path[0] = '\0';
  out->path[sizeof out->path - 1] = '\0';
  const char* slash = strrchr(out->path, '\\');
  snprintf(out->name, sizeof out->name, "%.63s", slash != nullptr ? slash + 1 : out->path);
  out->base = base;
  out->size = nt->OptionalHeader.SizeOfImage;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    uint32_t length = section->Misc.VirtualSize;
    if (section->SizeOfRawData < length) length = section->SizeOfRawData;
    const PlatformRange range = {base + section->VirtualAddress, length};
    const DWORD flags = section->Characteristics;
    if ((flags & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE)) != 0) {
      if (out->code.address == 0) out->code = range;
    } else if ((flags & IMAGE_SCN_CNT_INITIALIZED_DATA) != 0 && (flags & IMAGE_SCN_MEM_WRITE) == 0 &&
               (flags & IMAGE_SCN_MEM_DISCARDABLE) == 0) {
      if (out->rodata.address == 0 || memcmp(section->Name, ".rdata", 6) == 0) out->rodata = range;
    }
  }
  return true;
}

int ListModules(HMODULE* modules) {
  const EnumModules lister = ModuleLister();
  DWORD bytes = 0;
  if (lister == nullptr || !lister(GetCurrentProcess(), modules, kMostModules * sizeof(HMODULE), &bytes)) return 0;
  const int count = static_cast<int>(bytes / sizeof(HMODULE));
  return count < kMostModules ? count : kMostModules;
}

}  // namespace

int SystemListImages(int first, PlatformImage* out, int most) {
  static HMODULE modules[kMostModules];
  const int count = ListModules(modules);
  int n = 0;
  for (int i = first; i < count && n < most; ++i)
    if (FillImage(modules[i], out + n)) ++n;
  return n;
}

int PlatformIsSystemLibrary(const char* path) {
  char folders[2][MAX_PATH];
  const UINT system = GetSystemDirectoryA(folders[0], MAX_PATH);
  const UINT windows = GetWindowsDirectoryA(folders[1], MAX_PATH);
  if (strstr(path, "\\..\\") != nullptr) return 0;
  const UINT lengths[2] = {system < MAX_PATH ? system : 0, windows < MAX_PATH ? windows : 0};
  for (int i = 0; i < 2; ++i) {
    // The folder itself, or the 32-bit system folder beside it, and a "\".
    if (lengths[i] == 0 || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(lengths[i]),
                                          folders[i], static_cast<int>(lengths[i])) != CSTR_EQUAL)
      continue;
    if (path[lengths[i]] == '\\') return 1;
  }
  return 0;
}

int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out) {
  HMODULE module = nullptr;
  if (name != nullptr) {
    module = GetModuleHandleA(name);
  } else if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(address), &module)) {
    module = nullptr;
  }
  return module != nullptr && FillImage(module, out) ? 1 : 0;
}

PlatformRegionState PlatformCheckRegion(uintptr_t address, uint32_t length) {
  if (length == 0 || address + length < address) return kRegionUnmapped;
  const uintptr_t end = address + length;
  for (uintptr_t at = address; at < end;) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0 || info.State != MEM_COMMIT)
      return kRegionUnmapped;
    const DWORD protect = info.Protect;
    if ((protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return kRegionUnreadable;
    if ((protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0)
      return kRegionWritable;
    if ((protect & (PAGE_READONLY | PAGE_EXECUTE_READ | PAGE_EXECUTE)) == 0) return kRegionUnreadable;
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return kRegionReadable;
}

void PlatformReadImage(const PlatformImage& image, uintptr_t address, uint8_t* out, int32_t length) {
  if (length <= 0) return;
  memcpy(out, reinterpret_cast<const void*>(address), static_cast<size_t>(length));
  if (PreferredBase(image) == image.base) return;
  const IMAGE_NT_HEADERS* nt = Headers(image.base);
  if (nt == nullptr) return;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (directory.VirtualAddress == 0 || directory.Size == 0 || directory.VirtualAddress + directory.Size > image.size)
    return;
  const uintptr_t delta = image.base - PreferredBase(image);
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
}
