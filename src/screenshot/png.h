// PNG files in memory, written byte by byte (zlib only compresses).
//
// Layout (big-endian; L = text length, n = compressed length; 77 + L + n bytes):
//   0   8  signature 89 50 4E 47 0D 0A 1A 0A
//   8   4  13, "IHDR", width, height, depth, colour type, compression,
//          filter, interlace, CRC of the type and data
//   33  4  L + 8, "tEXt", keyword "Comment" and NUL, the text, CRC
//   53+L   n, "IDAT", the compressed rows, CRC
//   65+L+n 0, "IEND", CRC AE 42 60 82
#pragma once

#include <cstdint>

#include "screenshot/png_layout.h"
#include "screenshot/screenshot_state.h"
#include "tallyguard/host_interface.h"
#include "util/work_budget.h"

namespace screenshot {

// One step of the CRC-32 (reflected polynomial 0xEDB88320; zlib's
// table-driven routine, several bytes a step). Chunks start from 0xFFFFFFFF
// and store the complement of the result.
uint32_t Crc32Update(uint32_t crc, int32_t length, const uint8_t* bytes);

// Writes the PNG into out (PngSize bytes). Gives the size.
int32_t WritePng(uint8_t* out, const uint8_t* compressed, int32_t n, uint32_t width, uint32_t height, const char* text,
                 uint8_t depth, uint8_t colour_type, uint8_t compression, uint8_t filter, uint8_t interlace);

// The same in parts, for a PNG of n compressed bytes: the head (everything
// before the compressed bytes; gives where they go and the IDAT chunk's CRC
// so far), the compressed bytes copied in as many parts as wanted (the CRC
// carried along), then the tail. The parts end as WritePng's bytes.
int32_t WritePngHead(uint8_t* out, int32_t n, uint32_t width, uint32_t height, const char* text, uint8_t depth,
                     uint8_t colour_type, uint8_t compression, uint8_t filter, uint8_t interlace, uint32_t* crc);
void WritePngData(uint8_t* at, const uint8_t* compressed, int32_t length, uint32_t* crc);
// Writes the CRC and the end chunk at out + at; gives the PNG's size.
int32_t WritePngTail(uint8_t* out, int32_t at, uint32_t crc);

// The encoding of a screenshot goes in steps (util/work_budget.h): memory
// readied for the stream (screenshot/memory.h), the stream started, then
// kDeflateStepWork units of deflate work a step (util/sliced_deflate.h:
// about a byte of a flat image; the matches of a grainy one cost several),
// the PNG written in the canvas's place kPngStepBytes of compressed data a
// step (with their CRC), and the PNG digested kHashStepBytes a step.
const int32_t kDeflateStepWork = 8 * 1024;
const int32_t kPngStepBytes = 64 * 1024;
const int32_t kHashStepBytes = 64 * 1024;

// Readies the memory the deflate stream writes before it starts: true when
// it is ready (or none could be had); otherwise one share is readied and
// false.
bool EncodeMemoryReady(CaptureImage& capture);

// The encoding state of a slot at the main work's turn: once its steps are
// done (the stream is the one compress() makes at the default level, the PNG
// in place of the canvas and its digest) a server request's server is told
// its MD5 and the foreground counters, and the slot goes on to sending.
void EncodeScreenshot(HostInterface* host, ScreenshotSlot& slot, uint32_t now);
// Whether the slot's encoding has steps to take.
bool EncodeWaiting(const ScreenshotSlot& slot);
// Takes the encoding's steps while the budget lasts. On failure the request
// is dropped with a message.
void WorkOnEncoding(ScreenshotSlot& slot, WorkBudget& budget);

}  // namespace screenshot
