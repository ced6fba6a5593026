// Screenshot requests: the twelve slots and their steps, the upload to the
// game server in 1024-byte pieces, and the player's screenshots saved under
// "scrnshot" with a page and a line in "tgsslog.htm".
#pragma once

#include <cstdint>

#include "channel/wire_bytes.h"
#include "screenshot/screenshot_state.h"
#include "tallyguard/host_interface.h"
#include "util/work_budget.h"

namespace screenshot {

// "tgsslog.htm" is kept under kScreenshotLogMaxBytes: a line that would
// take it past that first trims it to its newest whole lines within
// kScreenshotLogKeptBytes, so a server that asks for a screenshot every
// second cannot grow it without end.
const long kScreenshotLogMaxBytes = 1L << 20;
const long kScreenshotLogKeptBytes = 3L << 18;
// Appends one line (with its CR LF) to the log, trimming it first when the
// line would take it past the bound; with kTell the player hears when it
// cannot be written (a server's unsaved screenshots are logged quietly).
enum class LogFailure { kTell, kQuiet };
void AppendScreenshotLog(const char* line, LogFailure failure);

// Forgets every request.
void FreeScreenshotSlots();
// Forgets every request because the game server changed, and tells the
// player (and so the log) of each one given up on the way.
void GiveUpScreenshotsForNewServer();
// 1 when the first slot holds no request.
int FirstScreenshotSlotFree();

// The sequence counter the server hello sets (0 until then).
uint32_t ScreenshotSequence();
void SetScreenshotSequence(uint32_t sequence);

// Screenshot requests (kind 'I': check value, request number, W, H, X, Y,
// Srate) and send lists (kind 0x01: sequence number, send list).
void HandleScreenshotPacket(HostInterface* host, uint8_t kind, const wire::Payload& argument, uint32_t now);
// A restart ('O' payload): "PNG", the tag letter of the uploads to restart,
// then "-" (from the start) or the number of the piece to go on from.
void HandleScreenshotRestart(const wire::Payload& argument);
// Queues a screenshot that the server asked for (nothing before the server's
// hello); with_send_list also sends it once it is ready.
void QueueServerScreenshot(HostInterface* host, uint32_t request_number, int with_send_list, uint32_t now);
// A screenshot the player asked for: the first word of delay_text is a delay
// in seconds ("0" for tg_GetSs). An empty text, or one that begins with a
// blank, queues nothing.
void QueueLocalScreenshot(const char* delay_text, uint32_t now);
// One turn for every slot that is due; once per main work while connected.
void ServeScreenshots(HostInterface* host, uint32_t now);

// Whether a screenshot has work to do between the main work's turns: a
// capture, an encoding or the player's picture being saved.
bool ScreenshotWorkWaiting();
// Whether a screenshot is being captured, encoded or saved, its steps
// waiting or not (a turn of the main work may begin them).
bool ScreenshotsUnderWay();
// That work, in steps, while the budget lasts (every ca call, while
// connected); the slots' states move on at the main work's turns.
void WorkScreenshots(HostInterface* host, uint32_t now, WorkBudget& budget);

}  // namespace screenshot
