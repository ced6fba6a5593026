// Bytes the tests digest: grainy content that no compression or digest
// shortcut can treat as flat, and the seeded MD5 the module answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/seeded_md5.h"

// n bytes of a linear congruential sequence (the same for the same n).
inline std::string Grainy(size_t n) {
  std::string bytes(n, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The seeded MD5 of the bytes as 32 upper-case hexadecimal digits.
inline std::string Digest(const void* bytes, size_t length, uint32_t seed) {
  SeededMd5 md5(seed);
  md5.Update(bytes, static_cast<int32_t>(length));
  md5.Finish();
  return md5.Hex();
}
inline std::string Digest(const std::string& bytes, uint32_t seed) { return Digest(bytes.data(), bytes.size(), seed); }
