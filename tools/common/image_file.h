// The regions of a program or library file that the module's checks digest,
// read from the file itself: what a clean copy holds, laid out as the
// module reads it from memory. ELF (32 and 64 bits) and PE (PE32 and PE32+),
// little-endian.
//
//   code    ELF: the first executable load segment's file bytes.
//           PE: the first code section, min(virtual size, raw size) bytes.
//   rodata  ELF: the read-only load segment after the code (or else the one
//           before it). PE: the ".rdata" section, or else the first
//           initialised, non-writable, non-discardable data section.
//   range   offset and length from the image's base as mapped (ELF: the
//           lowest load address rounded down to 4 KiB; PE: relative virtual
//           addresses), inside one segment's or section's file bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace image_file {

using Bytes = std::vector<uint8_t>;

inline uint64_t Read(const Bytes& file, uint64_t at, int width) {
  uint64_t value = 0;
  if (at + static_cast<uint64_t>(width) > file.size()) return 0;
  for (int k = width - 1; k >= 0; --k) value = value << 8 | file[at + k];
  return value;
}

struct Piece {
  uint64_t address;  // from the image's base
  uint64_t file_offset;
  uint64_t length;   // bytes the file holds
  bool code;
  bool read_only;    // and not code
  bool preferred_rodata;
  uint64_t memory_length = 0;  // bytes it takes once loaded
};

// The file's pieces in file order; empty when it is neither ELF nor PE.
inline std::vector<Piece> Pieces(const Bytes& file) {
  std::vector<Piece> pieces;
  if (file.size() >= 64 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
    const bool wide = file[4] == 2;
    const uint64_t table = wide ? Read(file, 0x20, 8) : Read(file, 0x1C, 4);
    const uint64_t entry_size = Read(file, wide ? 0x36 : 0x2A, 2);
    const uint64_t count = Read(file, wide ? 0x38 : 0x2C, 2);
    uint64_t lowest = UINT64_MAX;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = table + i * entry_size;
      if (Read(file, at, 4) != 1) continue;  // PT_LOAD
      const uint64_t flags = wide ? Read(file, at + 4, 4) : Read(file, at + 24, 4);
      const uint64_t offset = wide ? Read(file, at + 8, 8) : Read(file, at + 4, 4);
      const uint64_t vaddr = wide ? Read(file, at + 16, 8) : Read(file, at + 8, 4);
      const uint64_t filesz = wide ? Read(file, at + 32, 8) : Read(file, at + 16, 4);
      const uint64_t memsz = wide ? Read(file, at + 40, 8) : Read(file, at + 20, 4);
      if (vaddr < lowest) lowest = vaddr;
      pieces.push_back({vaddr, offset, filesz, (flags & 1) != 0, (flags & 7) == 4, false, memsz});
    }
    const uint64_t base = lowest & ~static_cast<uint64_t>(0xFFF);
    for (Piece& piece : pieces) piece.address -= base;
    return pieces;
  }
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return pieces;
  const uint64_t nt = Read(file, 0x3C, 4);
  if (Read(file, nt, 4) != 0x4550) return pieces;  // "PE\0\0"
  const uint64_t sections = Read(file, nt + 6, 2);
  const uint64_t optional_size = Read(file, nt + 20, 2);
  const uint64_t headers = Read(file, nt + 24 + 60, 4);  // SizeOfHeaders
  pieces.push_back({0, 0, headers, false, false, false, Read(file, nt + 24 + 56, 4)});  // SizeOfImage
  for (uint64_t i = 0; i < sections; ++i) {
    const uint64_t at = nt + 24 + optional_size + i * 40;
    const uint64_t virtual_size = Read(file, at + 8, 4);
    const uint64_t rva = Read(file, at + 12, 4);
    const uint64_t raw_size = Read(file, at + 16, 4);
    const uint64_t raw_at = Read(file, at + 20, 4);
    const uint64_t flags = Read(file, at + 36, 4);
    const bool code = (flags & (0x20 | 0x20000000)) != 0;
    const bool read_only = !code && (flags & 0x40) != 0 && (flags & 0x80000000) == 0 && (flags & 0x02000000) == 0;
    const bool rdata = at + 8 <= file.size() && memcmp(&file[at], ".rdata", 6) == 0;
    pieces.push_back({rva, raw_at, virtual_size < raw_size ? virtual_size : raw_size, code, read_only, rdata});
  }
  return pieces;
}

inline bool Take(const Bytes& file, uint64_t offset, uint64_t length, Bytes* out) {
  if (length == 0 || offset > file.size() || length > file.size() - offset) return false;
  out->assign(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + length));
  return true;
}

// The bytes an image takes once loaded, as the module's inventory gives its
// size: ELF from the lowest load address rounded down to 4 KiB to the end
// of the highest segment; PE its SizeOfImage. 0 for a file that is neither.
inline uint64_t MappedSize(const Bytes& file) {
  const std::vector<Piece> pieces = Pieces(file);
  if (pieces.empty()) return 0;
  if (file[0] == 'M') return pieces[0].memory_length;
  uint64_t highest = 0;
  for (const Piece& piece : pieces) highest = std::max(highest, piece.address + piece.memory_length);
  return highest;
}

// The piece of pieces (of file) that holds the region "code" or "rodata" as
// the module digests it; nullptr when the file has none.
inline const Piece* RegionPiece(const Bytes& file, const std::vector<Piece>& pieces, const std::string& which) {
  const Piece* found = nullptr;
  const Piece* code = nullptr;
  for (const Piece& piece : pieces) {
    if (piece.code && code == nullptr) code = &piece;
    if (which == "code" && piece.code) {
      found = &piece;
      break;
    }
    if (which == "rodata" && piece.read_only) {
      if (piece.preferred_rodata) {
        found = &piece;
        break;
      }
      const bool is_elf = file[0] == 0x7F;
      // ELF: the one after the code wins over one before it.
      if (found == nullptr || (is_elf && code != nullptr && found->address < code->address)) found = &piece;
      if (!is_elf) continue;
    }
  }
  return found;
}

// The region "code" or "rodata" as the module digests it; false when the
// file has none.
inline bool Region(const Bytes& file, const std::string& which, Bytes* out) {
  const std::vector<Piece> pieces = Pieces(file);
  const Piece* found = RegionPiece(file, pieces, which);
  return found != nullptr && Take(file, found->file_offset, found->length, out);
}

// offset and length from the image's base, inside one piece's file bytes.
inline bool Range(const Bytes& file, uint64_t offset, uint64_t length, Bytes* out) {
  for (const Piece& piece : Pieces(file)) {
    if (offset >= piece.address && offset - piece.address < piece.length && length <= piece.length - (offset - piece.address))
      return Take(file, piece.file_offset + (offset - piece.address), length, out);
  }
  return false;
}

}  // namespace image_file
