// What the game server's checks cost the game's frames: a check from its
// request to its answer through ca calls at a game's pace, the longest call
// and the main-work cycles it took.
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

constexpr uint32_t kFrameMs = 16;  // ca once a game frame
constexpr size_t kImageBytes = 16u << 20;

// Read-only memory the stand-in images are made of: readable, not writable,
// as an image's code is.
const uint8_t* ImageMemory() {
  static uint8_t* bytes = [] {
    void* memory = mmap(nullptr, kImageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* p = static_cast<uint8_t*>(memory);
    for (size_t i = 0; i < kImageBytes; ++i) p[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    mprotect(memory, kImageBytes, PROT_READ);
    return p;
  }();
  return bytes;
}

std::string HexOf(const char* name, uint32_t seed) {
  SeededMd5 md5(seed);
  md5.Update(name, static_cast<int32_t>(strlen(name)));
  md5.Finish();
  return md5.Hex();
}

// Sends each payload (0x09 requests, 'S' records) and runs ca a frame at a
// time until no check is waiting or running: the longest call, and how many
// main-work cycles the whole took.
void RunCheck(benchmark::State& state, BenchModule& module, const std::vector<std::string>& setup,
              const std::string& request) {
  double longest = 0, total = 0, main_cycles = 0, calls = 0;
  int64_t runs = 0;
  uint32_t seed = 1000;
  // The module's first cycles (its files, its settings) are not the check's.
  for (int i = 0; i < 200; ++i) {
    TestClock::now += kFrameMs;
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
    double run_longest = 0;
    int run_main = 0, run_calls = 0;
    while ((Client().integrity.running.active || Client().integrity.pending_count > 0) && run_calls < 200000) {
      TestClock::now += kFrameMs;
      const auto start = std::chrono::steady_clock::now();
      ca(&module.host.record, 0);
      const double took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      run_longest = took > run_longest ? took : run_longest;
      total += took;
      ++run_calls;
      if (Client().core.last_cycle_time == TestClock::now && Client().core.phase == 0) ++run_main;
    }
    longest = run_longest > longest ? run_longest : longest;
    main_cycles += run_main;
    calls += run_calls;
    ++runs;
  }
  state.counters["longest_us"] = longest;
  state.counters["total_us"] = total / static_cast<double>(runs);
  state.counters["main_cycles"] = main_cycles / static_cast<double>(runs);
  state.counters["calls"] = calls / static_cast<double>(runs);
}

// A 16 MiB file of the game's folder.
void BM_FileDigestThroughCa(benchmark::State& state) {
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  const std::string folder = std::filesystem::absolute(module.home + "/game").string();
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/pak0.pk3", std::ios::binary)
      .write(reinterpret_cast<const char*>(ImageMemory()), static_cast<std::streamsize>(kImageBytes));
  module.host.game_folders = {folder};
  RunCheck(state, module, {}, "file SEED pak0.pk3");
}
BENCHMARK(BM_FileDigestThroughCa)->Unit(benchmark::kMillisecond)->Iterations(3);

// A loaded image's 16 MiB of code.
void BM_ImageDigestThroughCa(benchmark::State& state) {
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  PlatformImage image = {};
  snprintf(image.name, sizeof image.name, "game.so");
  image.base = reinterpret_cast<uintptr_t>(ImageMemory());
  image.size = static_cast<uint32_t>(kImageBytes);
  image.code = {image.base, image.size};
  const PlatformImageList list = {1, &image};
  PlatformSetImageList(&list);
  RunCheck(state, module, {}, "image SEED game.so code");
  PlatformSetImageList(nullptr);
}
BENCHMARK(BM_ImageDigestThroughCa)->Unit(benchmark::kMillisecond)->Iterations(3);

// An inventory of N loaded images, each with 16 KiB of code.
void BM_InventoryThroughCa(benchmark::State& state) {
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  std::vector<PlatformImage> images(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < images.size(); ++i) {
    snprintf(images[i].name, sizeof images[i].name, "lib%zu.so", i);
    snprintf(images[i].path, sizeof images[i].path, "/usr/lib/lib%zu.so", i);
    images[i].base = reinterpret_cast<uintptr_t>(ImageMemory()) + i * 32768;
    images[i].size = 32768;
    images[i].code = {images[i].base + 4096, 16384};
  }
  const PlatformImageList list = {static_cast<int>(images.size()), images.data()};
  PlatformSetImageList(&list);
  RunCheck(state, module, {}, "inventory SEED");
  PlatformSetImageList(nullptr);
}
BENCHMARK(BM_InventoryThroughCa)->Arg(25)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

// A scan of N running programs or window titles against 512 records.
void RunScan(benchmark::State& state, bool windows) {
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  std::vector<std::string> names;
  for (int64_t i = 0; i < state.range(0); ++i)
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
  RunCheck(state, module, setup, std::string("scan ") + kind);
  if (windows) PlatformSetWindowList(nullptr); else PlatformSetProgramList(nullptr);
}
void BM_ProgramScanThroughCa(benchmark::State& state) { RunScan(state, false); }
void BM_WindowScanThroughCa(benchmark::State& state) { RunScan(state, true); }
BENCHMARK(BM_ProgramScanThroughCa)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowScanThroughCa)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// This machine's own process list, read from /proc, as a scan reads it.
void BM_ProgramScanOfThisMachine(benchmark::State& state) {
  BenchModule module("bench_checks_home", "127.0.0.1:27960");
  std::vector<std::string> setup = {"S1 program 77 0 " + HexOf("init", 77)};
  RunCheck(state, module, setup, "scan program");
}
BENCHMARK(BM_ProgramScanOfThisMachine)->Unit(benchmark::kMillisecond)->Iterations(3);

// One look at whether a range is readable and not writable: each slice of
// an image's digest takes one.
void BM_CheckRegion(benchmark::State& state) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(ImageMemory());
  for (auto _ : state) benchmark::DoNotOptimize(PlatformCheckRegion(at, 4096));
}
BENCHMARK(BM_CheckRegion)->Unit(benchmark::kMicrosecond);

}  // namespace
