// A loaded image's headers and file on Windows, shared by the image list,
// the relocation undo and the import check.
#pragma once

#include <windows.h>

#include <cstdint>

// The NT headers of the image mapped at base, when its first page is
// committed and readable and holds them; nullptr otherwise.
const IMAGE_NT_HEADERS* HeadersAt(uintptr_t base);
// The drive path of the file the system mapped at base (size characters).
bool MappedFilePath(uintptr_t base, wchar_t* path, int size);
