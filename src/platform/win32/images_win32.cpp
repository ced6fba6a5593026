// Loaded images and memory regions on Windows. The images are the image
// allocations VirtualQuery shows, each named by the file the system mapped
// there; the loader's module list, which a DLL can take itself off, is only
// compared with them. Code is read with the image's relocations undone, so
// that it reads as the file holds it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_images.h"
#include "platform/win32/image_headers.h"

namespace {

const int kMostModules = 1024;

// Looked up at run time: K32EnumProcessModules and K32GetMappedFileNameW
// live in kernel32 from Windows 7 on, so the module loads where they are
// missing.
typedef BOOL(WINAPI* EnumModules)(HANDLE, HMODULE*, DWORD, DWORD*);
typedef DWORD(WINAPI* MappedFileName)(HANDLE, LPVOID, LPWSTR, DWORD);
template <typename F>
F KernelFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}
EnumModules ModuleLister() {
  static const EnumModules lister = KernelFunction<EnumModules>("K32EnumProcessModules");
  return lister;
}
MappedFileName MappedFileNamer() {
  static const MappedFileName namer = KernelFunction<MappedFileName>("K32GetMappedFileNameW");
  return namer;
}

// The loader's list of modules, as last looked at.
struct LoaderList {
  int count = 0;
  HMODULE modules[kMostModules];
} g_loader;
void ListModules(LoaderList* list) {
  const EnumModules lister = ModuleLister();
  DWORD bytes = 0;
  list->count = 0;
  if (lister == nullptr || !lister(GetCurrentProcess(), list->modules, sizeof list->modules, &bytes)) return;
  const int count = static_cast<int>(bytes / sizeof(HMODULE));
  list->count = count < kMostModules ? count : kMostModules;
}
bool Listed(const LoaderList& list, uintptr_t base) {
  for (int i = 0; i < list.count; ++i)
    if (reinterpret_cast<uintptr_t>(list.modules[i]) == base) return true;
  return false;
}

// The start of the image allocation at or after address, or 0 past the last.
uintptr_t NextImage(uintptr_t address, uintptr_t* after) {
  MEMORY_BASIC_INFORMATION info;
  while (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == sizeof info) {
    const uintptr_t region = reinterpret_cast<uintptr_t>(info.BaseAddress);
    const uintptr_t next = region + info.RegionSize;
    if (next <= address) break;
    if (info.Type == MEM_IMAGE && info.AllocationBase == info.BaseAddress && info.State == MEM_COMMIT &&
        HeadersAt(region) != nullptr) {
      *after = next;
      return region;
    }
    address = next;
  }
  return 0;
}

}  // namespace

bool MappedFilePath(uintptr_t base, wchar_t* path, int size) {
  path[0] = L'\0';
  const MappedFileName namer = MappedFileNamer();
  wchar_t device[MAX_PATH + 64];
  if (namer == nullptr || namer(GetCurrentProcess(), reinterpret_cast<LPVOID>(base), device, MAX_PATH + 63) == 0)
    return false;
  device[MAX_PATH + 63] = L'\0';
  // "\Device\HarddiskVolume1\..." as a drive's path.
  wchar_t drive[3] = L"A:";
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    drive[0] = letter;
    wchar_t target[MAX_PATH];
    if (QueryDosDeviceW(drive, target, MAX_PATH) == 0) continue;
    const size_t length = wcslen(target);
    if (length == 0 || wcsncmp(device, target, length) != 0 || device[length] != L'\\') continue;
    if (static_cast<int>(2 + wcslen(device + length)) >= size) return false;
    wcscpy(path, drive);
    wcscat(path, device + length);
    return true;
  }
  // "\??\C:\...", as Wine gives it: a drive's path behind the prefix.
  const wchar_t* drive_path = wcsncmp(device, L"\\??\\", 4) == 0 ? device + 4 : device;
  if (drive_path[0] != L'\0' && drive_path[1] == L':' && drive_path[2] == L'\\' &&
      static_cast<int>(wcslen(drive_path)) < size) {
    wcscpy(path, drive_path);
    return true;
  }
  return false;
}

namespace {

// Fills out from the image's headers at base. Its path and name are those
// of the file mapped there; an image whose file the system cannot name gets
// its name from the loader, and no path.
bool FillImage(uintptr_t base, int lists, PlatformImage* out) {
  memset(out, 0, sizeof *out);
  const IMAGE_NT_HEADERS* nt = HeadersAt(base);
  if (nt == nullptr) return false;
  wchar_t path[MAX_PATH];
  if (MappedFilePath(base, path, MAX_PATH) &&
      WideCharToMultiByte(CP_ACP, 0, path, -1, out->path, sizeof out->path, nullptr, nullptr) == 0)
    out->path[0] = '\0';
  out->path[sizeof out->path - 1] = '\0';
  char loader_name[MAX_PATH] = "";
  if (out->path[0] == '\0' &&
      GetModuleFileNameA(reinterpret_cast<HMODULE>(base), loader_name, sizeof loader_name) == 0)
    loader_name[0] = '\0';
  const char* full = out->path[0] != '\0' ? out->path : loader_name;
  const char* slash = strrchr(full, '\\');
  snprintf(out->name, sizeof out->name, "%.63s", slash != nullptr ? slash + 1 : full);
  if (out->name[0] == '\0') snprintf(out->name, sizeof out->name, "?");
  out->base = base;
  out->bias = base;
  out->lists = lists;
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

// A module only the loader lists: named by the loader, with no region.
void FillLoaderOnly(HMODULE module, PlatformImage* out) {
  memset(out, 0, sizeof *out);
  char full[MAX_PATH] = "";
  if (GetModuleFileNameA(module, full, sizeof full) == 0) full[0] = '\0';
  full[sizeof full - 1] = '\0';
  const char* slash = strrchr(full, '\\');
  snprintf(out->name, sizeof out->name, "%.63s", slash != nullptr ? slash + 1 : full);
  if (out->name[0] == '\0') snprintf(out->name, sizeof out->name, "?");
  out->base = out->bias = reinterpret_cast<uintptr_t>(module);
  out->lists = kListedByLoaderOnly;
}

bool SameName(const char* a, const char* b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Walks the memory's images in address order, then the modules only the
// loader lists; calls keep for each until it gives false.
int g_looks = 0;

template <typename Keep>
void WalkImages(Keep keep) {
  ++g_looks;
  LoaderList& loader = g_loader;
  ListModules(&loader);
  static uintptr_t seen[kMostModules];
  int seen_count = 0;
  uintptr_t address = 0, after = 0;
  for (uintptr_t base; (base = NextImage(address, &after)) != 0; address = after) {
    if (seen_count < kMostModules) seen[seen_count++] = base;
    PlatformImage image;
    if (FillImage(base, Listed(loader, base) ? kListedByBoth : kListedInMemoryOnly, &image) && !keep(image)) return;
  }
  for (int i = 0; i < loader.count; ++i) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(loader.modules[i]);
    bool mapped = false;
    for (int k = 0; k < seen_count && !mapped; ++k) mapped = seen[k] == base;
    if (mapped) continue;
    PlatformImage image;
    FillLoaderOnly(loader.modules[i], &image);
    if (!keep(image)) return;
  }
}

}  // namespace

int SystemListImages(int first, PlatformImage* out, int most) {
  int position = 0, n = 0;
  WalkImages([&](const PlatformImage& image) {
    if (position++ >= first) out[n++] = image;
    return n < most;
  });
  return n;
}

int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out) {
  if (name == nullptr) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info ||
        info.Type != MEM_IMAGE)
      return 0;
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.AllocationBase);
    if (HeadersAt(base) == nullptr) return 0;
    ListModules(&g_loader);
    const int lists = Listed(g_loader, base) ? kListedByBoth : kListedInMemoryOnly;
    return FillImage(base, lists, out) ? 1 : 0;
  }
  int found = 0;
  WalkImages([&](const PlatformImage& image) {
    if (SameName(image.name, name)) {
      *out = image;
      found = 1;
    }
    return found == 0;
  });
  return found;
}

PlatformRegionState SystemCheckImageRange(const PlatformImage& image, uintptr_t address, uint32_t length) {
  // Still an image allocation starting at its base, with headers that give
  // it the size it had.
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<const void*>(image.base), &info, sizeof info) != sizeof info ||
      info.Type != MEM_IMAGE || info.State != MEM_COMMIT || reinterpret_cast<uintptr_t>(info.AllocationBase) != image.base)
    return kRegionUnmapped;
  const IMAGE_NT_HEADERS* nt = HeadersAt(image.base);
  if (nt == nullptr || nt->OptionalHeader.SizeOfImage != image.size) return kRegionUnmapped;
  return PlatformCheckRegion(address, length);
}

void PlatformForgetImageLook() {}

int PlatformImageLooks() { return g_looks; }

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
