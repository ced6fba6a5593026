// The inventory of loaded images: each image's base name, size, where it
// lives (as a class, never the folder) and the seeded digest of its code,
// sent to the game server in parts as they fill. Its row is kInventoryCheck
// (check_row.h).
#pragma once
