#include "screenshot/png.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "channel/server_channel.h"
#include "channel/wire_bytes.h"
#include "output/messages.h"
#include "screenshot/capture.h"
#include "screenshot/memory.h"
#include "util/seeded_md5.h"
#include "util/text.h"

namespace screenshot {

namespace {

const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const char kKeyword[] = "Comment";  // 7 characters, as the text chunk carries it

// The CRC of the chunk that starts (with its type) at out + start and ends
// where the writer stands, written after it.
void EndChunk(wire::ByteWriter& png, uint8_t* out, int32_t start) {
  png.U32BE(~Crc32Update(0xFFFFFFFFu, png.Length() - start, out + start));
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, int32_t length, const uint8_t* bytes) {
  // zlib's crc32 takes and gives the complemented register.
  if (length <= 0) return crc;
  return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, bytes, static_cast<uInt>(length)));
}

int32_t WritePngHead(uint8_t* out, int32_t n, uint32_t width, uint32_t height, const char* text, uint8_t depth,
                     uint8_t colour_type, uint8_t compression, uint8_t filter, uint8_t interlace, uint32_t* crc) {
  const int32_t text_length = static_cast<int32_t>(strlen(text));
  wire::ByteWriter png(out, PngSize(text_length, n));
  png.Bytes(kSignature, sizeof kSignature);
  png.U32BE(13);
  int32_t start = png.Length();
  png.Text("IHDR");
  png.U32BE(width);
  png.U32BE(height);
  png.U8(depth);
  png.U8(colour_type);
  png.U8(compression);
  png.U8(filter);
  png.U8(interlace);
  EndChunk(png, out, start);
  png.U32BE(static_cast<uint32_t>(text_length) + 8);
  start = png.Length();
  png.Text("tEXt");
  png.Bytes(kKeyword, 8);  // the keyword and its NUL
  png.Text(text);
  EndChunk(png, out, start);
  png.U32BE(static_cast<uint32_t>(n));
  start = png.Length();
  png.Text("IDAT");
  *crc = Crc32Update(0xFFFFFFFFu, png.Length() - start, out + start);
  return png.Length();
}

void WritePngData(uint8_t* at, const uint8_t* compressed, int32_t length, uint32_t* crc) {
  if (length <= 0) return;
  memcpy(at, compressed, static_cast<size_t>(length));
  *crc = Crc32Update(*crc, length, at);
}

int32_t WritePngTail(uint8_t* out, int32_t at, uint32_t crc) {
  wire::ByteWriter png(out + at, 16);
  png.U32BE(~crc);
  png.U32BE(0);
  const int32_t start = png.Length();
  png.Text("IEND");
  EndChunk(png, out + at, start);
  return at + png.Length();
}

int32_t WritePng(uint8_t* out, const uint8_t* compressed, int32_t n, uint32_t width, uint32_t height, const char* text,
                 uint8_t depth, uint8_t colour_type, uint8_t compression, uint8_t filter, uint8_t interlace) {
  uint32_t crc = 0;
  const int32_t at =
      WritePngHead(out, n, width, height, text, depth, colour_type, compression, filter, interlace, &crc);
  WritePngData(out + at, compressed, n, &crc);
  return WritePngTail(out, at + n, crc);
}

bool EncodeMemoryReady(CaptureImage& capture) {
  if (capture.encode_stage != kEncodeNotStarted || capture.canvas == nullptr) return true;
  // The stream's output goes where the sampled rows were (they are on the
  // canvas by now), with room for the whole stream; its state is a block of
  // its own. Without memory the stream's start finds out.
  const int32_t bound = DeflateBound(capture.canvas_size);
  if (!ReserveBuffer(&capture.raw, &capture.raw_capacity, bound)) return true;
  if (!WarmScreenshotMemory(capture.raw, static_cast<size_t>(bound))) return false;
  return !ReserveDeflateState(capture) || WarmScreenshotMemory(capture.deflater, sizeof(SlicedDeflate));
}

namespace {

void DropEncoding(ScreenshotSlot& slot) {
  ConsolePrint(0, "Screenshot dropped: the image could not be encoded");
  ClearScreenshotSlot(slot);
}

// Starts the deflate stream over the canvas: the stream one compress() call
// at the default level makes.
bool StartDeflate(CaptureImage& capture) {
  if (!ReserveBuffer(&capture.raw, &capture.raw_capacity, DeflateBound(capture.canvas_size))) return false;
  if (!ReserveDeflateState(capture)) return false;
  StartSlicedDeflate(*capture.deflater, capture.canvas, static_cast<uint32_t>(capture.canvas_size), capture.raw,
                     static_cast<uint32_t>(capture.raw_capacity));
  capture.encode_stage = kEncodeDeflating;
  return true;
}

// A step of deflate work; at the end the PNG's head is written in place of
// the canvas. false on failure.
bool DeflateStep(CaptureImage& capture) {
  const DeflateProgress progress = RunSlicedDeflate(*capture.deflater, kDeflateStepWork);
  if (progress == DeflateProgress::kMore) return true;
  const int32_t n = static_cast<int32_t>(SlicedDeflateSize(*capture.deflater));
  // The stream's state goes back to be kept for the next screenshot.
  ReleaseScreenshotMemory(capture.deflater);
  capture.deflater = nullptr;
  if (progress != DeflateProgress::kDone) return false;
  const int32_t text_length = static_cast<int32_t>(strlen(capture.text));
  if (!ReserveBuffer(&capture.canvas, &capture.canvas_capacity, PngSize(text_length, n))) return false;
  capture.compressed = n;
  capture.png_copied = 0;
  capture.canvas_size = WritePngHead(capture.canvas, n, static_cast<uint32_t>(capture.canvas_width),
                                     static_cast<uint32_t>(capture.canvas_height), capture.text, 8, 2, 0, 0, 0,
                                     &capture.png_crc);
  capture.encode_stage = kEncodeWriting;
  return true;
}

// A step's compressed bytes into the PNG, with their CRC; after the last,
// its end, and the digest begins.
void WriteStep(CaptureImage& capture) {
  const int32_t left = capture.compressed - capture.png_copied;
  const int32_t n = left < kPngStepBytes ? left : kPngStepBytes;
  WritePngData(capture.canvas + capture.canvas_size, capture.raw + capture.png_copied, n, &capture.png_crc);
  capture.png_copied += n;
  capture.canvas_size += n;
  if (capture.png_copied < capture.compressed) return;
  capture.canvas_size = WritePngTail(capture.canvas, capture.canvas_size, capture.png_crc);
  capture.md5.Start(0);
  capture.hashed = 0;
  capture.encode_stage = kEncodeHashing;
}

// A step of the PNG through the MD5.
void HashStep(CaptureImage& capture) {
  const int32_t left = capture.canvas_size - capture.hashed;
  const int32_t n = left < kHashStepBytes ? left : kHashStepBytes;
  capture.md5.Update(capture.canvas + capture.hashed, n);
  capture.hashed += n;
  if (capture.hashed < capture.canvas_size) return;
  capture.md5.Finish();
  memcpy(capture.digest, capture.md5.DigestBytes(), sizeof capture.digest);
  capture.encode_stage = kEncodeDone;
}

}  // namespace

bool EncodeWaiting(const ScreenshotSlot& slot) {
  return slot.state == kSlotEncoding && slot.capture != nullptr && slot.capture->canvas != nullptr &&
         slot.capture->encode_stage != kEncodeDone;
}

void WorkOnEncoding(ScreenshotSlot& slot, WorkBudget& budget) {
  while (EncodeWaiting(slot) && budget.Step()) {
    CaptureImage& capture = *slot.capture;
    switch (capture.encode_stage) {
      case kEncodeNotStarted:
        if (EncodeMemoryReady(capture) && !StartDeflate(capture)) DropEncoding(slot);
        break;
      case kEncodeDeflating:
        if (!DeflateStep(capture)) DropEncoding(slot);
        break;
      case kEncodeWriting:
        WriteStep(capture);
        break;
      default:
        HashStep(capture);
        break;
    }
  }
}

void EncodeScreenshot(HostInterface* host, ScreenshotSlot& slot, uint32_t now) {
  CaptureImage* capture = slot.capture;
  if (capture == nullptr || capture->canvas == nullptr) {
    ClearScreenshotSlot(slot);
    return;
  }
  if (capture->encode_stage != kEncodeDone) return;  // its steps are still going on
  if (slot.request[0] != '\0') {
    // The server learns which image it is about to get and how the game
    // window fared meanwhile.
    const ForegroundStatistics& foreground = Screenshots().foreground;
    char digest[33];
    for (int i = 0; i < 16; ++i) FormatText(digest + 2 * i, 3, "%02X", capture->digest[i]);
    char notice[128];
    FormatText(notice, sizeof notice, "%c%c%d %lu %s %lu %lu %lu", 'B', 'N', 1,
               static_cast<unsigned long>(slot.sequence), digest, static_cast<unsigned long>(foreground.cycles),
               static_cast<unsigned long>(foreground.not_in_front), static_cast<unsigned long>(foreground.changes));
    QueuePayload(notice, static_cast<int32_t>(strlen(notice)) + 1, 1, now);
  }
  (void)host;
  slot.state = kSlotSending;
}

}  // namespace screenshot
