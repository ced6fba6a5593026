// What tgserver judges the checks against: the catalogue of known-good
// files and code (the game's files, its shims, the libraries of every
// distribution the operator accepts, any number of versions of each), and
// the known cheats. Code is found by what it is, not where it lives: a
// clean library copied into another folder is still clean.
//
// Nothing a player sends reaches the file system here: the catalogue is
// made from the operator's folders, and the player's names and sizes are
// only looked up in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Catalogue {
 public:
  struct Entry {
    std::string path;       // where the operator's copy is
    std::string name;       // its base name
    std::string relative;   // its path under the folder it was added with, "/" separated
    uint64_t size = 0;      // bytes of the file
    bool image = false;     // a program or library (ELF or PE)
    uint64_t mapped_size = 0;  // bytes an image takes once loaded
  };

  // Adds every regular file under folder (links to files followed, links to
  // folders not; at most kMostEntries in all). Gives how many were added,
  // or -1 with *error set when folder is no folder.
  int AddFolder(const std::string& folder, std::string* error);

  // The versions of a game file by its path relative to the game's folders.
  std::vector<const Entry*> Files(const std::string& relative) const;
  // Whether relative names a folder of the catalogue's game files (and no
  // file): "baseoa" when "baseoa/pak0.pk3" is catalogued.
  bool IsFolder(const std::string& relative) const;
  // Whether relative names something under a folder added that is no
  // regular file (a folder, a device, a pipe): never a file to digest.
  bool IsOtherThanFile(const std::string& relative) const;
  // The known images of this name, and of this mapped size (whatever their
  // names): where a loaded image's code may be found.
  std::vector<const Entry*> Images(const std::string& name, uint64_t mapped_size) const;
  std::vector<const Entry*> ImagesNamed(const std::string& name) const;
  // Every image (for the known cheats, which are few).
  std::vector<const Entry*> AllImages() const;
  size_t Count() const { return entries_.size(); }

  static const size_t kMostEntries = 200000;

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> folders_;  // as added
};

// Seeded digests of an entry's bytes, read from the operator's copy in
// parts (never the whole file at once). "" when the copy cannot be read or
// has no such region.
namespace catalogue_digest {
// The whole file, or length bytes from offset.
std::string File(const Catalogue::Entry& entry, uint32_t seed, bool ranged, uint64_t offset, uint64_t length);
// An image's region: "code", "rodata", or a range "OFFSET LENGTH" from its base.
std::string Region(const Catalogue::Entry& entry, uint32_t seed, const std::string& region);
}  // namespace catalogue_digest
