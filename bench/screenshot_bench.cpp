// What a screenshot costs the game: the capture (read, sample, compose) and
// the encoding (compress, write the PNG) in steps through ca calls at four
// call rates.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench_module.h"
#include "core/client_state.h"
#include "screenshot/capture.h"
#include "screenshot/delivery.h"
#include "screenshot/memory.h"
#include "screenshot/png.h"

namespace {

// The scenes a screenshot is taken of: the harness's (flat sky bands, grass
// and a sun, which compresses fast) and a textured one (a gradient with
// grain, like a photograph, which compresses slowly).
enum Scene { kHarnessScene = 0, kTexturedScene = 1 };

void ShowScene(Scene scene, int32_t width, int32_t height, int32_t bits = 32) {
  PlatformStandInDisplay* display = PlatformTestDisplay();
  PlatformDisplayClose();
  display->width = width;
  display->height = height;
  display->bits_per_pixel = bits;
  display->pitch = 0;
  display->window = {1, 1, 0, 0, width, height};
  display->content_set = 0;  // the harness's scene, painted when the display opens
  if (scene == kTexturedScene || bits != 32) {
    uint32_t grain = 12345;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        grain = grain * 1103515245u + 12345u;
        uint8_t b = 230, g = static_cast<uint8_t>(140 + y / 8), r = 90;  // flat bands, as the harness paints
        if (scene == kTexturedScene) {
          const uint32_t base = static_cast<uint32_t>(x * 160 / width + y * 60 / height);
          b = static_cast<uint8_t>(base + (grain >> 27));
          g = static_cast<uint8_t>(base / 2 + 60 + (grain >> 28));
          r = static_cast<uint8_t>(200 - base / 2 + (grain >> 26));
        }
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + x;
        if (bits == 16) {
          const uint16_t pixel = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
          display->pixels[at * 2] = static_cast<uint8_t>(pixel);
          display->pixels[at * 2 + 1] = static_cast<uint8_t>(pixel >> 8);
        } else {
          uint8_t* p = display->pixels + at * 4;
          p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
        }
      }
    display->content_set = 1;
  }
  // Painted now, so that no timed call pays for the stand-in's own memory.
  PlatformSurface surface;
  if (PlatformDisplayOpen() && PlatformDisplayLock(&surface)) PlatformDisplayUnlock();
}

// Queues a screenshot in slot 0: the server's at its sample budget (280 x
// 280 of the screen), or the player's 640 x 480.
ScreenshotSlot& QueueScreenshot(HostInterface* host, bool server) {
  for (ScreenshotSlot& slot : Client().screenshots.slots) screenshot::ClearScreenshotSlot(slot);
  if (server) {
    screenshot::QueueServerScreenshot(host, 1, 1, TestClock::now);
    strcpy(Client().screenshots.slots[0].request, "0 1 280 280 50 50 1");
  } else {
    Client().settings.values.local_shot = ScreenshotOptions();  // 640 x 480
    screenshot::QueueLocalScreenshot("0", TestClock::now);
  }
  return Client().screenshots.slots[0];
}

// One compress() of the canvas of the slot's capture, once it is composed.
double CompressMicros(const CaptureImage& capture) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(capture.canvas_size)));
  uLongf n = out.size();
  const auto start = std::chrono::steady_clock::now();
  compress(out.data(), &n, capture.canvas, static_cast<uLong>(capture.canvas_size));
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Whole screenshots through ca calls every interval ms of the test clock
// (the main work's turns move the slot on; the steps go on in every call):
// the game time from the request to the PNG being announced or saved, for
// the first (memory fresh from the system) and the later ones (the blocks
// kept from the one before); the longest call by the wall and by CPU time
// beside the call's budget and one compress() of the server's flat canvas
// (measured in this run); and the screenshot's CPU time beside one
// compress() of its own canvas.
void RunWholeScreenshot(benchmark::State& state, bool server, Scene scene, int32_t width, int32_t height, int32_t bits,
                        uint32_t interval) {
  const double server_compress = ServerCanvasCompressMicros();
  ShowScene(scene, width, height, bits);
  BenchModule module("bench_shot_home", "127.0.0.1:27960");
  module.host.screen_width = width;
  module.host.screen_height = height;
  module.host.record.key_c = 0;
  Client().screenshots.sequence = 5;
  double game_first = 0, game = 0, slowest = 0, longest_wall = 0, longest_cpu = 0, cpu = 0, own = 0, copy = 0;
  double longest_step = 0;
  int64_t runs = 0;
  screenshot::PrepareCaptureDevice(&module.host.record);  // the display is set up once, before the first frame
  screenshot::FreeScreenshotSlots();                      // and no memory is kept from earlier benchmarks
  for (auto _ : state) {
    ScreenshotSlot& slot = QueueScreenshot(&module.host.record, server);
    Client().core.longest_step_us = 0;
    CallMeter meter;
    meter.interval_ms = interval;
    // Done once the image is announced (the server's) or saved (the
    // player's); the upload's pieces are a second apart whatever the work.
    while (slot.state != kSlotDone && !(server && slot.state == kSlotSending) && meter.calls < 100000) {
      if (own == 0 && slot.state == kSlotCapture && slot.capture != nullptr &&
          slot.capture->capture_phase == kCaptureDone) {
        state.PauseTiming();
        own = CompressMicros(*slot.capture);
        state.ResumeTiming();
      }
      const bool before_copy = slot.capture != nullptr && slot.capture->capture_phase == kCaptureClearing;
      const double longest_before = meter.longest_wall_us;
      meter.longest_wall_us = 0;
      meter.Call(&module.host.record);
      if (before_copy && slot.capture->capture_phase != kCaptureClearing) copy = std::max(copy, meter.longest_wall_us);
      meter.longest_wall_us = std::max(meter.longest_wall_us, longest_before);
    }
    if (runs++ == 0) {
      game_first = meter.GameSeconds();
    } else {
      game += meter.GameSeconds();
    }
    slowest = std::max(slowest, meter.GameSeconds());
    longest_step = std::max(longest_step, static_cast<double>(Client().core.longest_step_us));
    longest_wall = std::max(longest_wall, meter.longest_wall_us);
    longest_cpu = std::max(longest_cpu, meter.longest_cpu_us);
    cpu += meter.cpu_us;
  }
  state.counters["first_game_s"] = game_first;
  state.counters["game_s"] = runs > 1 ? game / static_cast<double>(runs - 1) : 0;
  state.counters["slowest_game_s"] = slowest;
  state.counters["budget_us"] = BudgetMicros(interval);
  state.counters["longest_us"] = longest_wall;
  state.counters["longest_cpu_us"] = longest_cpu;
  state.counters["longest_step_us"] = longest_step;
  state.counters["longest_share"] = longest_wall / server_compress;
  state.counters["own_compress_us"] = own;
  state.counters["work_share"] = own > 0 ? cpu / static_cast<double>(runs) / own : 0;
  state.counters["copy_call_us"] = copy;
  ShowScene(kHarnessScene, 1024, 768);
}

// Arguments: the scene (0 the harness's, 1 textured), the surface's bits a
// pixel (32, or 16 as 5-6-5) and the call interval in ms.
void EveryScene(benchmark::internal::Benchmark* benchmark) {
  for (int interval : {7, 16, 33, 60})
    for (int bits : {32, 16})
      for (int scene : {kHarnessScene, kTexturedScene}) benchmark->Args({scene, bits, interval});
  benchmark->Unit(benchmark::kMillisecond)->Iterations(4);
}

void BM_ServerShotThroughCa(benchmark::State& state) {
  RunWholeScreenshot(state, true, static_cast<Scene>(state.range(0)), 1024, 768, static_cast<int32_t>(state.range(1)),
                     static_cast<uint32_t>(state.range(2)));
}
BENCHMARK(BM_ServerShotThroughCa)->Apply(EveryScene);

void BM_LocalShotThroughCa(benchmark::State& state) {
  RunWholeScreenshot(state, false, static_cast<Scene>(state.range(0)), 1024, 768, static_cast<int32_t>(state.range(1)),
                     static_cast<uint32_t>(state.range(2)));
}
BENCHMARK(BM_LocalShotThroughCa)->Apply(EveryScene);

// The call that copies the rows under the lock, by screen size: a player's
// 640 x 480 screenshot of the textured scene (the copy reads the requested
// area only), at 60 calls a second.
void BM_CopyUnderLockByScreen(benchmark::State& state) {
  RunWholeScreenshot(state, false, kTexturedScene, static_cast<int32_t>(state.range(0)),
                     static_cast<int32_t>(state.range(1)), 32, 16);
}
BENCHMARK(BM_CopyUnderLockByScreen)
    ->Args({1024, 768})
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The memory all twelve slots hold once each has a server screenshot ready.
void BM_HeapOfTwelveSlots(benchmark::State& state) {
  BenchModule module("bench_shot_home", "127.0.0.1:27960");
  module.host.record.key_c = 0;
  Client().screenshots.sequence = 5;
  size_t bytes = 0;
  for (auto _ : state) {
    screenshot::FreeScreenshotSlots();
    for (int i = 0; i < kScreenshotSlots; ++i)
      screenshot::QueueServerScreenshot(&module.host.record, 1, 0, TestClock::now);
    for (ScreenshotSlot& slot : Client().screenshots.slots) strcpy(slot.request, "0 1 280 280 50 50 1");
    for (int frame = 0; frame < 4000; ++frame) {
      TestClock::now += 61;
      ca(&module.host.record, 0);
    }
    bytes = screenshot::SpareScreenshotBytes();
    for (const ScreenshotSlot& slot : Client().screenshots.slots)
      if (slot.capture != nullptr)
        bytes += sizeof(CaptureImage) + static_cast<size_t>(slot.capture->raw_capacity) +
                 static_cast<size_t>(slot.capture->canvas_capacity) + static_cast<size_t>(slot.capture->work_capacity);
  }
  state.counters["heap_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HeapOfTwelveSlots)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

double ServerCanvasCompressMicros() {
  static const double micros = [] {
    ShowScene(kHarnessScene, 1024, 768);
    BenchModule module("bench_shot_home", "127.0.0.1:27960");
    module.host.record.key_c = 0;
    Client().screenshots.sequence = 5;
    ScreenshotSlot& slot = QueueScreenshot(&module.host.record, true);
    for (int i = 0; i < 100000 && !(slot.capture != nullptr && slot.capture->capture_phase == kCaptureDone); ++i) {
      TestClock::now += 16;
      ca(&module.host.record, 0);
    }
    if (slot.capture == nullptr) return 0.0;
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) times.push_back(CompressMicros(*slot.capture));
    std::sort(times.begin(), times.end());
    return times[2];
  }();
  return micros;
}
