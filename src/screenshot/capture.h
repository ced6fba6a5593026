// Screen capture: the primary surface through the platform's display (or the
// host's pixel routine after five failed attempts), sampled down and placed
// on a canvas with a grey frame and five lines of text under it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screenshot/screenshot_state.h"
#include "tallyguard/host_interface.h"
#include "util/work_budget.h"

namespace screenshot {

// Attempts of the display route before the host's route is tried.
const int32_t kDisplayAttempts = 5;
// Bytes of a capture's buffers written in one step: the copy buffer is
// cleared ahead of the copy, and rows are converted and composed, at most
// this many bytes a step (a row at least). The surface rows themselves are
// copied under one lock, a large step, so the picture does not tear. A
// buffer is readied (its pages written once) a step at a time before its
// first rows are written, so the steps pay no page faults.
const int32_t kCaptureStepBytes = 64 * 1024;
// Samples a server request may ask for (width x height / rate squared).
const int64_t kServerSampleBudget = 82000;

// Sets up the display and reads the palette ahead of the first screenshot.
void PrepareCaptureDevice(HostInterface* host);
// Once per cycle: whether the game window is in front, and the counters.
void UpdateForegroundStatistics(uint32_t now);
// The capture state of a slot at the main work's turn: a new capture reads
// its request and plans the area (a failed display route stays in capture
// for the next turn until the fifth attempt; a server request that fails its
// check is dropped); a capture whose steps are done goes on to encoding.
void CaptureScreenshot(HostInterface* host, ScreenshotSlot& slot, uint32_t now);
// Whether the slot's capture has steps to take.
bool CaptureWaiting(const ScreenshotSlot& slot);
// Takes the capture's steps while the budget lasts. A copy that fails counts
// as a failed attempt of the display route.
void WorkOnCapture(HostInterface* host, ScreenshotSlot& slot, uint32_t now, WorkBudget& budget);

// Readies the memory the capture's next step writes (screenshot/memory.h):
// true when it is ready; otherwise one share of it is readied and false.
bool CaptureMemoryReady(CaptureImage& capture);

// The host's pixels (width x height of 3 bytes, bottom row first) sampled
// every rate pixels into the capture's raw rows, top side up, as the display
// route samples the screen; the canvas then shows them. false without memory.
bool SampleHostPixels(CaptureImage& capture, const uint8_t* pixels, int32_t width, int32_t height, int32_t rate);

// Frees the slot's capture and clears the slot (free state).
void ClearScreenshotSlot(ScreenshotSlot& slot);

}  // namespace screenshot
