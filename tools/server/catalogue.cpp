/*
 * Builds an in-memory catalogue from the operator's folders and computes seeded digests of what it
 * holds. AddFolder walks each folder and records, for every regular file, its paths and size, plus
 * whether it is an image and its mapped size, judged from its first 64 KiB. The lookups scan
 * entries_ in order. The catalogue_digest functions reopen the operator's copy and digest the
 * whole file, a byte range or an image region through DigestSpan, giving "" on any failure.
 */
#include "catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/image_file.h"
#include "util/seeded_md5.h"

namespace {

const size_t kHeaderBytes = 64 * 1024;  // where an image's headers lie

// The first bytes of a file, at most kHeaderBytes.
image_file::Bytes Head(const std::string& path) {
  image_file::Bytes bytes(kHeaderBytes);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short file makes the read fail, and gcount gives how many bytes did arrive: a 10-byte file
  // gives a 10-byte head, and an unreadable one gives an empty head.
  bytes.resize(in ? bytes.size() : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Digests length bytes of the file from offset, a megabyte at a time.
std::string DigestSpan(const std::string& path, uint64_t offset, uint64_t length, uint32_t seed) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  in.seekg(static_cast<std::streamoff>(offset));
  SeededMd5 md5(seed);
  std::vector<char> buffer(1 << 20);
  uint64_t left = length;
  while (left > 0) {
    // Reads at most a megabyte per pass: a length of 2.5 MB goes as 1 MB, 1 MB, then 0.5 MB.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    // A short read, such as a file that shrank or an offset past its end, gives "" rather than a
    // digest of fewer bytes.
    if (!in.read(buffer.data(), static_cast<std::streamsize>(n))) return "";
    md5.Update(buffer.data(), static_cast<int32_t>(n));
    left -= n;
  }
  md5.Finish();
  return md5.Hex();
}

// The piece of an image file that holds region, as file offset and length.
bool FindRegion(const image_file::Bytes& head, const std::string& region, uint64_t* offset, uint64_t* length) {
  const std::vector<image_file::Piece> pieces = image_file::Pieces(head);
  // Named regions come from the image's own tables; any other region must be two numbers.
  if (region == "code" || region == "rodata") {
    const image_file::Piece* found = image_file::RegionPiece(head, pieces, region);
    if (found == nullptr || found->length == 0) return false;
    *offset = found->file_offset;
    *length = found->length;
    return true;
  }
  uint64_t at = 0, size = 0;
  std::istringstream words(region);
  std::string rest;
  // Exactly two numbers and nothing after: "4096 512" passes, while "4096", "4096 512 x" and a
  // zero size fail.
  if (!(words >> at >> size) || (words >> rest) || size == 0) return false;
  for (const image_file::Piece& piece : pieces) {
    // The range must lie wholly inside one piece, and it is checked by subtraction so at + size
    // never has to be added. For example, a piece at address 0x1000, length 0x2000, file offset
    // 0x400, with at 0x1800 and size 0x100, gives file offset 0xC00.
    if (at >= piece.address && at - piece.address < piece.length && size <= piece.length - (at - piece.address)) {
      *offset = piece.file_offset + (at - piece.address);
      *length = size;
      return true;
    }
  }
  return false;
}

}  // namespace

int Catalogue::AddFolder(const std::string& folder, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    *error = "no such folder: " + folder;
    return -1;
  }
  // The folder is remembered even if the walk below fails, so IsOtherThanFile still looks under
  // it.
  folders_.push_back(folder);
  int added = 0;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, failure);
  // A failing increment sets failure and ends the walk; files added so far stay.
  for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
    // The cap counts entries across every folder added, not per folder.
    if (entries_.size() >= kMostEntries) break;
    const fs::directory_entry& item = *walk;
    std::error_code ignored;
    // Folders behind links are not entered: a link back up would never end.
    if (item.is_symlink(ignored) && item.is_directory(ignored)) walk.disable_recursion_pending();
    // is_regular_file follows links, so a link to a file is catalogued under the link's own path
    // and name.
    if (!item.is_regular_file(ignored)) continue;
    Entry entry;
    entry.path = item.path().string();
    entry.name = item.path().filename().string();
    entry.relative = item.path().lexically_relative(folder).generic_string();
    entry.size = item.file_size(ignored);
    const image_file::Bytes head = Head(entry.path);
    entry.mapped_size = image_file::MappedSize(head);
    // A file whose head gives no mapped size is kept as a plain file, not an image.
    entry.image = entry.mapped_size > 0;
    entries_.push_back(entry);
    ++added;
  }
  return added;
}

// Several entries can share one relative path when different folders hold different versions of
// it.
std::vector<const Catalogue::Entry*> Catalogue::Files(const std::string& relative) const {
  std::vector<const Entry*> found;
  for (const Entry& entry : entries_)
    if (entry.relative == relative) found.push_back(&entry);
  return found;
}

bool Catalogue::IsFolder(const std::string& relative) const {
  std::string prefix = relative;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  bool folder = false;
  for (const Entry& entry : entries_) {
    // An exact match means relative is a file, even if it is also a prefix. The added slash keeps
    // "base" from matching "baseoa/pak0.pk3".
    if (entry.relative == relative) return false;
    folder = folder || entry.relative.compare(0, prefix.size(), prefix) == 0;
  }
  return folder;
}

bool Catalogue::IsOtherThanFile(const std::string& relative) const {
  namespace fs = std::filesystem;
  const fs::path path(relative);
  // Absolute paths and any ".." part are turned down before the file system is asked.
  if (relative.empty() || path.is_absolute()) return false;
  for (const fs::path& part : path)
    if (part == "..") return false;  // outside every folder: the module refuses it itself
  for (const std::string& folder : folders_) {
    std::error_code failure;
    const fs::file_status status = fs::status(fs::path(folder) / path, failure);
    // status follows links, and a path that does not exist under any folder counts as no "other".
    if (!failure && fs::exists(status) && !fs::is_regular_file(status)) return true;
  }
  return false;
}

std::vector<const Catalogue::Entry*> Catalogue::Images(const std::string& name, uint64_t mapped_size) const {
  std::vector<const Entry*> found;
  for (const Entry& entry : entries_)
    if (entry.image && (entry.name == name || entry.mapped_size == mapped_size)) found.push_back(&entry);
  return found;
}

std::vector<const Catalogue::Entry*> Catalogue::ImagesNamed(const std::string& name) const {
  std::vector<const Entry*> found;
  for (const Entry& entry : entries_)
    if (entry.image && entry.name == name) found.push_back(&entry);
  return found;
}

std::vector<const Catalogue::Entry*> Catalogue::AllImages() const {
  std::vector<const Entry*> found;
  for (const Entry& entry : entries_)
    if (entry.image) found.push_back(&entry);
  return found;
}

namespace catalogue_digest {

std::string File(const Catalogue::Entry& entry, uint32_t seed, bool ranged, uint64_t offset, uint64_t length) {
  if (!ranged) return DigestSpan(entry.path, 0, entry.size, seed);
  // The length is compared with what is left after offset, so offset + length is never formed.
  // Size 100, offset 90, length 20 gives 20 > 10, so "".
  if (length == 0 || offset > entry.size || length > entry.size - offset) return "";
  return DigestSpan(entry.path, offset, length, seed);
}

std::string Region(const Catalogue::Entry& entry, uint32_t seed, const std::string& region) {
  uint64_t offset = 0, length = 0;
  // The head is read again from disk on every call; nothing is kept from AddFolder but the mapped
  // size.
  if (!entry.image || !FindRegion(Head(entry.path), region, &offset, &length)) return "";
  if (offset > entry.size || length > entry.size - offset) return "";
  return DigestSpan(entry.path, offset, length, seed);
}

}  // namespace catalogue_digest
