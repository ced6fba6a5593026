/*
 * Digests a file range or an image region a slice at a time, and defines the file, image and own
 * check rows. The read functions check a request's form into CheckJob. The start functions find
 * the target and set the DigestRun's start and total: a file through GameFolder and
 * PlatformIdentifyFile, an image through PlatformFindImage and then BeginRegion. StepDigest then
 * calls DigestStep once per slice through the running check's buffer, and sends the answer when
 * done reaches total. Before each read, DigestStep checks again that the file keeps its identity
 * or the image range is still mapped and readable, and it finishes the seeded MD5 on the last
 * slice.
 */
#include "integrity/digest_job.h"

#include <climits>
#include <cstring>

#include "channel/checks_wire.h"
#include "channel/server_channel.h"
#include "integrity/answer.h"
#include "integrity/check_row.h"
#include "services/host_services.h"
#include "util/path_check.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// Readable gives nullptr; unmapped, or any value outside the listed states, gives kUnmapped.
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

// The identity taken at start goes with each read, so a file replaced between slices reads as
// kChanged; a failed read, or any unlisted result, gives kUnreadable.
const char* FileStep(DigestRun* digest, uint8_t* buffer, int32_t n) {
  switch (PlatformReadFileAt(digest->path, digest->identity, static_cast<int64_t>(digest->start + digest->done),
                             buffer, n)) {
    case kFileReadDone:
      return nullptr;
    case kFileReadChanged:
      return kChanged;
    case kFileReadFailed:
      break;
  }
  return kUnreadable;
}

const char* ImageStep(DigestRun* digest, uint8_t* buffer, int32_t n) {
  // The image is still there (the same one at the same place), and so are
  // the pages about to be read.
  const uintptr_t at = digest->start + digest->done;
  const char* refusal = RegionRefusal(PlatformCheckImageRange(digest->image, at, static_cast<uint32_t>(n)));
  // Here an unmapped range means the image went away after the start, so it is reported as
  // kChanged; BeginRegion passes kUnmapped on as it is.
  if (refusal != nullptr) return refusal == kUnmapped ? kChanged : refusal;
  return PlatformReadImage(digest->image, at, buffer, n) ? nullptr : kNoBase;
}

// ---- the rows: file, image, own ------------------------------------------

// "<path> [<offset> <length>]"
const char* ReadFileFields(const ArgList& words, int first, CheckJob* job) {
  const int count = words.Count() - first;
  // One field asks for the whole file, three add an offset and a length: "a.cfg 16 64" gives
  // ranged with offset 16 and length 64.
  if (count != 1 && count != 3) return kBadRequest;
  job->ranged = count == 3;
  if (job->ranged && (!ReadCount(words.Word(first + 1), &job->offset) || !ReadCount(words.Word(first + 2), &job->length)))
    return kBadRequest;
  // The path must be non-empty and leave room for its NUL in target, so 255 bytes is the longest
  // accepted.
  if (words.Length(first) == 0 || words.Length(first) >= static_cast<int>(sizeof job->target)) return kBadRequest;
  CopyBounded(job->target, words.Word(first), static_cast<int>(sizeof job->target) - 1);
  return nullptr;
}

// "<name> code|rodata|<offset> <length>"
const char* ReadImageFields(const ArgList& words, int first, CheckJob* job) {
  const int count = words.Count() - first;
  const char* region = words.Word(first + 1);
  if (count == 2 && strcmp(region, "code") == 0) {
    job->region = ImageRegion::kCode;
  } else if (count == 2 && strcmp(region, "rodata") == 0) {
    job->region = ImageRegion::kReadOnlyData;
  } else if (count == 3 && ReadCount(region, &job->offset) && ReadCount(words.Word(first + 2), &job->length)) {
    job->region = ImageRegion::kRange;
  } else {
    return kBadRequest;
  }
  if (words.Length(first) == 0 || words.Length(first) >= static_cast<int>(sizeof job->target)) return kBadRequest;
  CopyBounded(job->target, words.Word(first), static_cast<int>(sizeof job->target) - 1);
  return nullptr;
}

const char* StartFile(HostInterface* host, RunningCheck* running) {
  const CheckJob& job = running->job;
  DigestRun* digest = &running->digest;
  // Done and total are cleared before any refusal, so a refused start leaves nothing to digest.
  digest->done = digest->total = 0;
  digest->md5.Start(job.seed);
  if (!IsSafeHomeName(job.target)) return kBadPath;
  bool any_folder = false;
  for (int n = 0; n < kMostFolders; ++n) {
    char folder[TG_QUERY_BUFFER_SIZE];
    if (!GameFolder(host, n, folder)) continue;
    any_folder = true;
    const size_t length = strlen(folder);
    // GameFolder gives only non-empty folders, so length - 1 is in range; "C:\game" and "a.cfg"
    // make "C:\game\a.cfg", while a folder already ending in a slash gets no separator.
    const char* separator = folder[length - 1] == '/' || folder[length - 1] == '\\' ? "" : "\\";
    FormatText(digest->path, sizeof digest->path, "%s%s%s", folder, separator, job.target);
    // The first folder that holds the file, as the game searches them; a
    // folder or a device of that name is no file.
    if (!PlatformIdentifyFile(digest->path, &digest->identity)) continue;
    digest->folder = n;
    const int64_t size = digest->identity.size;
    if (job.ranged) {
      // Written as size - offset so the sum cannot overflow: with size 100, offset 90 and length
      // 20, 20 > 10 gives kBadRange; an offset equal to the size leaves no room for any length.
      if (job.length == 0 || job.offset > size || job.length > size - job.offset) return kBadRange;
      if (job.length > kMostDigestBytes) return kTooBig;
      digest->start = job.offset;
      digest->total = job.length;
    } else {
      // An empty file gives total 0, and its first step finishes the digest with no read.
      if (size > kMostDigestBytes) return kTooBig;
      digest->start = 0;
      digest->total = static_cast<uint32_t>(size);
    }
    return nullptr;
  }
  // kNoFile when at least one folder exists but none holds the file, kNoFolders when the host
  // named none.
  return any_folder ? kNoFile : kNoFolders;
}

// The region of image the job names.
const char* StartImageRegion(const CheckJob& job, DigestRun* digest) {
  const PlatformImage& image = digest->image;
  PlatformRange range = {0, 0};
  if (job.region == ImageRegion::kCode) {
    range = image.code;
  } else if (job.region == ImageRegion::kReadOnlyData) {
    range = image.rodata;
  } else {
    // The offset is taken from the image's base: with size 0x1000, offset 0xF00 and length 0x200,
    // 0x200 > 0x100 gives kBadRange; the code and rodata ranges are tested for zero by
    // BeginRegion.
    if (job.length == 0 || job.offset >= image.size || job.length > image.size - job.offset) return kBadRange;
    range = {image.base + job.offset, job.length};
  }
  return BeginRegion(digest, job.seed, range);
}

const char* StartImage(HostInterface*, RunningCheck* running) {
  if (!PlatformFindImage(running->job.target, 0, &running->digest.image)) return kNoImage;
  return StartImageRegion(running->job, &running->digest);
}

// The module's own image, found by the address of this code: its code holds
// both exports' first bytes.
const char* StartOwn(HostInterface*, RunningCheck* running) {
  if (!PlatformFindImage(nullptr, reinterpret_cast<uintptr_t>(&StartOwn), &running->digest.image)) return kNoImage;
  // Whatever region the request held, the own check always digests the code region.
  running->job.region = ImageRegion::kCode;
  return StartImageRegion(running->job, &running->digest);
}

StepResult StepDigest(HostInterface* host, RunningCheck* running, uint32_t now) {
  DigestRun& digest = running->digest;
  const CheckJob& job = running->job;
  const char* refusal = DigestStep(&digest, job.row == &kFileCheck, running->buffer);
  if (refusal != nullptr) return StepResult::Refuse(refusal);
  // DigestStep has already finished the digest on the slice that made done equal total.
  if (digest.done < digest.total) return StepResult::More();
  SeededMd5 md5 = digest.md5;
  const unsigned long total = digest.total;
  if (job.row == &kFileCheck) {
    // The file answer carries the folder index, the own answer the image's name, and the image
    // answer only the byte count and digest.
    SendAnswer(host, Answer(job.id, kVerbFile, "%s %d %lu %s", kDigest, digest.folder, total, md5.Hex()), now);
  } else if (job.row == &kOwnCheck) {
    SendAnswer(host, Answer(job.id, kVerbOwn, "%s %s %lu %s", kDigest, digest.image.name, total, md5.Hex()), now);
  } else {
    SendAnswer(host, Answer(job.id, kVerbImage, "%s %lu %s", kDigest, total, md5.Hex()), now);
  }
  return StepResult::Over();
}

}  // namespace

bool IsAbsolutePath(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  const char c = path[0];
  // "c:/x" and "\x" count as absolute, "c:x" and "x" do not; an empty path stops at its first byte
  // through the short-circuit.
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// All three rows are seeded and share StepDigest; none holds anything to give back, so none has an
// end.
const CheckRow kFileCheck = {kVerbFile, true, ReadFileFields, StartFile, StepDigest, nullptr};
const CheckRow kImageCheck = {kVerbImage, true, ReadImageFields, StartImage, StepDigest, nullptr};
const CheckRow kOwnCheck = {kVerbOwn, true, ReadNoFields, StartOwn, StepDigest, nullptr};

// Game folder n from the host's resource list: an absolute path that
// exists, or false.
bool GameFolder(HostInterface* host, int n, char* folder) {
  char asked[TG_QUERY_BUFFER_SIZE];
  FormatText(asked, sizeof asked, kFolderQuery, n);
  // The query text goes in folder, and the host overwrites it with its answer; an answer that is
  // empty or still equals the query means the host has no such folder.
  CopyBounded(folder, asked, TG_QUERY_BUFFER_SIZE - 1);
  QueryHost(host, TG_QUERY_RESOURCE, folder);
  PlatformFileStamp stamp;
  return folder[0] != '\0' && strcmp(folder, asked) != 0 && IsAbsolutePath(folder) && !HasControlBytes(folder) &&
         PlatformGetFileStamp(folder, &stamp);
}

// The digest is reset and restarted with the seed before any refusal, so a refused range leaves
// total 0.
const char* BeginRegion(DigestRun* digest, uint32_t seed, PlatformRange range) {
  digest->done = 0;
  digest->total = 0;
  digest->md5.Start(seed);
  // A zero address or length means the image has no such region.
  if (range.address == 0 || range.length == 0) return kNoRegion;
  if (range.length > kMostDigestBytes) return kTooBig;
  const char* refusal = RegionRefusal(PlatformCheckImageRange(digest->image, range.address, range.length));
  if (refusal != nullptr) return refusal;
  digest->start = range.address;
  digest->total = range.length;
  return nullptr;
}

const char* DigestStep(DigestRun* digest, bool file, uint8_t* buffer) {
  const uint32_t left = digest->total - digest->done;
  const int32_t most = file ? kFileStepBytes : kStepBytes;
  // n is the smaller of what is left and the step size, so done never passes total and left cannot
  // wrap.
  const int32_t n = left < static_cast<uint32_t>(most) ? static_cast<int32_t>(left) : most;
  if (n > 0) {
    const char* refusal = file ? FileStep(digest, buffer, n) : ImageStep(digest, buffer, n);
    if (refusal != nullptr) return refusal;
    digest->md5.Update(buffer, n);
    digest->done += static_cast<uint32_t>(n);
  }
  // Reached on the slice that brings done to total, or on the first slice of an empty digest;
  // StepDigest ends the check then.
  if (digest->done == digest->total) digest->md5.Finish();
  return nullptr;
}

}  // namespace integrity
