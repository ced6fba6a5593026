/*
 * Reads /proc/self/maps through the module's direct system calls, cuts the byte stream into lines
 * and parses each line into a ProcessMapping for the caller's visitor. ForEachMapping owns the
 * read loop and a line buffer that lasts across reads. ParseLine turns one NUL-ended line into
 * fields, using the two small readers to move a cursor over hex digits and spaces.
 */
#include "platform/posix/process_map.h"

#include <cstring>

#include "platform/posix/direct_calls.h"

namespace {

// A line is at most the kernel's path limit and the fields before it.
const int kLineBytes = 4096 + 160;
// Bytes asked for in each read; a line may span two reads, so the line buffer keeps its partial
// contents between them.
const int kChunkBytes = 8192;

// Reads lowercase hex digits up to the first other character and returns a pointer to it; with no
// digit it yields 0 and returns at unchanged. "7f3a-" gives 0x7f3a and stops at '-'.
const char* ReadHexField(const char* at, uint64_t* out) {
  uint64_t value = 0;
  for (;; ++at) {
    const char c = *at;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  *out = value;
  return at;
}

const char* SkipBlanks(const char* at) {
  while (*at == ' ') ++at;
  return at;
}

// "from-to perms offset major:minor inode   path"
bool ParseLine(const char* line, ProcessMapping* out) {
  uint64_t from = 0, to = 0, skipped = 0;
  const char* at = ReadHexField(line, &from);
  if (*at != '-') return false;
  at = ReadHexField(at + 1, &to);
  // The length check makes sure the four permission letters and the space after them exist before
  // at[1..4] and at + 5 are read.
  if (*at != ' ' || strlen(at) < 6) return false;
  out->read = at[1] == 'r';
  out->write = at[2] == 'w';
  out->execute = at[3] == 'x';
  at = SkipBlanks(at + 5);
  at = ReadHexField(at, &out->offset);
  at = ReadHexField(SkipBlanks(at), &skipped);  // device: major:minor
  if (*at == ':') at = ReadHexField(at + 1, &skipped);
  at = SkipBlanks(at);
  uint64_t inode = 0;
  for (; *at >= '0' && *at <= '9'; ++at) inode = inode * 10 + static_cast<uint64_t>(*at - '0');
  out->inode = inode;
  out->path = SkipBlanks(at);
  out->from = static_cast<uintptr_t>(from);
  out->to = static_cast<uintptr_t>(to);
  return to > from;
}

}  // namespace

bool ForEachMapping(bool (*visit)(const ProcessMapping& mapping, void* context), void* context) {
  const long file = direct::OpenRead("/proc/self/maps", 0);
  if (file < 0) return false;
  char chunk[kChunkBytes];
  char line[kLineBytes];
  int used = 0;
  bool going = true, overlong = false;
  while (going) {
    const long n = direct::Read(static_cast<int>(file), chunk, sizeof chunk);
    if (n <= 0) break;
    for (long i = 0; i < n && going; ++i) {
      if (chunk[i] != '\n') {
        // Lines never pass the path limit; one that did would be no mapping.
        if (used < kLineBytes - 1) line[used++] = chunk[i]; else overlong = true;
        continue;
      }
      line[used] = '\0';
      ProcessMapping mapping;
      // Overlong lines and lines ParseLine rejects are skipped silently; visit returning false
      // clears going, which ends both loops.
      if (!overlong && ParseLine(line, &mapping)) going = visit(mapping, context);
      used = 0;
      overlong = false;
    }
  }
  direct::Close(static_cast<int>(file));
  return true;
}
