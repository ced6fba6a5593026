// The work paced by the module's own CPU time: checks and screenshots go on
// in every ca call within a budget that grows with the game time since the
// last call. The stand-in work clock makes every step cost step_us.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel/checks_wire.h"
#include "core/client_state.h"
#include "core/paced_work.h"
#include "platform/platform.h"
#include "screenshot/delivery.h"
#include "support/module_test.h"
#include "support/test_bytes.h"
#include "util/work_budget.h"

namespace {

// The budget of a call made interval_ms after the last, in microseconds.
int64_t BudgetOf(uint32_t interval_ms) {
  return std::min(BudgetEarned(static_cast<int32_t>(interval_ms)), MostBudget());
}

const uint8_t kImageBytes[40 * 1024] = {3, 1, 4, 1, 5};
const uint8_t kSmallImageBytes[4096] = {2, 7, 1, 8};

class PacedWork : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    Client().protocol.connection.frames_received = 1;
    folder = std::filesystem::absolute(home_base + "/game").string();
    std::filesystem::create_directories(folder);
    host.game_folders = {folder};
    TestWorkClock::step_us = kStepUs;
  }
  void TearDown() override {
    PlatformSetImageList(nullptr);
    ConnectedTest::TearDown();
  }
  std::string GameFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return bytes;
  }
  void Request(const std::string& text) { ASSERT_TRUE(DeliverPlain(std::string("\x09") + text)); }

  // What a run of calls did: the steps of each call, and the answers that
  // arrived (without their kind), with the call each came after.
  struct Calls {
    std::vector<int> steps;
    std::vector<std::string> answers;
    int answered_at = -1;  // the call after which the first answer came
  };
  // Calls ca every interval_ms until an answer arrives, or most calls.
  Calls CallUntilAnswered(uint32_t interval_ms, int most) {
    Calls calls;
    for (int i = 0; i < most && calls.answers.empty(); ++i) CallOnce(interval_ms, &calls);
    return calls;
  }
  void CallOnce(uint32_t interval_ms, Calls* calls) {
    const uint32_t before = Client().core.paced_steps;
    Cycle(interval_ms);
    calls->steps.push_back(static_cast<int>(Client().core.paced_steps - before));
    for (const PeerFrame& frame : TakeFrames())
      if (!frame.payload.empty() && frame.payload[0] == 0x09) {
        calls->answers.push_back(frame.Text().substr(1));
        if (calls->answered_at < 0) calls->answered_at = static_cast<int>(calls->steps.size());
      }
  }
  static const uint32_t kStepUs = 50;
  std::string folder;
};

}  // namespace

TEST_F(PacedWork, ACallStopsAtItsBudgetAndTheWorkResumesWhereItStopped) {
  const std::string bytes = GameFile("pak.pk3", Grainy(64 * checks_wire::kFileStepBytes));
  Request("1 file 4242 pak.pk3");
  const Calls calls = CallUntilAnswered(16, 1000);
  // Read in 64 steps over many calls, every byte once and in order.
  ASSERT_EQ(calls.answers, std::vector<std::string>{"1 file digest 0 " + std::to_string(bytes.size()) + " " +
                                                     Digest(bytes.data(), bytes.size(), 4242)});
  // No call went past its budget by more than a step: a call of 288 us
  // (and what the call before left unspent, less than a step) takes at most
  // six steps of 50 us.
  const int64_t budget = BudgetOf(16);
  ASSERT_EQ(budget, 288);  // 300 us for each 1/60 s, TG_BUDGET's default
  const int most = static_cast<int>((budget + kStepUs - 1) / kStepUs);
  EXPECT_EQ(*std::max_element(calls.steps.begin(), calls.steps.end()), most);
  EXPECT_GE(calls.answered_at, 65 / most);
  // Over the run the work took its share of the game's time, a call's
  // budget either way: the check's start and 64 steps in all.
  int total = 0;
  for (int steps : calls.steps) total += steps;
  EXPECT_EQ(total, 65);
  const int64_t earned = budget * static_cast<int64_t>(calls.steps.size());
  EXPECT_NEAR(static_cast<double>(kStepUs * total), static_cast<double>(earned), static_cast<double>(budget + kStepUs));
}

TEST_F(PacedWork, TheSameWorkTakesTheSameGameTimeAtEveryCallRate) {
  const std::string bytes = GameFile("pak.pk3", Grainy(256 * checks_wire::kFileStepBytes));
  // Game time to the answer at 16 ms (60 calls a second), then at the other
  // rates: within a call or two and a tenth of it.
  const uint32_t intervals[] = {16, 7, 33, 60};
  double reference_ms = 0;
  uint32_t seed = 100;
  for (uint32_t interval : intervals) {
    Request(std::to_string(seed) + " file " + std::to_string(seed) + " pak.pk3");
    const Calls calls = CallUntilAnswered(interval, 10000);
    ASSERT_EQ(calls.answers.size(), 1u) << interval;
    const double game_ms = static_cast<double>(calls.answered_at) * interval;
    if (interval == 16) reference_ms = game_ms;
    EXPECT_NEAR(game_ms, reference_ms, 2.0 * interval + reference_ms / 10) << "calls every " << interval << " ms";
    ++seed;
  }
  // A call after a long pause (5 calls a second) holds at its cap.
  Request("200 file 200 pak.pk3");
  const Calls slow = CallUntilAnswered(200, 10000);
  ASSERT_EQ(slow.answers.size(), 1u);
  ASSERT_EQ(BudgetOf(200), 1200);  // four shares
  EXPECT_NEAR(*std::max_element(slow.steps.begin(), slow.steps.end()), static_cast<int>(BudgetOf(200) / kStepUs), 1);
}

TEST_F(PacedWork, AStepBeyondTheBudgetIsPaidBackByTheNextCalls) {
  GameFile("pak.pk3", Grainy(64 * checks_wire::kFileStepBytes));
  TestWorkClock::step_us = 1000;  // each step costs three and a half calls' budget
  Request("1 file 7 pak.pk3");
  Calls calls;
  for (int i = 0; i < 35; ++i) CallOnce(16, &calls);
  int total = 0, idle = 0;
  for (int steps : calls.steps) {
    EXPECT_LE(steps, 1);
    total += steps;
    idle += steps == 0 ? 1 : 0;
  }
  // 35 calls of 288 us pay for ten steps of 1000 us, give or take one.
  EXPECT_NEAR(total, 35 * BudgetOf(16) / 1000, 1);
  EXPECT_GT(idle, 20);
}

TEST_F(PacedWork, NoCreditIsEarnedWhileThereIsNothingToDo) {
  GameFile("pak.pk3", Grainy(64 * checks_wire::kFileStepBytes));
  for (int i = 0; i < 100; ++i) Cycle(100);  // ten idle seconds
  Request("1 file 9 pak.pk3");
  Calls calls;
  CallOnce(16, &calls);
  // One call's share (288 us: six steps at most), not ten seconds' (the
  // most a call may hold, 24 steps).
  EXPECT_GT(calls.steps[0], 0);
  EXPECT_LE(calls.steps[0], static_cast<int>((BudgetOf(16) + kStepUs - 1) / kStepUs));
}

TEST_F(PacedWork, TheBudgetIsTheHostsToSetWithinItsRange) {
  GameFile("pak.pk3", Grainy(64 * checks_wire::kFileStepBytes));
  Run("TG_BUDGET 150");
  EXPECT_EQ(BudgetOf(16), 144);
  Request("1 file 3 pak.pk3");
  Calls calls;
  for (int i = 0; i < 10; ++i) CallOnce(16, &calls);
  for (int steps : calls.steps) EXPECT_LE(steps, 3);
  // A value out of its range (50 to 2000 us) is taken as its nearest end,
  // as every number setting is.
  Run("TG_BUDGET 10");
  EXPECT_EQ(Client().settings.values.budget_us, 50);
  Run("TG_BUDGET 100000");
  EXPECT_EQ(Client().settings.values.budget_us, 2000);
}

TEST_F(PacedWork, NothingIsPacedWhileTheModuleIsOffHaltedOrWithoutAServer) {
  const std::string bytes = GameFile("pak.pk3", Grainy(8 * checks_wire::kFileStepBytes));
  Request("1 file 5 pak.pk3");
  struct Case {
    const char* what;
    void (*set)(bool off);
  } cases[] = {
      {"disabled", [](bool off) { Client().settings.enabled = off ? 0 : 1; }},
      {"halted", [](bool off) { Client().core.halted = off ? 1 : 0; }},
  };
  for (const Case& c : cases) {
    c.set(true);
    Calls calls;
    for (int i = 0; i < 20; ++i) CallOnce(16, &calls);
    c.set(false);
    for (int steps : calls.steps) EXPECT_EQ(steps, 0) << c.what;
    EXPECT_TRUE(calls.answers.empty()) << c.what;
  }
  const Calls calls = CallUntilAnswered(16, 100);
  EXPECT_EQ(calls.answers,
            std::vector<std::string>{"1 file digest 0 " + std::to_string(bytes.size()) + " " +
                                     Digest(bytes.data(), bytes.size(), 5)});
}

TEST_F(PacedWork, ACheckCutShortByANewGameServerIsDroppedUnanswered) {
  GameFile("pak.pk3", Grainy(64 * checks_wire::kFileStepBytes));
  Request("1 file 11 pak.pk3");
  Calls calls;
  CallOnce(16, &calls);
  ASSERT_TRUE(Client().integrity.running.active);
  ASSERT_GT(Client().integrity.running.digest.done, 0u);
  // The player moves to another server mid-check: the old server's check
  // goes with its connection, and nothing of it reaches the new one.
  host.server_address = "127.0.0.1:27961";
  CallOnce(16, &calls);
  EXPECT_FALSE(Client().integrity.running.active);
  Client().protocol.connection.frames_received = 1;
  const std::string small = GameFile("small.cfg", "seta x 1\n");
  Request("2 file 11 small.cfg");  // the same seed: the new connection has used none
  const Calls after = CallUntilAnswered(16, 100);
  EXPECT_EQ(after.answers, std::vector<std::string>{"2 file digest 0 9 " + Digest(small.data(), small.size(), 11)});
  EXPECT_TRUE(calls.answers.empty());
}

TEST_F(PacedWork, AnImageUnloadedDuringTheInventoryIsReportedChangedAndTheRestGoOn) {
  PlatformImage images[2] = {};
  snprintf(images[0].name, sizeof images[0].name, "cheat.so");
  images[0].base = reinterpret_cast<uintptr_t>(kImageBytes);
  images[0].size = sizeof kImageBytes;
  images[0].code = {images[0].base, images[0].size};  // three steps
  snprintf(images[1].name, sizeof images[1].name, "game.so");
  images[1].base = reinterpret_cast<uintptr_t>(kSmallImageBytes);
  images[1].size = sizeof kSmallImageBytes;
  images[1].code = {images[1].base, images[1].size};
  const PlatformImageList both = {2, images};
  const PlatformImageList second_only = {1, images + 1};
  PlatformSetImageList(&both);
  TestWorkClock::step_us = 1000;  // a step a call
  Request("1 inventory 21");
  Calls calls;
  // The start (the list taken), then the first step of the first image.
  for (int i = 0; i < 20 && Client().integrity.running.inventory.digest.done == 0; ++i) CallOnce(16, &calls);
  ASSERT_EQ(Client().integrity.running.inventory.image_index, 0);
  PlatformSetImageList(&second_only);  // unloaded midway
  for (int i = 0; i < 100 && calls.answers.size() < 2; ++i) CallOnce(16, &calls);
  ASSERT_EQ(calls.answers.size(), 2u);
  EXPECT_NE(calls.answers[0].find("\"cheat.so\" 40960 other changed"), std::string::npos) << calls.answers[0];
  EXPECT_NE(calls.answers[0].find("\"game.so\" 4096 other " + Digest(kSmallImageBytes, sizeof kSmallImageBytes, 21)),
            std::string::npos)
      << calls.answers[0];
  EXPECT_EQ(calls.answers[1], "1 inventory done 2");
}

TEST_F(PacedWork, AScreenshotTakesTheSameGameTimeAtEveryCallRate) {
  PlatformStandInDisplay* display = PlatformTestDisplay();
  if (display == nullptr) GTEST_SKIP() << "no stand-in display on this system";
  TestWorkClock::step_us = 20;
  double reference_ms = 0;
  for (uint32_t interval : {16u, 7u, 60u}) {
    screenshot::FreeScreenshotSlots();
    Run("tg_GetSs");
    const ScreenshotSlot& slot = Client().screenshots.slots[0];
    const uint32_t steps_before = Client().core.paced_steps;
    int calls = 0;
    while (slot.state != kSlotDone && calls < 20000) {
      Cycle(interval);
      ++calls;
    }
    ASSERT_EQ(slot.state, kSlotDone) << interval;
    const double game_ms = static_cast<double>(calls) * interval;
    if (interval == 16) reference_ms = game_ms;
    // The main work's turns (every other cycle of tg_Sleep) move the slot
    // on: a few of them either way.
    EXPECT_NEAR(game_ms, reference_ms, 6.0 * 2 * 60 + reference_ms / 10) << "calls every " << interval << " ms";
    // A 640 x 480 picture is hundreds of small steps, none of them the
    // whole of a stage.
    EXPECT_GT(Client().core.paced_steps - steps_before, 300u) << interval;
  }
}
