// The module's calls into other libraries on Windows: each entry of its
// import table, with the address it should hold, found by walking the named
// DLL's export table (and its forwarders) from the process's own loader
// data, never through a function the module imports, which the table being
// checked could have redirected.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_images.h"
#include "platform/win32/image_headers.h"

namespace {

bool Inside(uintptr_t base, uint32_t size, uintptr_t rva, uintptr_t length) {
  return rva <= size && length <= size - rva && base + rva >= base;
}

// The process's environment block, through the thread's own block. (GCC
// takes the segment read for an array of no elements.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
const PEB* ProcessBlock() { return NtCurrentTeb()->ProcessEnvironmentBlock; }
#pragma GCC diagnostic pop

// The loaded module whose file's base name is name ("KERNEL32.dll"), from the
// loader's data in the process's own environment block.
uintptr_t LoadedModule(const char* name, uint32_t* size) {
  const PEB* peb = ProcessBlock();
  if (peb == nullptr || peb->Ldr == nullptr) return 0;
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  int steps = 0;
  for (const LIST_ENTRY* link = head->Flink; link != nullptr && link != head && steps < 4096; link = link->Flink, ++steps) {
    const auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
    const UNICODE_STRING& full = entry->FullDllName;
    if (full.Buffer == nullptr) continue;
    const int characters = full.Length / 2;
    int start = characters;
    while (start > 0 && full.Buffer[start - 1] != L'\\' && full.Buffer[start - 1] != L'/') --start;
    // Compared letter by letter, ignoring ASCII case; the names are ASCII.
    int i = 0;
    for (; name[i] != '\0' && start + i < characters; ++i) {
      wchar_t a = full.Buffer[start + i];
      char b = name[i];
      if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      if (a != static_cast<wchar_t>(static_cast<unsigned char>(b))) break;
    }
    if (name[i] != '\0' || start + i != characters) continue;
    const uintptr_t base = reinterpret_cast<uintptr_t>(entry->DllBase);
    const IMAGE_NT_HEADERS* nt = HeadersAt(base);
    if (nt == nullptr) return 0;
    *size = nt->OptionalHeader.SizeOfImage;
    return base;
  }
  return 0;
}

// What an export resolves to.
enum Resolved { kFound, kNotFound, kElsewhere };

// The address module's export function (or ordinal, when function is none)
// resolves to, following forwarders ("NTDLL.RtlAllocateHeap"). kElsewhere:
// a forwarder to a module not loaded under that name (an API set).
Resolved ResolveExport(const char* module, const char* function, uint32_t ordinal, int depth, uintptr_t* out) {
  char file[80];
  snprintf(file, sizeof file, strchr(module, '.') != nullptr ? "%s" : "%s.dll", module);
  uint32_t size = 0;
  const uintptr_t base = LoadedModule(file, &size);
  if (base == 0) return depth > 0 ? kElsewhere : kNotFound;
  const IMAGE_NT_HEADERS* nt = HeadersAt(base);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || !Inside(base, size, directory.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)))
    return kNotFound;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const uint32_t functions = exports->NumberOfFunctions, names = exports->NumberOfNames;
  if (!Inside(base, size, exports->AddressOfFunctions, functions * 4ull) ||
      !Inside(base, size, exports->AddressOfNames, names * 4ull) ||
      !Inside(base, size, exports->AddressOfNameOrdinals, names * 2ull))
    return kNotFound;
  const auto* addresses = reinterpret_cast<const uint32_t*>(base + exports->AddressOfFunctions);
  const auto* name_rvas = reinterpret_cast<const uint32_t*>(base + exports->AddressOfNames);
  const auto* name_ordinals = reinterpret_cast<const uint16_t*>(base + exports->AddressOfNameOrdinals);
  uint32_t index = UINT32_MAX;
  if (function == nullptr) {
    index = ordinal - exports->Base;
  } else {
    for (uint32_t i = 0; i < names && index == UINT32_MAX; ++i) {
      const uint32_t rva = name_rvas[i];
      if (!Inside(base, size, rva, 1)) continue;
      const char* name = reinterpret_cast<const char*>(base + rva);
      if (strncmp(name, function, size - rva) == 0) index = name_ordinals[i];
    }
  }
  if (index >= functions) return kNotFound;
  const uint32_t rva = addresses[index];
  if (rva >= directory.VirtualAddress && rva - directory.VirtualAddress < directory.Size) {
    // A forwarder: "MODULE.function" or "MODULE.#ordinal".
    if (depth >= 4 || !Inside(base, size, rva, 1)) return kNotFound;
    char forward[160];
    snprintf(forward, sizeof forward, "%.*s", static_cast<int>(sizeof forward - 1),
             reinterpret_cast<const char*>(base + rva));
    char* dot = strrchr(forward, '.');
    if (dot == nullptr) return kNotFound;
    *dot = '\0';
    if (dot[1] == '#') return ResolveExport(forward, nullptr, static_cast<uint32_t>(atoi(dot + 2)), depth + 1, out);
    return ResolveExport(forward, dot + 1, 0, depth + 1, out);
  }
  *out = base + rva;
  return kFound;
}

}  // namespace

int PlatformListCalls(int first, PlatformCall* out, int most) {
  PlatformImage own;
  if (first < 0 || most <= 0 || !SystemFindImage(nullptr, reinterpret_cast<uintptr_t>(&PlatformListCalls), &own))
    return 0;
  const uintptr_t base = own.base;
  const IMAGE_NT_HEADERS* nt = HeadersAt(base);
  if (nt == nullptr) return 0;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int position = 0, n = 0;
  for (uint32_t at = directory.VirtualAddress; directory.VirtualAddress != 0 && n < most &&
                                               Inside(base, own.size, at, sizeof(IMAGE_IMPORT_DESCRIPTOR));
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + at);
    if (descriptor->Name == 0 || !Inside(base, own.size, descriptor->Name, 1)) break;
    const char* library = reinterpret_cast<const char*>(base + descriptor->Name);
    const uint32_t names = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
    for (uint32_t k = 0; n < most; ++k) {
      const uint32_t name_at = names + k * sizeof(IMAGE_THUNK_DATA);
      const uint32_t slot_at = descriptor->FirstThunk + k * sizeof(IMAGE_THUNK_DATA);
      if (!Inside(base, own.size, name_at, sizeof(IMAGE_THUNK_DATA)) ||
          !Inside(base, own.size, slot_at, sizeof(IMAGE_THUNK_DATA)))
        break;
      const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + name_at);
      if (name->u1.AddressOfData == 0) break;
      if (position++ < first) continue;
      PlatformCall& call = out[n++];
      snprintf(call.library, sizeof call.library, "%s", library);
      const char* function = nullptr;
      uint32_t ordinal = 0;
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) {
        ordinal = static_cast<uint32_t>(IMAGE_ORDINAL(name->u1.Ordinal));
        snprintf(call.function, sizeof call.function, "#%u", ordinal);
      } else if (Inside(base, own.size, static_cast<uintptr_t>(name->u1.AddressOfData) + 2, 1)) {
        function = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData)->Name;
        snprintf(call.function, sizeof call.function, "%s", function);
      } else {
        snprintf(call.function, sizeof call.function, "?");
      }
      const uintptr_t slot = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + slot_at)->u1.Function;
      PlatformImage reached;
      const bool known = SystemFindImage(nullptr, slot, &reached) != 0;
      snprintf(call.reached, sizeof call.reached, "%s", known ? reached.name : "");
      uintptr_t expected = 0;
      const Resolved resolved = call.function[0] == '?' ? kNotFound
                                                        : ResolveExport(library, function, ordinal, 0, &expected);
      // A forwarder into an API set names no loaded module: any system
      // library will do there.
      call.expected = resolved == kFound ? slot == expected
                                         : resolved == kElsewhere && known && PlatformIsSystemLibrary(reached.path);
    }
  }
  return n;
}
