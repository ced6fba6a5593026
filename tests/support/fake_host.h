// The game of the unit tests: the reference host, which records everything
// the module hands to it, and a controllable clock.
#pragma once

#include <cstdint>

#include "host/reference_host.h"

using FakeHost = ReferenceHost;

// The test clock: PlatformTick reads it. Each read adds step_ms afterwards.
struct TestClock {
  static uint32_t now;
  static uint32_t step_ms;
  static uint32_t Read();
};

// The stand-in for the work budget's clock (PlatformWorkClock): each read
// adds step_us afterwards, so a step of paced work costs step_us whatever
// it does, and a call of budget B takes about B / step_us steps.
struct TestWorkClock {
  static uint64_t now_us;
  static uint32_t step_us;
  static uint64_t Read();
};
