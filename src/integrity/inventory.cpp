#include "integrity/inventory.h"

#include <cstring>

#include "channel/checks_wire.h"
#include "channel/server_channel.h"
#include "integrity/answer.h"
#include "integrity/digest_job.h"
#include "util/allocator.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// Where the image's file lives, as a class.
const char* ClassOf(const RunningCheck& running, const char* path) {
  for (const char* folder : running.folders) {
    const int length = static_cast<int>(strlen(folder));
    if (length > 0 && SameLettersN(path, folder, length) &&
        (path[length] == '/' || path[length] == '\\' || folder[length - 1] == '/' || folder[length - 1] == '\\'))
      return kClassGame;
  }
  return PlatformIsSystemLibrary(path) ? kClassSystem : kClassOther;
}

void SendPart(HostInterface* host, RunningCheck* running, uint32_t now) {
  if (running->part_entries == 0) return;
  const Answer answer(running->job.id, kVerbInventory, "%s%s", kPart, running->part);
  SendPayload(host, answer.bytes, answer.length, now);
  running->part[0] = '\0';
  running->part_entries = 0;
}

// Adds the image's entry with its digest or the reason there is none.
void AddEntry(HostInterface* host, RunningCheck* running, const char* result, uint32_t now) {
  const PlatformImage& image = running->image;
  char name[sizeof image.name];
  CopyBounded(name, image.name, static_cast<int>(sizeof name) - 1);
  for (char* c = name; *c != '\0'; ++c)
    if (*c == '"' || static_cast<unsigned char>(*c) < 0x20) *c = '?';
  char entry[160];
  FormatText(entry, sizeof entry, " \"%s\" %lu %s %s", name, static_cast<unsigned long>(image.size),
             ClassOf(*running, image.path), result);
  // A part holds what fits one payload beside "<id> inventory part".
  if (strlen(running->part) + strlen(entry) >= 1000) SendPart(host, running, now);
  AppendText(running->part, sizeof running->part, "%s", entry);
  ++running->part_entries;
}

}  // namespace

const char* StartInventory(HostInterface* host, RunningCheck* running) {
  running->images = static_cast<PlatformImage*>(MemoryAllocate(sizeof(PlatformImage) * kMostImages));
  if (running->images == nullptr) return kBusy;
  running->image_count = 0;
  running->listed = false;
  running->image_index = 0;
  running->image_open = false;
  running->part[0] = '\0';
  running->part_entries = 0;
  for (int n = 0; n < kMostFolders; ++n) {
    char folder[TG_QUERY_BUFFER_SIZE];
    running->folders[n][0] = '\0';
    if (GameFolder(host, n, folder)) CopyBounded(running->folders[n], folder, sizeof running->folders[n] - 1);
  }
  return nullptr;
}

bool InventorySlice(HostInterface* host, RunningCheck* running, uint32_t now) {
  if (!running->listed) {
    const int room = kMostImages - running->image_count;
    const int wanted = room < kImagesPerSlice ? room : kImagesPerSlice;
    const int n = PlatformListImages(running->image_count, running->images + running->image_count, wanted);
    running->image_count += n;
    running->listed = n < wanted || running->image_count == kMostImages;
    return false;
  }
  if (running->image_index >= running->image_count) {
    SendPart(host, running, now);
    const Answer done(running->job.id, kVerbInventory, "%s %d", kDone, running->image_count);
    SendPayload(host, done.bytes, done.length, now);
    return true;
  }
  // Small images go several to a slice: up to a slice's bytes, and a few
  // images' checks of their place and pages.
  uint32_t bytes = 0;
  for (int images = 0; images < kImagesPerDigestSlice && running->image_index < running->image_count; ++images) {
    const char* refusal = nullptr;
    if (!running->image_open) {
      running->image = running->images[running->image_index];
      refusal = BeginRegion(running, running->image.code);
      running->image_open = refusal == nullptr;
    }
    if (refusal == nullptr) {
      if (bytes > 0 && bytes + (running->total - running->done) > static_cast<uint32_t>(kSliceBytes)) break;
      const uint32_t before = running->done;
      refusal = DigestSlice(running);
      bytes += running->done - before;
    }
    if (refusal == nullptr && running->done < running->total) break;  // the rest next slice
    SeededMd5 md5 = running->md5;
    AddEntry(host, running, refusal != nullptr ? refusal : md5.Hex(), now);
    running->image_open = false;
    ++running->image_index;
  }
  return false;
}

void EndInventory(RunningCheck* running) {
  MemoryFree(running->images);
  running->images = nullptr;
}

}  // namespace integrity
