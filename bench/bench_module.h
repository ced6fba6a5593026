// A started module for the benchmarks: a fake host that records nothing, a
// fixed clock and a scratch home directory. With a server address the
// module is connected and the server has spoken.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/client_state.h"
#include "core/paced_work.h"
#include "platform/platform.h"
#include "support/fake_host.h"
#include "tallyguard/host_interface.h"
#include <benchmark/benchmark.h>

struct BenchModule {
  FakeHost host;
  std::string home;

  explicit BenchModule(const char* scratch, const char* server_address = nullptr) : home(scratch) {
    ResetClientState();
    TestClock::now = 5000000;
    TestClock::step_ms = 0;
    PlatformSetTickSource(TestClock::Read);
    std::filesystem::create_directories(home);
    host.cvars["fs_homepath"] = home;
    host.cvars["cl_tallyguard"] = "1";
    if (server_address != nullptr) host.server_address = server_address;
    host.keep_prints = false;
    ca(&host.record, 0);
    if (server_address != nullptr) {
      Client().protocol.connection.frames_received = 1;
      Client().protocol.connection.hello_seen = 1;
    }
  }
  ~BenchModule() {
    ResetClientState();
    PlatformSetTickSource(nullptr);
    std::filesystem::remove_all(home);
  }
};

// The call intervals the paced-work rows are run at: a game calling ca at
// 144, 60, 30 and 16 frames a second.
inline void EveryCallInterval(benchmark::internal::Benchmark* benchmark) {
  for (int interval : {7, 16, 33, 60}) benchmark->Arg(interval);
}

// What a run of ca calls cost: the longest call by the wall and by this
// thread's CPU time, the CPU time of all calls, and the game time they
// covered (calls times the interval of the test clock).
struct CallMeter {
  double longest_wall_us = 0, longest_cpu_us = 0, cpu_us = 0;
  int64_t calls = 0;
  uint32_t interval_ms = 16;

  static double CpuMicros() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
  }
  // Advances the test clock by the interval and times one ca call.
  void Call(HostInterface* host) {
    TestClock::now += interval_ms;
    const double cpu = CpuMicros();
    const auto wall = std::chrono::steady_clock::now();
    ca(host, 0);
    const double took_wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall).count();
    const double took_cpu = CpuMicros() - cpu;
    longest_wall_us = std::max(longest_wall_us, took_wall);
    longest_cpu_us = std::max(longest_cpu_us, took_cpu);
    cpu_us += took_cpu;
    ++calls;
  }
  double GameSeconds() const { return static_cast<double>(calls) * interval_ms / 1000.0; }
};

// The budget of a call interval_ms after the last.
inline double BudgetMicros(uint32_t interval_ms) {
  return static_cast<double>(std::min(BudgetEarned(static_cast<int32_t>(interval_ms)), MostBudget()));
}

// One compress() of a server screenshot's canvas (280 x 280 of the harness's
// flat scene, the canvas that compresses fastest), in microseconds: the
// median of five, taken once; call it before making a BenchModule.
double ServerCanvasCompressMicros();
