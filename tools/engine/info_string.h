// The engine's info strings: "\key\value\key\value", keys without regard
// to letter case.
#pragma once

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace engine_link {

// The value of key in info, cut to size; false when key is not there.
inline bool InfoValue(const char* info, const char* key, char* out, int size) {
  const size_t key_length = strlen(key);
  const char* at = info;
  while (*at == '\\') {
    const char* name = at + 1;
    const char* name_end = strchr(name, '\\');
    if (name_end == nullptr) break;
    const char* value = name_end + 1;
    const char* value_end = strchr(value, '\\');
    const size_t value_length = value_end != nullptr ? static_cast<size_t>(value_end - value) : strlen(value);
    if (static_cast<size_t>(name_end - name) == key_length && strncasecmp(name, key, key_length) == 0) {
      snprintf(out, static_cast<size_t>(size), "%.*s", static_cast<int>(value_length), value);
      return true;
    }
    if (value_end == nullptr) break;
    at = value_end;
  }
  return false;
}

}  // namespace engine_link
