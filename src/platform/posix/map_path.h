// The module writes paths with "\" as on Windows; POSIX takes "/".
#pragma once

#include <cstddef>

// Copies path into out (size bytes) with every "\" turned into "/".
inline void MapPath(const char* path, char* out, size_t size) {
  size_t i = 0;
  for (; path[i] != '\0' && i + 1 < size; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  out[i] = '\0';
}
