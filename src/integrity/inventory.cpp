#include "integrity/inventory.h"

#include <cstring>

#include "channel/checks_wire.h"
#include "channel/server_channel.h"
#include "integrity/answer.h"
#include "integrity/check_row.h"
#include "integrity/digest_job.h"
#include "util/allocator.h"
#include "util/text.h"

namespace integrity {

namespace {

using namespace checks_wire;

// Where the image's file lives, as a class, from the absolute path of the
// file the system mapped. The platform names the kernel's own image itself;
// any other path that is not absolute is "other".
const char* ClassOf(const InventoryRun& run, const char* path) {
  if (PlatformIsSystemLibrary(path)) return kClassSystem;
  if (!IsAbsolutePath(path)) return kClassOther;
  for (const char* folder : run.folders) {
    const int length = static_cast<int>(strlen(folder));
    if (length > 0 && SameLettersN(path, folder, length) &&
        (path[length] == '/' || path[length] == '\\' || folder[length - 1] == '/' || folder[length - 1] == '\\'))
      return kClassGame;
  }
  return kClassOther;
}

// Which of the system's lists have the image.
const char* ListsOf(const PlatformImage& image) {
  return image.lists == kListedInMemoryOnly   ? kListsMemoryOnly
         : image.lists == kListedByLoaderOnly ? kListsLoaderOnly
                                              : kListsBoth;
}

void SendPart(HostInterface* host, uint32_t id, InventoryRun* run, uint32_t now) {
  if (run->part_entries == 0) return;
  SendAnswer(host, Answer(id, kVerbInventory, "%s%s", kPart, run->part), now);
  run->part[0] = '\0';
  run->part_entries = 0;
}

// Adds the image's entry with its digest or the reason there is none.
void AddEntry(HostInterface* host, uint32_t id, InventoryRun* run, const char* result, uint32_t now) {
  const PlatformImage& image = run->digest.image;
  char name[sizeof image.name];
  CopyBounded(name, image.name, static_cast<int>(sizeof name) - 1);
  for (char* c = name; *c != '\0'; ++c)
    if (*c == '"' || static_cast<unsigned char>(*c) < 0x20) *c = '?';
  char entry[160];
  FormatText(entry, sizeof entry, " \"%s\" %lu %s %s %s", name, static_cast<unsigned long>(image.size),
             ClassOf(*run, image.path), result, ListsOf(image));
  // A part holds what fits one payload beside "<id> inventory part".
  if (strlen(run->part) + strlen(entry) >= 1000) SendPart(host, id, run, now);
  AppendText(run->part, sizeof run->part, "%s", entry);
  ++run->part_entries;
}

const char* StartInventory(HostInterface* host, RunningCheck* running) {
  InventoryRun* run = &running->inventory;
  run->images = static_cast<PlatformImage*>(MemoryAllocate(sizeof(PlatformImage) * kMostImages));
  if (run->images == nullptr) return kBusy;
  run->image_index = 0;
  run->image_open = false;
  run->part[0] = '\0';
  run->part_entries = 0;
  for (int n = 0; n < kMostFolders; ++n) {
    char folder[TG_QUERY_BUFFER_SIZE];
    run->folders[n][0] = '\0';
    if (GameFolder(host, n, folder)) CopyBounded(run->folders[n], folder, sizeof run->folders[n] - 1);
  }
  // Every image from one look at the process; each image's digest later
  // asks that look whether it is still there.
  run->image_count = PlatformListImages(0, run->images, kMostImages);
  return nullptr;
}

// A step: the next image begun and its first bytes digested, or the next
// bytes of the image being digested; its entry once it is done.
StepResult StepInventory(HostInterface* host, RunningCheck* running, uint32_t now) {
  InventoryRun* run = &running->inventory;
  const uint32_t id = running->job.id;
  if (run->image_index >= run->image_count) {
    SendPart(host, id, run, now);
    SendAnswer(host, Answer(id, kVerbInventory, "%s %d", kDone, run->image_count), now);
    return StepResult::Over();
  }
  DigestRun* digest = &run->digest;
  const char* refusal = nullptr;
  if (!run->image_open) {
    digest->image = run->images[run->image_index];
    refusal = BeginRegion(digest, running->job.seed, digest->image.code);
    run->image_open = refusal == nullptr;
  }
  if (refusal == nullptr) refusal = DigestStep(digest, false, running->buffer);
  if (refusal == nullptr && digest->done < digest->total) return StepResult::More();  // the rest next step
  SeededMd5 md5 = digest->md5;
  AddEntry(host, id, run, refusal != nullptr ? refusal : md5.Hex(), now);
  run->image_open = false;
  ++run->image_index;
  return StepResult::More();
}

void EndInventory(RunningCheck* running) {
  MemoryFree(running->inventory.images);
  running->inventory.images = nullptr;
}

}  // namespace

const CheckRow kInventoryCheck = {kVerbInventory, true, ReadNoFields, StartInventory, StepInventory, EndInventory};

}  // namespace integrity
