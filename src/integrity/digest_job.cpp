#include "integrity/digest_job.h"

#include <climits>
#include <cstring>

#include "channel/checks_wire.h"
#include "services/host_services.h"
#include "util/path_check.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// An absolute folder path as the host gives it: "/..." or "\..." or "X:\...".
bool IsAbsoluteFolder(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  const char c = path[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

const char* StartFile(HostInterface* host, const CheckJob& job, RunningCheck* running) {
  if (!IsSafeHomeName(job.target)) return kBadPath;
  bool any_folder = false;
  for (int n = 0; n < kMostFolders; ++n) {
    char folder[TG_QUERY_BUFFER_SIZE];
    if (!GameFolder(host, n, folder)) continue;
    any_folder = true;
    const size_t length = strlen(folder);
    const char* separator = folder[length - 1] == '/' || folder[length - 1] == '\\' ? "" : "\\";
    FormatText(running->path, sizeof running->path, "%s%s%s", folder, separator, job.target);
    PlatformFileStamp stamp;
    if (!PlatformGetFileStamp(running->path, &stamp)) continue;
    FILE* file = PlatformOpenFile(running->path, "rb");
    if (file == nullptr) continue;
    fclose(file);
    running->folder = n;
    running->stamp = stamp;
    const int64_t size = stamp.size;
    if (job.ranged) {
      if (job.length == 0 || job.offset > size || job.length > size - job.offset) return kBadRange;
      if (static_cast<int64_t>(job.offset) + job.length > INT32_MAX || job.length > kMostDigestBytes) return kTooBig;
      running->start = job.offset;
      running->total = job.length;
    } else {
      if (size > kMostDigestBytes) return kTooBig;
      running->start = 0;
      running->total = static_cast<uint32_t>(size);
    }
    return nullptr;
  }
  return any_folder ? kNoFile : kNoFolders;
}

const char* RegionRefusal(PlatformRegionState state) {
  switch (state) {
    case kRegionReadable:
      return nullptr;
    case kRegionWritable:
      return kWritable;
    case kRegionUnreadable:
      return kUnreadable;
    case kRegionUnmapped:
      break;
  }
  return kUnmapped;
}

// The image the job names: the module's own by the address of this code,
// any other by its name.
bool FindJobImage(const CheckJob& job, PlatformImage* image) {
  if (job.kind == CheckKind::kOwn) return PlatformFindImage(nullptr, reinterpret_cast<uintptr_t>(&StartDigest), image);
  return PlatformFindImage(job.target, 0, image);
}

const char* StartImage(const CheckJob& job, RunningCheck* running) {
  PlatformImage& image = running->image;
  if (!FindJobImage(job, &image)) return kNoImage;
  PlatformRange range = {0, 0};
  if (job.kind == CheckKind::kOwn || job.region == ImageRegion::kCode) {
    range = image.code;
  } else if (job.region == ImageRegion::kReadOnlyData) {
    range = image.rodata;
  } else {
    if (job.length == 0 || job.offset >= image.size || job.length > image.size - job.offset) return kBadRange;
    range = {image.base + job.offset, job.length};
  }
  return BeginRegion(running, range);
}

const char* FileSlice(RunningCheck* running, int32_t n) {
  PlatformFileStamp stamp;
  if (!PlatformGetFileStamp(running->path, &stamp) || stamp.size != running->stamp.size ||
      stamp.modified != running->stamp.modified)
    return kChanged;
  FILE* file = PlatformOpenFile(running->path, "rb");
  if (file == nullptr) return kChanged;
  // Offsets past 2 GiB are refused at the start, so fseek's long holds them.
  const bool read = fseek(file, static_cast<long>(running->start + running->done), SEEK_SET) == 0 &&
                    fread(running->buffer, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
  fclose(file);
  return read ? nullptr : kUnreadable;
}

const char* ImageSlice(RunningCheck* running, int32_t n) {
  // The image is still there: the same one at the same place.
  PlatformImage now;
  if (!PlatformFindImage(nullptr, running->image.base, &now) || now.base != running->image.base ||
      now.size != running->image.size || strcmp(now.name, running->image.name) != 0)
    return kChanged;
  const uintptr_t at = running->start + running->done;
  const char* refusal = RegionRefusal(PlatformCheckRegion(at, static_cast<uint32_t>(n)));
  if (refusal != nullptr) return refusal == kUnmapped ? kChanged : refusal;
  PlatformReadImage(running->image, at, running->buffer, n);
  return nullptr;
}

}  // namespace

// Game folder n from the host's resource list: an absolute path that
// exists, or false.
bool GameFolder(HostInterface* host, int n, char* folder) {
  char asked[TG_QUERY_BUFFER_SIZE];
  FormatText(asked, sizeof asked, kFolderQuery, n);
  CopyBounded(folder, asked, TG_QUERY_BUFFER_SIZE - 1);
  QueryHost(host, TG_QUERY_RESOURCE, folder);
  PlatformFileStamp stamp;
  return folder[0] != '\0' && strcmp(folder, asked) != 0 && IsAbsoluteFolder(folder) && !HasControlBytes(folder) &&
         PlatformGetFileStamp(folder, &stamp);
}

const char* BeginRegion(RunningCheck* running, PlatformRange range) {
  running->done = 0;
  running->total = 0;
  running->md5.Start(running->job.seed);
  if (range.address == 0 || range.length == 0) return kNoRegion;
  if (range.length > kMostDigestBytes) return kTooBig;
  const char* refusal = RegionRefusal(PlatformCheckRegion(range.address, range.length));
  if (refusal != nullptr) return refusal;
  running->start = range.address;
  running->total = range.length;
  return nullptr;
}

const char* StartDigest(HostInterface* host, const CheckJob& job, RunningCheck* running) {
  running->job = job;
  running->done = 0;
  running->total = 0;
  running->path[0] = '\0';
  running->md5.Start(job.seed);
  return job.kind == CheckKind::kFile ? StartFile(host, job, running) : StartImage(job, running);
}

const char* DigestSlice(RunningCheck* running) {
  const uint32_t left = running->total - running->done;
  const int32_t n = left < static_cast<uint32_t>(kSliceBytes) ? static_cast<int32_t>(left) : kSliceBytes;
  if (n > 0) {
    const char* refusal = running->job.kind == CheckKind::kFile ? FileSlice(running, n) : ImageSlice(running, n);
    if (refusal != nullptr) return refusal;
    running->md5.Update(running->buffer, n);
    running->done += static_cast<uint32_t>(n);
  }
  if (running->done == running->total) running->md5.Finish();
  return nullptr;
}

}  // namespace integrity
