// The game's files as the checks read them on POSIX: through the module's
// own system calls, never the C library's open and read.
#include <errno.h>
#include <fcntl.h>

#include "platform/platform.h"
#include "platform/posix/direct_calls.h"
#include "platform/posix/map_path.h"

namespace {

bool SameFile(const direct::FileFacts& facts, const PlatformFileIdentity& expected) {
  return facts.regular && facts.size == expected.size && facts.modified == expected.modified &&
         facts.device == expected.volume && facts.inode == expected.index;
}

}  // namespace

int PlatformIdentifyFile(const char* path, PlatformFileIdentity* out) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  direct::FileFacts facts;
  if (!direct::Facts(mapped, &facts) || !facts.regular) return 0;
  *out = {facts.size, facts.modified, facts.device, facts.inode};
  return 1;
}

PlatformFileRead PlatformReadFileAt(const char* path, const PlatformFileIdentity& expected, int64_t offset,
                                    uint8_t* out, int32_t length) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  // Opened without waiting: a pipe put in the file's place never holds the
  // game up; the identity then tells it is no longer the file.
  const long file = direct::OpenRead(mapped, O_NONBLOCK | O_NOCTTY);
  if (file < 0) return file == -ENOENT || file == -ENOTDIR ? kFileReadChanged : kFileReadFailed;
  const int descriptor = static_cast<int>(file);
  direct::FileFacts facts;
  PlatformFileRead result = kFileReadChanged;
  if (direct::FactsOf(descriptor, &facts) && SameFile(facts, expected)) {
    int32_t done = 0;
    while (done < length) {
      const long n = direct::ReadAt(descriptor, out + done, static_cast<size_t>(length - done), offset + done);
      if (n <= 0) break;
      done += static_cast<int32_t>(n);
    }
    result = done == length ? kFileReadDone : kFileReadFailed;
  }
  direct::Close(descriptor);
  return result;
}
