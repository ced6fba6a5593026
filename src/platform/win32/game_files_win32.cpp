// The game's files as the checks read them on Windows: the file's own
// handle, with its volume and index telling one file from another.
#include <windows.h>

#include "platform/platform.h"

namespace {

HANDLE OpenForReading(const char* path) {
  // Sharing read, write and delete lets the file be opened while another program holds it open,
  // even for writing.
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The identity of an open file, when it is a regular file on a disk.
bool Identify(HANDLE file, PlatformFileIdentity* out) {
  BY_HANDLE_FILE_INFORMATION facts;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &facts) ||
      (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // The high and low halves are joined into 64-bit values; modified is the raw FILETIME count of
  // 100-nanosecond ticks.
  out->size = static_cast<int64_t>(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow;
  out->modified = static_cast<int64_t>(facts.ftLastWriteTime.dwHighDateTime) << 32 | facts.ftLastWriteTime.dwLowDateTime;
  out->volume = facts.dwVolumeSerialNumber;
  // The volume serial number plus the file index names one file on that volume, so a file replaced
  // under the same path shows a different identity.
  out->index = static_cast<uint64_t>(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow;
  return true;
}

}  // namespace

int PlatformIdentifyFile(const char* path, PlatformFileIdentity* out) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const bool known = Identify(file, out);
  CloseHandle(file);
  return known ? 1 : 0;
}

PlatformFileRead PlatformReadFileAt(const char* path, const PlatformFileIdentity& expected, int64_t offset,
                                    uint8_t* out, int32_t length) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file gone from its path counts as changed; any other open error is a plain failure.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kFileReadChanged : kFileReadFailed;
  }
  PlatformFileIdentity now;
  PlatformFileRead result = kFileReadChanged;
  if (Identify(file, &now) && now.size == expected.size && now.modified == expected.modified &&
      now.volume == expected.volume && now.index == expected.index) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    int32_t done = 0;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
      while (done < length) {
        DWORD n = 0;
        // ReadFile giving 0 bytes means end of file, so a read running past the end leaves done
        // short and the result is kFileReadFailed.
        if (!ReadFile(file, out + done, static_cast<DWORD>(length - done), &n, nullptr) || n == 0) break;
        done += static_cast<int32_t>(n);
      }
    }
    // A failed seek leaves done at 0, which counts as done only when length is 0.
    result = done == length ? kFileReadDone : kFileReadFailed;
  }
  CloseHandle(file);
  return result;
}
