// The inventory of loaded images: each image's base name, size, where it
// lives (as a class, never the folder) and the seeded digest of its code,
// sent to the game server in parts as they fill.
#pragma once

#include <cstdint>

#include "integrity/integrity_state.h"
#include "tallyguard/host_interface.h"

namespace integrity {

// Readies running for an inventory: the game's folders, room for the list.
// Gives nullptr, or the refusal reason.
const char* StartInventory(HostInterface* host, RunningCheck* running);
// One slice: a part of the image list, or a slice of an image's code; sends
// each part of the answer as it fills and the closing "done". Gives true
// once the inventory is over.
bool InventorySlice(HostInterface* host, RunningCheck* running, uint32_t now);
// Gives back what the inventory holds.
void EndInventory(RunningCheck* running);

}  // namespace integrity
