// The checks' answers to the game server: payload 0x09 followed by
// "<id> <verb> " and what the check found, with its NUL.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "channel/checks_wire.h"
#include "channel/server_channel.h"
#include "channel/wire_constants.h"
#include "util/text.h"

namespace integrity {

// An answer: the kind, "<id> <verb> " and what follows, with its NUL.
struct Answer {
  uint8_t bytes[wire::kMaxPayload];
  int32_t length = 0;

  Answer(uint32_t id, const char* verb, const char* format, ...) __attribute__((format(printf, 4, 5))) {
    bytes[0] = checks_wire::kKind;
    char* text = reinterpret_cast<char*>(bytes + 1);
    const int room = static_cast<int>(sizeof bytes) - 1;
    FormatText(text, room, "%lu %s ", static_cast<unsigned long>(id), verb);
    va_list args;
    va_start(args, format);
    const int used = static_cast<int>(strlen(text));
    FormatTextV(text + used, room - used, format, args);
    va_end(args);
    length = static_cast<int32_t>(strlen(text)) + 2;
  }
};

inline void SendAnswer(HostInterface* host, const Answer& answer, uint32_t now) {
  SendPayload(host, answer.bytes, answer.length, now);
}

}  // namespace integrity
