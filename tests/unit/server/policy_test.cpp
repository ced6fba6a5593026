// tgserver.conf: every key read into the policy, folders taken from the
// file's own folder, lists replacing their defaults; a fault names its line
// and stops the reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/policy.h"

namespace {

namespace fs = std::filesystem;

class PolicyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // When kPolicyFilesRead is false the test is skipped here, before root is set or any folder is
    // made.
    if (!kPolicyFilesRead) GTEST_SKIP() << "this build reads no configuration";
    root = fs::temp_directory_path() /
           ("tg_policy_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A folder left behind by an earlier run of the same test is cleared first, so each test
    // starts with an empty folder named after itself.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary ofstream is destroyed at the end of its statement, which flushes and closes the
  // file before ReadPolicyFile opens it. Each call overwrites the same tgserver.conf.
  bool Read(const std::string& text, Policy* policy, std::string* error) {
    const std::string path = (root / "tgserver.conf").string();
    std::ofstream(path) << text;
    return ReadPolicyFile(path, policy, error);
  }
  fs::path root;
};

// Every section and key appears once. Keys that may repeat (clean, at_connect, rule) appear twice,
// to show that repeated lines add to the list rather than replace it.
TEST_F(PolicyFile, EveryKeyIsRead) {
  Policy policy;
  std::string error;
  ASSERT_TRUE(Read("; a comment\n"
                   "[server]\nport = 27971\nshots = shots\nstore = /var/lib/tg/tg.db\n"
                   "[catalogue]\nclean = clean/a, clean/b\nclean = /abs\ncheats = cheats\ncheat_names = x.dll\n"
                   "[checks]\nat_connect = inventory\nat_connect = own\nevery_seconds = 60\njitter_percent = 10\n"
                   "files = baseoa/pak0.pk3\nrange_above_mb = 8\nrange_mb = 2\nscan_programs = speedhack\n"
                   "scan_windows = aimbot\nunknown = violation\nunknown_system = accept\nastray = violation\n"
                   "[cvars]\nrule = r_picmip in 0 3\nrule = cg_fov exclude x\n"
                   "[screenshots]\nevery_seconds = 0\nsize = 320 240 50 50 1\n"
                   "[module]\nrequired = no\nwait_seconds = 5\nquiet_seconds = 60\n"
                   "[outcomes]\nviolation = ban 60\nunknown = warn\nnot_checked = warn\nchecks_off = ban 5\nno_module = log\n"
                   "quiet = kick\n",
                   &policy, &error))
      << error;
  // Relative values are joined to the config file's own folder with "/". For example, "shots"
  // becomes folder + "/shots", while "/var/lib/tg/tg.db" and "/abs" stay as written.
  const std::string folder = root.string();
  EXPECT_EQ(policy.port, 27971);
  EXPECT_EQ(policy.shots, folder + "/shots");
  EXPECT_EQ(policy.store, "/var/lib/tg/tg.db");
  // The first clean line splits at its comma and drops the space after it. The second clean line
  // adds "/abs", so the list holds three entries in file order.
  EXPECT_EQ(policy.clean, (std::vector<std::string>{folder + "/clean/a", folder + "/clean/b", "/abs"}));
  EXPECT_EQ(policy.cheats, folder + "/cheats");
  EXPECT_EQ(policy.checks, (std::vector<std::string>{"inventory", "own"}));
  EXPECT_EQ(policy.every_seconds, 60);
  EXPECT_EQ(policy.jitter_percent, 10);
  EXPECT_EQ(policy.files, std::vector<std::string>{"baseoa/pak0.pk3"});
  EXPECT_EQ(policy.range_above_mb, 8);
  EXPECT_EQ(policy.range_mb, 2);
  EXPECT_EQ(policy.judge.unknown, UnknownPolicy::kViolation);
  EXPECT_EQ(policy.judge.unknown_system, UnknownPolicy::kAccept);
  EXPECT_EQ(policy.cvar_rules, (std::vector<std::string>{"r_picmip in 0 3", "cg_fov exclude x"}));
  // every_seconds = 0 under [screenshots] is accepted and lands in shot_seconds, separate from the
  // [checks] every_seconds of 60.
  EXPECT_EQ(policy.shot_seconds, 0);
  EXPECT_EQ(policy.shot_size, "320 240 50 50 1");
  EXPECT_FALSE(policy.module_required);
  // "ban 60" yields kind kBan with ban_minutes 60. The checks_off value "ban 5" yields 5 minutes.
  EXPECT_EQ(policy.on_violation.kind, Action::kBan);
  EXPECT_EQ(policy.on_violation.ban_minutes, 60);
  EXPECT_EQ(policy.on_unknown.kind, Action::kWarn);
  EXPECT_EQ(policy.on_not_checked.kind, Action::kWarn);
  EXPECT_EQ(policy.on_checks_off.ban_minutes, 5);
  EXPECT_EQ(policy.on_no_module.kind, Action::kLog);
}

TEST_F(PolicyFile, AFaultNamesItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[server]\nport = 99999\n", "line 2: [server] port = 99999: a whole number from 0 to 65535"},
      {"[server]\nport = abc\n", "line 2: [server] port = abc"},
      {"[server]\n\nprot = 1\n", "line 3: [server] prot = 1: no such key"},
      {"[srever]\nport = 1\n", "[srever] port = 1: no such key"},
      {"[outcomes]\nviolation = explode\n", "log, warn, kick or ban MINUTES"},
      {"[outcomes]\nviolation = ban 0\n", "log, warn, kick or ban MINUTES"},
      {"[screenshots]\nsize = 640 480 50\n", "five whole numbers"},
      {"[cvars]\nrule = r_picmip within 0 3\n", "NAME in|out LOW HIGH"},
      {"[checks]\nunknown = maybe\n", "accept, unknown or violation"},
      {"[module]\nquiet_seconds = 1\n", "from 10 to 86400"},
      {"[server]\nthis line has no equals sign\n", "line 2 is no section"},
  };
  for (const auto& c : cases) {
    Policy policy;
    std::string error;
    // Every case must make the read fail. The text is streamed on failure so the failing case can
    // be identified.
    EXPECT_FALSE(Read(c.text, &policy, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
  Policy policy;
  std::string error;
  // missing.conf is never written, so the read fails before any line is parsed.
  EXPECT_FALSE(ReadPolicyFile((root / "missing.conf").string(), &policy, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

// Only lower-case log, warn, kick or "ban N" are accepted. "ban 525600" is taken and "ban 525601"
// is refused. A missing, negative or zero count is refused, and so are a capitalised word and the
// empty text.
TEST(Actions, OnlyTheFourWordsAreTaken) {
  const struct {
    const char* text;
    bool ok;
    Action::Kind kind;
    int minutes;
  } cases[] = {
      {"log", true, Action::kLog, 0},       {"warn", true, Action::kWarn, 0},      {"kick", true, Action::kKick, 0},
      {"ban 15", true, Action::kBan, 15},   {"ban 525600", true, Action::kBan, 525600},
      {"ban 525601", false, Action::kLog, 0}, {"ban", false, Action::kLog, 0},     {"ban -5", false, Action::kLog, 0},
      {"Kick", false, Action::kLog, 0},     {"", false, Action::kLog, 0},
  };
  for (const auto& c : cases) {
    Action action;
    EXPECT_EQ(ReadAction(c.text, &action), c.ok) << c.text;
    // For refused text the Action's fields are not checked at all.
    if (!c.ok) continue;
    EXPECT_EQ(action.kind, c.kind) << c.text;
    EXPECT_EQ(action.ban_minutes, c.minutes) << c.text;
    // ActionText must give back exactly the text that was read, so "ban 15" round-trips unchanged.
    EXPECT_EQ(ActionText(action), c.text);
  }
}

}  // namespace
