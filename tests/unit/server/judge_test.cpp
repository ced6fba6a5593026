// tgserver's judging of the checks' answers: against a catalogue of clean
// folders, under the operator's policies, whatever names a player's answers
// carry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/catalogue.h"
#include "server/checks.h"
#include "util/seeded_md5.h"

namespace {

namespace fs = std::filesystem;

std::string Digest(const std::string& bytes, uint32_t seed) {
  SeededMd5 md5(seed);
  md5.Update(bytes.data(), static_cast<int32_t>(bytes.size()));
  md5.Finish();
  return md5.Hex();
}

void Put(std::string* bytes, size_t at, uint64_t value, int width) {
  for (int k = 0; k < width; ++k) (*bytes)[at + k] = static_cast<char>(value >> (8 * k));
}

// The smallest 64-bit ELF file: one load segment, readable and executable,
// holding the whole file, so its code is the file itself.
std::string Elf(char fill, size_t size = 4096) {
  std::string bytes(size, fill);
  bytes.replace(0, 4, "\x7F" "ELF");
  bytes[4] = 2;  // 64 bits
  bytes[5] = 1;  // little-endian
  Put(&bytes, 0x20, 64, 8);  // program headers at 64
  Put(&bytes, 0x36, 56, 2);
  Put(&bytes, 0x38, 1, 2);
  Put(&bytes, 64, 1, 4);  // PT_LOAD
  Put(&bytes, 68, 5, 4);  // readable, executable
  Put(&bytes, 72, 0, 8);
  Put(&bytes, 80, 0, 8);
  Put(&bytes, 96, size, 8);
  Put(&bytes, 104, size, 8);
  return bytes;
}

std::string Text(const Bytes& payload) {
  std::string text;
  for (size_t i = 1; i < payload.size() && payload[i] != 0; ++i) text.push_back(static_cast<char>(payload[i]));
  return text;
}

Bytes Answer(const std::string& text) {
  const std::string payload = '\x09' + text + '\0';
  return Bytes(payload.begin(), payload.end());
}

class Judging : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tg_judge_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // Two versions of the game code under one name, a library under its
    // own name, a game pak, and a folder named as a game folder is.
    File("clean/shims/cgamex86_64.so", Elf('a'));
    File("clean/real/cgamex86_64.so", Elf('b'));
    File("clean/system/libSDL2-2.0.so.0", Elf('s', 8192));
    File("clean/baseoa/pak0.pk3", "the game's pak");
    File("cheats/aimbot.so", Elf('x'));
    std::string error;
    ASSERT_GT(clean.AddFolder((root / "clean").string(), &error), 0) << error;
    ASSERT_GT(cheats.AddFolder((root / "cheats").string(), &error), 0) << error;
  }
  void TearDown() override { fs::remove_all(root); }
  void File(const std::string& name, const std::string& bytes) {
    fs::create_directories((root / name).parent_path());
    std::ofstream((root / name).string(), std::ios::binary) << bytes;
  }
  // Asks words; gives the request's id and seed.
  void Ask(CheckJudge& judge, const std::string& words, std::string* id, uint32_t* seed) {
    std::string error;
    const std::string request = Text(judge.Request(words, &error));
    ASSERT_EQ(error, "");
    *id = request.substr(0, request.find(' '));
    const size_t at = request.find(' ', request.find(' ') + 1) + 1;
    *seed = static_cast<uint32_t>(std::stoul(request.substr(at)));
  }
  // The verdict on an inventory of these entries ("name" size class result
  // lists, where a result "@x" is the code digest of file x under the seed).
  std::string Inventory(CheckJudge& judge, const std::vector<std::vector<std::string>>& entries) {
    std::string id;
    uint32_t seed = 0;
    Ask(judge, "inventory", &id, &seed);
    std::string part = id + " inventory part";
    for (std::vector<std::string> entry : entries) {
      if (entry[3][0] == '@') {
        std::ifstream in((root / entry[3].substr(1)).string(), std::ios::binary);
        entry[3] = Digest(std::string(std::istreambuf_iterator<char>(in), {}), seed);
      }
      part += " \"" + entry[0] + "\" " + entry[1] + " " + entry[2] + " " + entry[3] + " " + entry[4];
    }
    judge.Judge(Answer(part));
    return judge.Judge(Answer(id + " inventory done " + std::to_string(entries.size())));
  }
  fs::path root;
  Catalogue clean, cheats;
};

}  // namespace

TEST_F(Judging, CodeIsCleanWhenAnyKnownCopyHoldsItWhereverItLives) {
  JudgePolicy strict;
  strict.unknown = strict.unknown_system = UnknownPolicy::kViolation;
  CheckJudge judge(clean, cheats, strict);
  // Either version of the game code; SDL copied elsewhere; the kernel's own.
  EXPECT_EQ(Inventory(judge, {{"cgamex86_64.so", "4096", "game", "@clean/shims/cgamex86_64.so", "both"},
                              {"libSDL2-2.0.so.0", "8192", "other", "@clean/system/libSDL2-2.0.so.0", "both"},
                              {"[vdso]", "8192", "system", std::string(32, 'A'), "memory-only"}}),
            "check inventory: clean (3 images)");
  EXPECT_EQ(Inventory(judge, {{"cgamex86_64.so", "4096", "game", "@clean/real/cgamex86_64.so", "both"}}),
            "check inventory: clean (1 images)");
  // A copy under another name is found by its loaded size.
  EXPECT_EQ(Inventory(judge, {{"libSDL2.so", "8192", "other", "@clean/system/libSDL2-2.0.so.0", "both"}}),
            "check inventory: clean (1 images)");
}

TEST_F(Judging, UnknownCodeIsJudgedAsTheOperatorSetsAndHiddenCodeIsAViolation) {
  const std::vector<std::vector<std::string>> game_lib = {
      {"helper.so", "4096", "game", std::string(32, 'C'), "both"}};
  const std::vector<std::vector<std::string>> system_lib = {
      {"libfoo.so", "4096", "system", std::string(32, 'C'), "both"}};
  struct Case {
    UnknownPolicy unknown, unknown_system;
    const std::vector<std::vector<std::string>>* entries;
    const char* verdict;
  } cases[] = {
      {UnknownPolicy::kAccept, UnknownPolicy::kViolation, &game_lib, "check inventory: clean (1 images)"},
      {UnknownPolicy::kUnknown, UnknownPolicy::kViolation, &game_lib,
       "check inventory: unknown (helper.so (game) is unknown code)"},
      {UnknownPolicy::kViolation, UnknownPolicy::kAccept, &game_lib,
       "check inventory: VIOLATION helper.so (game) is unknown code"},
      {UnknownPolicy::kViolation, UnknownPolicy::kAccept, &system_lib, "check inventory: clean (1 images)"},
      {UnknownPolicy::kAccept, UnknownPolicy::kUnknown, &system_lib,
       "check inventory: unknown (libfoo.so (system) is unknown code)"},
  };
  for (const Case& c : cases) {
    JudgePolicy policy;
    policy.unknown = c.unknown;
    policy.unknown_system = c.unknown_system;
    CheckJudge judge(clean, cheats, policy);
    EXPECT_EQ(Inventory(judge, *c.entries), c.verdict);
  }
  // Whatever the policy: code hidden from the loader's list and a known
  // cheat by its code or by its name (code that can be written, once asked
  // again, below).
  JudgePolicy lenient;
  lenient.unknown = lenient.unknown_system = UnknownPolicy::kAccept;
  lenient.cheat_names = {"wallhack.so"};
  CheckJudge judge(clean, cheats, lenient);
  EXPECT_EQ(Inventory(judge, {{"hidden.so", "4096", "other", std::string(32, 'D'), "memory-only"},
                              {"renamed.so", "4096", "game", "@cheats/aimbot.so", "both"},
                              {"wallhack.so", "4096", "other", std::string(32, 'E'), "both"}}),
            "check inventory: VIOLATION hidden.so (other) is hidden from the loader's list and is unknown code; "
            "renamed.so is the known cheat aimbot.so; wallhack.so is a known cheat");
  EXPECT_EQ(judge.violations, 1);
}

TEST_F(Judging, AnInventoryThatChangedWhileReadIsAskedAgainWithAFreshSeedAFewTimes) {
  JudgePolicy policy;
  CheckJudge judge(clean, cheats, policy);
  const std::vector<std::vector<std::string>> reloading = {
      {"renderer.so", "4096", "system", "unmapped", "both"},
      {"cgamex86_64.so", "4096", "game", "@clean/shims/cgamex86_64.so", "loader-only"}};
  EXPECT_EQ(Inventory(judge, reloading), "check inventory: asked again: 2 images changed while the inventory was read");
  std::vector<Bytes> again = judge.TakeFollowUps();
  ASSERT_EQ(again.size(), 1u);
  std::string id = Text(again[0]).substr(0, Text(again[0]).find(' '));
  uint32_t first_seed = static_cast<uint32_t>(std::stoul(Text(again[0]).substr(Text(again[0]).rfind(' ') + 1)));
  EXPECT_EQ(Text(again[0]).substr(id.size()), " inventory " + std::to_string(first_seed));
  // Answered with the images settled: judged on this answer alone.
  std::ifstream in((root / "clean/shims/cgamex86_64.so").string(), std::ios::binary);
  const std::string code(std::istreambuf_iterator<char>(in), {});
  judge.Judge(Answer(id + " inventory part \"cgamex86_64.so\" 4096 game " + Digest(code, first_seed) + " both"));
  EXPECT_EQ(judge.Judge(Answer(id + " inventory done 1")), "check inventory: clean (1 images)");
  // Changing every time: asked twice more, then judged as it stands.
  EXPECT_EQ(Inventory(judge, reloading).substr(0, 27), "check inventory: asked agai");
  for (int retry = 0; retry < CheckJudge::kMostInventoryRetries; ++retry) {
    again = judge.TakeFollowUps();
    ASSERT_EQ(again.size(), 1u);
    id = Text(again[0]).substr(0, Text(again[0]).find(' '));
    judge.Judge(Answer(id + " inventory part \"renderer.so\" 4096 system writable both"));
    const std::string verdict = judge.Judge(Answer(id + " inventory done 1"));
    if (retry + 1 < CheckJudge::kMostInventoryRetries) {
      EXPECT_EQ(verdict.substr(0, 27), "check inventory: asked agai");
    } else {
      EXPECT_EQ(verdict, "check inventory: VIOLATION renderer.so (system) has code that can be written");
    }
  }
  EXPECT_TRUE(judge.TakeFollowUps().empty());
}

TEST_F(Judging, APlayersNamesAreOnlyLookedUpAndShownSafely) {
  JudgePolicy policy;
  policy.unknown = policy.unknown_system = UnknownPolicy::kViolation;
  CheckJudge judge(clean, cheats, policy);
  // Names of the catalogue's folders, paths out of it, devices, odd bytes,
  // a very long name, and numbers that are none or too large.
  const std::string long_name(5000, 'n');
  const std::string verdict =
      Inventory(judge, {{"baseoa", "4096", "game", std::string(32, 'A'), "both"},
                        {"shims", "99999999999999999999", "game", std::string(32, 'A'), "both"},
                        {"../../../../etc/passwd", "-1", "other", std::string(32, 'A'), "both"},
                        {"/dev/zero", "4096", "other", std::string(32, 'A'), "both"},
                        {"CON", "4096", "other", std::string(32, 'A'), "both"},
                        {"odd\x01\x1b[2Jname\xff", "4096", "other", "no-such\x07reason", "sideways"},
                        {long_name, "4096", "other", std::string(32, 'A'), "both"}});
  EXPECT_EQ(verdict.substr(0, 27), "check inventory: VIOLATION ");
  EXPECT_NE(verdict.find("baseoa (game) is unknown code"), std::string::npos);
  EXPECT_NE(verdict.find("odd??[2Jname? (other) could not be read: no-such?reason"), std::string::npos);
  EXPECT_EQ(verdict.find(long_name), std::string::npos);  // shown cut short
  for (char c : verdict) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << verdict;
  // Answers that make no sense are reported, never thrown.
  const std::string nonsense[] = {"", "x", "1", "99999999999999999999 file digest", "1 inventory part \"",
                                  std::string(3000, '9') + " file digest 0 1 " + std::string(32, 'A')};
  for (const std::string& text : nonsense) EXPECT_NE(judge.Judge(Answer(text)), "") << text;
}

TEST_F(Judging, AFileIsCleanWhenItMatchesAnyVersionOfItAndNeverReadsAFolder) {
  JudgePolicy policy;
  CheckJudge judge(clean, cheats, policy);
  File("clean2/baseoa/pak0.pk3", "the game's pak, patched");
  std::string error;
  ASSERT_EQ(clean.AddFolder((root / "clean2").string(), &error), 1);
  const struct Case {
    const char* words;
    std::string bytes;  // what the player's copy holds
    const char* verdict;
  } cases[] = {
      {"file baseoa/pak0.pk3", "the game's pak", "clean"},
      {"file baseoa/pak0.pk3", "the game's pak, patched", "clean"},
      {"file baseoa/pak0.pk3 4 4", "game", "clean"},
      {"file baseoa/pak0.pk3 4 4", "GAME", "VIOLATION digest "},
      {"file ../clean/baseoa/pak0.pk3", "the game's pak", "unknown (no clean copy of ../clean/baseoa/pak0.pk3)"},
      {"image cgamex86_64.so code", Elf('b'), "clean"},
  };
  // A folder of the clean copies is never asked for as a file, nor is an
  // empty one (which the catalogue holds no file of).
  fs::create_directories(root / "clean2" / "baseoa" / "maps");
  for (const char* folder : {"baseoa", "baseoa/maps"}) {
    EXPECT_TRUE(judge.Request(std::string("file ") + folder, &error).empty()) << folder;
    EXPECT_EQ(error, std::string("check file: ") + folder +
                         " is a folder of the clean copies, or no regular file there: not asked");
  }
  for (const Case& c : cases) {
    std::string id;
    uint32_t seed = 0;
    Ask(judge, c.words, &id, &seed);
    const std::string verb = std::string(c.words).substr(0, std::string(c.words).find(' '));
    const std::string folder = verb == "file" ? "0 " : "";
    const std::string verdict = judge.Judge(Answer(id + " " + verb + " digest " + folder +
                                                   std::to_string(c.bytes.size()) + " " + Digest(c.bytes, seed)));
    EXPECT_EQ(verdict.substr(0, verdict.find(':') + 2), "check " + std::string(c.words) + ": ") << c.words;
    EXPECT_EQ(verdict.substr(verdict.find(':') + 2, strlen(c.verdict)), c.verdict) << c.words;
  }
}
