// What the game server's checks cost the game's frames: a check from its
// request to its answer through ca calls at four call rates, the game time
// it took, the longest call and the module's share of the thread.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_module.h"
#include "core/client_state.h"
#include "platform/platform.h"
#include "routing/frame_router.h"
#include "util/seeded_md5.h"

namespace {

constexpr size_t kImageBytes = 16u << 20;

// Read-only memory the stand-in images are made of: readable, not writable,
// as an image's code is.
const uint8_t* ReadOnlyMemory(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  auto* p = static_cast<uint8_t*>(memory);
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  mprotect(memory, bytes, PROT_READ);
  return p;
}
const uint8_t* ImageMemory() {
  static const uint8_t* bytes = ReadOnlyMemory(kImageBytes);
  return bytes;
}

std::string HexOf(const char* name, uint32_t seed) {
  SeededMd5 md5(seed);
  md5.Update(name, static_cast<int32_t>(strlen(name)));
  md5.Finish();
  return md5.Hex();
}

// Sends each payload (0x09 requests, 'S' records), then calls ca every
// state.range(0) ms of the test clock until no check is waiting or running:
// the game time it took, the longest call (wall and CPU) beside the call's
// budget, the module's CPU per second of play, and the ratio of the longest
// call to one compress() of the server's canvas (measured in this run).
void RunCheck(benchmark::State& state, BenchModule& module, const std::vector<std::string>& setup,
              const std::string& request, double compress_us) {
  const uint32_t interval = static_cast<uint32_t>(state.range(0));
  double game_s = 0, longest_game_s = 0, longest_wall = 0, longest_cpu = 0, cpu = 0, longest_step = 0;
  int64_t runs = 0;
  uint32_t seed = 1000;
  // The module's first cycles (its files, its settings) are not the check's.
  for (int i = 0; i < 200; ++i) {
    TestClock::now += interval;
    ca(&module.host.record, 0);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (std::string payload : setup) DispatchPayload(&module.host.record, static_cast<int32_t>(payload.size()),
                                                      reinterpret_cast<uint8_t*>(payload.data()), TestClock::now);
    // A fresh seed each run, as the server sends.
    std::string text = std::string(1, '\x09') + "1 " + request;
    const size_t at = text.find("SEED");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(++seed));
    DispatchPayload(&module.host.record, static_cast<int32_t>(text.size()), reinterpret_cast<uint8_t*>(text.data()),
                    TestClock::now);
    module.host.frames.clear();
    state.ResumeTiming();
    Client().core.longest_step_us = 0;
    CallMeter meter;
    meter.interval_ms = interval;
    while ((Client().integrity.running.active || Client().integrity.pending_count > 0) && meter.calls < 2000000)
      meter.Call(&module.host.record);
    longest_step = std::max(longest_step, static_cast<double>(Client().core.longest_step_us));
    longest_wall = std::max(longest_wall, meter.longest_wall_us);
    longest_cpu = std::max(longest_cpu, meter.longest_cpu_us);
    game_s += meter.GameSeconds();
    longest_game_s = std::max(longest_game_s, meter.GameSeconds());
    cpu += meter.cpu_us;
    ++runs;
  }
  state.counters["game_s"] = game_s / static_cast<double>(runs);
  state.counters["slowest_game_s"] = longest_game_s;
  state.counters["budget_us"] = BudgetMicros(interval);
  state.counters["longest_us"] = longest_wall;
  state.counters["longest_cpu_us"] = longest_cpu;
  state.counters["longest_step_us"] = longest_step;
  state.counters["cpu_share"] = cpu / (game_s * 1e6);
  state.counters["longest_share"] = longest_wall / compress_us;
}

// A 16 MiB file of the game's folder.
void BM_FileDigestThroughCa(benchmark::State& state) {
  const double compress_us = ServerCanvasCompressMicros();
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  const std::string folder = std::filesystem::absolute(module.home + "/game").string();
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/pak0.pk3", std::ios::binary)
      .write(reinterpret_cast<const char*>(ImageMemory()), static_cast<std::streamsize>(kImageBytes));
  module.host.game_folders = {folder};
  RunCheck(state, module, {}, "file SEED pak0.pk3", compress_us);
}
BENCHMARK(BM_FileDigestThroughCa)->Apply(EveryCallInterval)->Unit(benchmark::kMillisecond)->Iterations(3);

// A loaded image's 16 MiB of code.
void BM_ImageDigestThroughCa(benchmark::State& state) {
  const double compress_us = ServerCanvasCompressMicros();
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  PlatformImage image = {};
  snprintf(image.name, sizeof image.name, "game.so");
  image.base = reinterpret_cast<uintptr_t>(ImageMemory());
  image.size = static_cast<uint32_t>(kImageBytes);
  image.code = {image.base, image.size};
  const PlatformImageList list = {1, &image};
  PlatformSetImageList(&list);
  RunCheck(state, module, {}, "image SEED game.so code", compress_us);
  PlatformSetImageList(nullptr);
}
BENCHMARK(BM_ImageDigestThroughCa)->Apply(EveryCallInterval)->Unit(benchmark::kMillisecond)->Iterations(3);

// An inventory of 500 loaded images, each with 200 KiB of code (stand-ins
// over read-only memory).
void BM_InventoryThroughCa(benchmark::State& state) {
  const double compress_us = ServerCanvasCompressMicros();
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  std::vector<PlatformImage> images(500);
  const size_t code = 200 * 1024, size = code + 4096;
  static const uint8_t* memory = ReadOnlyMemory(images.size() * size);
  for (size_t i = 0; i < images.size(); ++i) {
    snprintf(images[i].name, sizeof images[i].name, "lib%zu.so", i);
    snprintf(images[i].path, sizeof images[i].path, "/usr/lib/lib%zu.so", i);
    images[i].base = reinterpret_cast<uintptr_t>(memory) + i * size;
    images[i].size = static_cast<uint32_t>(size);
    images[i].code = {images[i].base + 4096, static_cast<uint32_t>(code)};
  }
  const PlatformImageList list = {static_cast<int>(images.size()), images.data()};
  PlatformSetImageList(&list);
  RunCheck(state, module, {}, "inventory SEED", compress_us);
  PlatformSetImageList(nullptr);
}
BENCHMARK(BM_InventoryThroughCa)->Apply(EveryCallInterval)->Unit(benchmark::kMillisecond)->Iterations(3);

// A scan of 2,000 running programs or 1,000 window titles against 512
// records.
void RunScan(benchmark::State& state, bool windows) {
  const double compress_us = ServerCanvasCompressMicros();
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  std::vector<std::string> names;
  for (int64_t i = 0; i < (windows ? 1000 : 2000); ++i)
    names.push_back(windows ? "A window's title, number " + std::to_string(i) : "program" + std::to_string(i) + ".exe");
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  const PlatformNameList list = {static_cast<int>(pointers.size()), pointers.data()};
  if (windows) PlatformSetWindowList(&list); else PlatformSetProgramList(&list);
  // 512 records, in payloads of 30; one of them matches.
  std::vector<std::string> setup;
  const char* kind = windows ? "window" : "program";
  for (int first = 0; first < 512; first += 30) {
    std::string records = "S" + std::to_string(first) + " " + kind + " 77 " + std::to_string(first);
    for (int i = first; i < first + 30 && i < 512; ++i)
      records += " " + HexOf(i == 100 ? pointers[pointers.size() / 2] : ("cheat" + std::to_string(i)).c_str(), 77);
    setup.push_back(records);
  }
  RunCheck(state, module, setup, std::string("scan ") + kind, compress_us);
  if (windows) PlatformSetWindowList(nullptr); else PlatformSetProgramList(nullptr);
}
void BM_ProgramScanThroughCa(benchmark::State& state) { RunScan(state, false); }
void BM_WindowScanThroughCa(benchmark::State& state) { RunScan(state, true); }
BENCHMARK(BM_ProgramScanThroughCa)->Apply(EveryCallInterval)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowScanThroughCa)->Apply(EveryCallInterval)->Unit(benchmark::kMillisecond)->Iterations(3);

// This machine's own process list, read from /proc, as a scan reads it.
void BM_ProgramScanOfThisMachine(benchmark::State& state) {
  const double compress_us = ServerCanvasCompressMicros();
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  std::vector<std::string> setup = {"S1 program 77 0 " + HexOf("init", 77)};
  RunCheck(state, module, setup, "scan program", compress_us);
}
BENCHMARK(BM_ProgramScanOfThisMachine)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

// What each step of an image's digest asks: whether the image is still
// there and the range readable and not writable, answered from the look at
// the process's map while no library was loaded or unloaded; and the look
// itself, taken once per check.
void BM_CheckImageRange(benchmark::State& state) {
  PlatformImage own;
  PlatformForgetImageLook();
  if (!PlatformFindImage(nullptr, reinterpret_cast<uintptr_t>(&ca), &own)) state.SkipWithError("no own image");
  for (auto _ : state)
    benchmark::DoNotOptimize(PlatformCheckImageRange(own, own.code.address, own.code.length < 4096 ? own.code.length : 4096));
}
BENCHMARK(BM_CheckImageRange)->Unit(benchmark::kMicrosecond);

void BM_LookAtTheMap(benchmark::State& state) {
  PlatformImage own;
  for (auto _ : state) {
    PlatformForgetImageLook();
    benchmark::DoNotOptimize(PlatformFindImage(nullptr, reinterpret_cast<uintptr_t>(&ca), &own));
  }
}
BENCHMARK(BM_LookAtTheMap)->Unit(benchmark::kMicrosecond);

}  // namespace
