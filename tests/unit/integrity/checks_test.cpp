#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel/checks_wire.h"
#include "common/file_bytes.h"
#include "common/image_file.h"
#include "core/client_state.h"
#include "integrity/integrity.h"
#include "platform/platform.h"
#include "support/module_test.h"
#include "support/test_bytes.h"
#include "util/allocator.h"
#include "util/seeded_md5.h"

namespace {

// Bytes that stay where they are, readable and not writable, for the
// stand-in images.
const uint8_t kImageBytes[3 * 4096] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const uint8_t kLargeImageBytes[600 * 1024] = {1};

// A connected module whose server has spoken, with a game folder.
class Checks : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    Client().protocol.connection.frames_received = 1;
    folder = std::filesystem::absolute(home_base + "/game").string();
    std::filesystem::create_directories(folder + "/baseq");
    host.game_folders = {folder};
  }
  void TearDown() override {
    PlatformSetImageList(nullptr);
    ConnectedTest::TearDown();
  }
  // Sends a request (payload 0x09) and gives the answers that arrive within
  // cycles cycles, without their kind.
  std::vector<std::string> Ask(const std::string& request, int cycles = 40) {
    EXPECT_TRUE(DeliverPlain(std::string(1, '\x09') + request));
    return Collect(cycles);
  }
  std::vector<std::string> Collect(int cycles) {
    std::vector<std::string> answers;
    for (int i = 0; i < cycles; ++i) {
      Cycle(100);
      for (const PeerFrame& frame : TakeFrames())
        if (!frame.payload.empty() && frame.payload[0] == 0x09) answers.push_back(frame.Text().substr(1));
    }
    return answers;
  }
  std::string GameFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return bytes;
  }
  std::string folder;
};

using Answers = std::vector<std::string>;

}  // namespace

TEST_F(Checks, FileDigestIsTheServersSeedOverTheFileReadInSteps) {
  const std::string bytes = GameFile("baseq/pak0.pk3", Grainy(600 * 1024));  // ten steps
  // A call of 1.2 ms takes three steps of 400 us: the answer waits for the
  // last step, calls later.
  TestWorkClock::step_us = 400;
  EXPECT_EQ(Ask("7 file 305419896 baseq/pak0.pk3", 1), Answers{});
  EXPECT_EQ(Collect(40), (Answers{"7 file digest 0 614400 " + Digest(bytes, 305419896)}));
  // A range, and a file in the second folder when the first lacks it.
  host.game_folders = {folder + "/baseq", folder};
  EXPECT_EQ(Ask("8 file 99 baseq/pak0.pk3 1000 5000"),
            (Answers{"8 file digest 1 5000 " + Digest(bytes.substr(1000, 5000), 99)}));
  GameFile("empty.cfg", "");
  EXPECT_EQ(Ask("9 file 5 empty.cfg"), (Answers{"9 file digest 1 0 " + Digest("", 5)}));
}

TEST_F(Checks, RequestsThatMustNotBeReadAreRefusedAtOnce) {
  GameFile("baseq/a.cfg", "seta x 1\n");
  struct Case {
    const char* request;
    const char* answer;
  } cases[] = {
      {"1 file 11 ../outside.txt", "1 file refused bad-path"},
      {"2 file 12 baseq/../../outside.txt", "2 file refused bad-path"},
      {"3 file 13 /etc/passwd", "3 file refused bad-path"},
      {"4 file 14 C:\\windows\\win.ini", "4 file refused bad-path"},
      {"5 file 15 baseq/con.cfg", "5 file refused bad-path"},
      {"6 file 16 baseq\\a.cfg:stream", "6 file refused bad-path"},
      {"7 file 0 baseq/a.cfg", "7 file refused bad-seed"},
      {"8 file 17 baseq/a.cfg -5 3", "8 file refused bad-request"},
      {"9 file 18 baseq/a.cfg 99999999999 3", "9 file refused bad-request"},
      {"10 file 19 baseq/a.cfg 2 0", "10 file refused bad-range"},
      {"11 file 20 baseq/a.cfg 4 100", "11 file refused bad-range"},
      {"12 file 21", "12 file refused bad-request"},
      {"13 image 22 x.so somewhere", "13 image refused bad-request"},
      {"14 own 23 extra", "14 own refused bad-request"},
      {"15 dance 24", "15 dance refused bad-request"},
      {"x file 25 baseq/a.cfg", "0 ? refused bad-request"},
      {"16 file 26 baseq/missing.cfg", "16 file refused no-file"},
      {"17 image 27 no-such-image.so code", "17 image refused no-image"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.request, 2), Answers{c.answer}) << c.request;
  // A seed the connection used once is refused, whatever asks with it.
  EXPECT_EQ(Ask("20 file 77 baseq/a.cfg", 2).size(), 1u);
  EXPECT_EQ(Ask("21 own 77", 2), Answers{"21 own refused bad-seed"});
  // A file past the most a check reads (sparse: it takes no room), whole
  // or in a range; a range of it within the limit is read.
  GameFile("baseq/huge.pk3", "");
  std::filesystem::resize_file(folder + "/baseq/huge.pk3", (1ull << 30) + 1);
  EXPECT_EQ(Ask("23 file 29 baseq/huge.pk3", 2), Answers{"23 file refused too-big"});
  EXPECT_EQ(Ask("24 file 30 baseq/huge.pk3 0 1073741825", 2), Answers{"24 file refused too-big"});
  EXPECT_EQ(Ask("25 file 31 baseq/huge.pk3 1073741824 1"),
            (Answers{"25 file digest 0 1 " + Digest(std::string(1, '\0'), 31)}));
  // A folder or a device under a file's name is no file to read.
  std::filesystem::create_directories(folder + "/baseq/folder.pk3");
  EXPECT_EQ(Ask("26 file 32 baseq/folder.pk3", 2), Answers{"26 file refused no-file"});
  // A host that names no folder, or answers with something that is none.
  host.game_folders = {"relative/folder", "/no/such/folder/at/all"};
  EXPECT_EQ(Ask("22 file 28 baseq/a.cfg", 2), Answers{"22 file refused no-folders"});
}

namespace {

// Fails every request for a step's worth of memory or more.
bool FailLargeAllocations(size_t size, const void*) {
  return size < static_cast<size_t>(checks_wire::kStepBufferBytes);
}

}  // namespace

TEST_F(Checks, NoMemoryForACheckIsBusyAndTheNextCheckRuns) {
  const std::string bytes = GameFile("baseq/a.cfg", "seta x 1\n");
  MemorySetFailureHook(FailLargeAllocations);
  EXPECT_EQ(Ask("1 file 11 baseq/a.cfg", 3), Answers{"1 file refused busy"});
  MemorySetFailureHook(nullptr);
  EXPECT_EQ(Ask("2 file 12 baseq/a.cfg", 3), (Answers{"2 file digest 0 9 " + Digest(bytes, 12)}));
  // The step buffer is kept; the inventory's own list is not to be had.
  MemorySetFailureHook(FailLargeAllocations);
  EXPECT_EQ(Ask("3 inventory 13", 3), Answers{"3 inventory refused busy"});
  MemorySetFailureHook(nullptr);
  EXPECT_EQ(Ask("4 file 14 baseq/a.cfg", 3), (Answers{"4 file digest 0 9 " + Digest(bytes, 14)}));
}

TEST_F(Checks, ImageRegionsAreReadOnlyWhereTheyAreReadableAndNotWritable) {
  std::vector<uint8_t> heap(4096, 7);
  PlatformImage images[2] = {};
  snprintf(images[0].name, sizeof images[0].name, "game.so");
  images[0].base = reinterpret_cast<uintptr_t>(kImageBytes);
  images[0].size = sizeof kImageBytes;
  images[0].code = {images[0].base + 4096, 8192};
  images[0].rodata = {0, 0};
  snprintf(images[1].name, sizeof images[1].name, "heap.so");
  images[1].base = reinterpret_cast<uintptr_t>(heap.data());
  images[1].size = 4096;
  images[1].code = {images[1].base, 4096};
  const PlatformImageList list = {2, images};
  PlatformSetImageList(&list);

  EXPECT_EQ(Ask("1 image 41 game.so code"), (Answers{"1 image digest 8192 " + Digest(kImageBytes + 4096, 8192, 41)}));
  EXPECT_EQ(Ask("2 image 42 game.so 0 10"), (Answers{"2 image digest 10 " + Digest(kImageBytes, 10, 42)}));
  EXPECT_EQ(Ask("3 image 43 game.so rodata", 2), Answers{"3 image refused no-region"});
  EXPECT_EQ(Ask("4 image 44 game.so 12000 1000", 2), Answers{"4 image refused bad-range"});
  EXPECT_EQ(Ask("5 image 45 game.so 4294967295 4294967295", 2), Answers{"5 image refused bad-range"});
  EXPECT_EQ(Ask("6 image 46 heap.so code", 2), Answers{"6 image refused writable"});
  images[1].code = {16, 4096};  // the first page is never mapped
  EXPECT_EQ(Ask("7 image 47 heap.so code", 2), Answers{"7 image refused unmapped"});
  images[1].code = {images[1].base, (1u << 30) + 1};  // past the most a check reads
  EXPECT_EQ(Ask("8 image 48 heap.so code", 2), Answers{"8 image refused too-big"});
  // A page no one may read.
#ifdef _WIN32
  void* closed = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
#else
  void* closed = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (closed == MAP_FAILED) closed = nullptr;
#endif
  ASSERT_NE(closed, nullptr);
  images[1].code = {reinterpret_cast<uintptr_t>(closed), 4096};
  EXPECT_EQ(Ask("9 image 49 heap.so code", 2), Answers{"9 image refused unreadable"});
#ifdef _WIN32
  VirtualFree(closed, 0, MEM_RELEASE);
#else
  munmap(closed, 4096);
#endif
}

#ifdef _WIN32
namespace {

// An image in memory that no file backs: headers whose preferred base is
// preferred, one relocation of a pointer at the start of its code, and the
// code read-only. Freed with VirtualFree.
PlatformImage MovedImage(const char* name, uintptr_t preferred_delta, uintptr_t* pointer) {
  auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x3000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  dos->e_magic = IMAGE_DOS_SIGNATURE;
  dos->e_lfanew = 64;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + 64);
  nt->Signature = IMAGE_NT_SIGNATURE;
  nt->OptionalHeader.ImageBase = reinterpret_cast<uintptr_t>(base) - preferred_delta;
  nt->OptionalHeader.SizeOfImage = 0x3000;
  nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {0x2000, 12};
  // The pointer as the loader left it: its file value moved by the delta.
  *pointer = 0x10001234;
  const uintptr_t moved = *pointer + preferred_delta;
  memcpy(base + 0x1000, &moved, sizeof moved);
  const uint32_t block[3] = {0x1000, 12,
                             static_cast<uint32_t>((sizeof(void*) == 8 ? IMAGE_REL_BASED_DIR64 : IMAGE_REL_BASED_HIGHLOW) << 12)};
  memcpy(base + 0x2000, block, sizeof block);
  DWORD was = 0;
  VirtualProtect(base, 0x3000, PAGE_READONLY, &was);
  PlatformImage image = {};
  snprintf(image.name, sizeof image.name, "%s", name);
  image.base = reinterpret_cast<uintptr_t>(base);
  image.size = 0x3000;
  image.code = {image.base + 0x1000, 0x100};
  return image;
}

}  // namespace

TEST_F(Checks, AMovedImageIsReadAsItsFileHoldsItOrRefusedWhenItsBaseIsUnknown) {
  uintptr_t pointer = 0;
  PlatformImage images[2] = {MovedImage("moved.dll", 0x10000, &pointer), MovedImage("unsure.dll", 0, &pointer)};
  const PlatformImageList list = {2, images};
  PlatformSetImageList(&list);
  // The headers name another base: the relocation is undone.
  uint8_t code[0x100];
  memcpy(code, reinterpret_cast<const void*>(images[0].code.address), sizeof code);
  memcpy(code, &pointer, sizeof pointer);
  EXPECT_EQ(Ask("1 image 61 moved.dll code"), (Answers{"1 image digest 256 " + Digest(code, sizeof code, 61)}));
  // No file, and headers that name where the image lies (which a loader
  // writes there when it moves one): whether it moved cannot be known.
  EXPECT_EQ(Ask("2 image 62 unsure.dll code", 3), Answers{"2 image refused no-base"});
  for (const PlatformImage& image : images) VirtualFree(reinterpret_cast<void*>(image.base), 0, MEM_RELEASE);
}
#endif

TEST_F(Checks, WhatChangesWhileItIsReadIsReportedChanged) {
  PlatformImage image = {};
  snprintf(image.name, sizeof image.name, "cheat.so");
  image.base = reinterpret_cast<uintptr_t>(kLargeImageBytes);
  image.size = sizeof kLargeImageBytes;
  image.code = {image.base, image.size};  // 38 steps
  const PlatformImageList list = {1, &image};
  PlatformSetImageList(&list);
  TestWorkClock::step_us = 400;  // three steps a call
  // Runs calls until the running check has read its first step.
  const auto first_slice = [this] {
    const integrity::RunningCheck& running = Client().integrity.running;
    for (int i = 0; i < 10 && !(running.active && running.digest.done > 0); ++i) EXPECT_EQ(Collect(1), Answers{});
    ASSERT_TRUE(running.active && running.digest.done > 0);
  };
  // The image is unloaded after its first step.
  EXPECT_TRUE(DeliverPlain(std::string("\x09") + "1 image 51 cheat.so code"));
  first_slice();
  const PlatformImageList none = {0, nullptr};
  PlatformSetImageList(&none);
  EXPECT_EQ(Collect(40), (Answers{"1 image refused changed"}));
  // A file rewritten between its steps.
  const std::string bytes = GameFile("big.pk3", Grainy(600 * 1024));
  EXPECT_TRUE(DeliverPlain(std::string("\x09") + "2 file 52 big.pk3"));
  first_slice();
  GameFile("big.pk3", bytes + "more");
  EXPECT_EQ(Collect(40), (Answers{"2 file refused changed"}));
}

TEST_F(Checks, OwnCodeIsTheModulesCodeAsItsFileHoldsIt) {
  PlatformImage own;
  ASSERT_TRUE(PlatformFindImage(nullptr, reinterpret_cast<uintptr_t>(&ca), &own));
  image_file::Bytes file, code;
  ASSERT_TRUE(ReadFileBytes(own.path, &file)) << own.path;
  ASSERT_TRUE(image_file::Region(file, "code", &code));
  const Answers answers = Ask("1 own 61", 400);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "1 own digest " + std::string(own.name) + " " + std::to_string(code.size()) + " " +
                            Digest(code.data(), code.size(), 61));
}

TEST_F(Checks, OneCheckAtATimeAndABoundedQueue) {
  GameFile("small.cfg", "x");
  for (int i = 1; i <= 10; ++i)
    EXPECT_TRUE(DeliverPlain(std::string("\x09") + std::to_string(i) + " file " + std::to_string(100 + i) + " small.cfg"));
  const Answers answers = Collect(30);
  ASSERT_EQ(answers.size(), 10u);
  // The two beyond the queue's eight are refused at once, ahead of the rest.
  EXPECT_EQ(answers[0], "9 file refused busy");
  EXPECT_EQ(answers[1], "10 file refused busy");
  for (int i = 2; i < 10; ++i) EXPECT_EQ(answers[i].substr(0, answers[i].find(' ')), std::to_string(i - 1));
}

TEST_F(Checks, StatusVerdictAndTheSwitch) {
  GameFile("small.cfg", "x");
  const auto status = [this] { return cb(&host.record, TG_CODE_STATUS, 0, nullptr, 0); };
  EXPECT_EQ(status(), 1);  // nothing asked yet
  EXPECT_EQ(Ask("1 status", 2), Answers{"1 status on 0 0 0"});
  EXPECT_EQ(Ask("2 file 71 small.cfg", 3).size(), 1u);
  EXPECT_EQ(status(), 0);  // checks in force, no verdict
  EXPECT_EQ(Ask("3 verdict clean", 2), Answers{"3 verdict clean"});
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(Ask("4 verdict violation", 2), Answers{"4 verdict violation"});
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(Ask("5 verdict maybe", 2), Answers{"5 verdict refused bad-request"});
  // The player's switch off: every check says so, and none is in force.
  Client().settings.values.system = 0;
  EXPECT_EQ(Ask("6 file 72 small.cfg", 2), Answers{"6 file off"});
  EXPECT_EQ(Ask("7 status", 2), Answers{"7 status off 0 0 0"});
  EXPECT_EQ(status(), 1);
}

TEST_F(Checks, HaltConsoleLinesAndANewConnection) {
  // A console line the server sends runs with unknown words unreported.
  host.ClearPrints();
  EXPECT_EQ(Ask("1 console tg_Sleep 100", 2), Answers{});
  EXPECT_EQ(Client().settings.values.sleep_ms, 100);
  EXPECT_EQ(Ask("2 console no_such_word", 2), Answers{});
  for (const std::string& line : host.prints) EXPECT_EQ(line.find("Unknown"), std::string::npos) << line;
  // A new connection drops the queue and the seeds it used.
  GameFile("small.cfg", "x");
  EXPECT_EQ(Ask("3 file 81 small.cfg", 2).size(), 1u);
  EXPECT_TRUE(DeliverPlain(std::string("\x09") + "4 file 82 small.cfg"));
  host.server_address = "127.0.0.1:27961";
  Cycle(1);
  Client().protocol.connection.frames_received = 1;
  EXPECT_EQ(Collect(5), Answers{});
  EXPECT_EQ(Ask("5 file 81 small.cfg", 3).size(), 1u);
  EXPECT_EQ(Client().integrity.check_flag, 1);
  // The halt: cb answers nothing 10 s after the server asked.
  EXPECT_EQ(Ask("6 halt", 2), Answers{"6 halt armed"});
  EXPECT_EQ(cb(&host.record, TG_CODE_VERSION, 0, nullptr, 0), TG_MODULE_VERSION);
  for (int i = 0; i < 120; ++i) Cycle(100);
  EXPECT_EQ(cb(&host.record, TG_CODE_VERSION, 0, nullptr, 0), 0);
}

TEST_F(Checks, InventoryNamesEachImageItsClassAndItsCodeDigest) {
  // A real system library's path, for an image the platform places there.
  std::string system_path;
  PlatformImage real[64];
  const int real_count = PlatformListImages(0, real, 64);
  for (int i = 0; i < real_count && system_path.empty(); ++i)
    if (PlatformIsSystemLibrary(real[i].path)) system_path = real[i].path;
  ASSERT_FALSE(system_path.empty());

  std::vector<uint8_t> heap(4096, 7);
  PlatformImage images[6] = {};
  const auto set = [](PlatformImage& image, const char* name, const std::string& path, uintptr_t base, uint32_t size,
                      PlatformRange code) {
    snprintf(image.name, sizeof image.name, "%s", name);
    snprintf(image.path, sizeof image.path, "%s", path.c_str());
    image.base = base;
    image.size = size;
    image.code = code;
  };
  const uintptr_t bytes = reinterpret_cast<uintptr_t>(kImageBytes);
  set(images[0], "game.so", folder + "/bin/game.so", bytes, 4096, {bytes, 4096});
  set(images[1], "libsys.so", system_path, bytes + 4096, 4096, {bytes + 4096, 100});
  set(images[2], "my \"aim\".so", "/tmp/else/aim.so", bytes + 8192, 4096, {bytes + 8192, 4096});
  set(images[3], "heap.so", "/tmp/else/heap.so", reinterpret_cast<uintptr_t>(heap.data()), 4096,
      {reinterpret_cast<uintptr_t>(heap.data()), 4096});
  set(images[4], "data.so", "/tmp/else/data.so", bytes, 12288, {0, 0});
  // Hidden from the loader's list; and a name only the loader gives, under a
  // folder named like the kernel's image: no absolute path, so "other".
  images[2].lists = kListedInMemoryOnly;
  const uintptr_t large = reinterpret_cast<uintptr_t>(kLargeImageBytes);
  set(images[5], "x.so", "linux-vdso.so.1/x.so", large, 4096, {large, 10});
  images[5].lists = kListedByLoaderOnly;
  const PlatformImageList list = {6, images};
  PlatformSetImageList(&list);

  EXPECT_EQ(Ask("1 inventory 91", 20),
            (Answers{"1 inventory part \"game.so\" 4096 game " + Digest(kImageBytes, 4096, 91) +
                         " both \"libsys.so\" 4096 system " + Digest(kImageBytes + 4096, 100, 91) +
                         " both \"my ?aim?.so\" 4096 other " + Digest(kImageBytes + 8192, 4096, 91) +
                         " memory-only \"heap.so\" 4096 other writable both \"data.so\" 12288 other no-region both"
                         " \"x.so\" 4096 other " + Digest(kLargeImageBytes, 10, 91) + " loader-only",
                     "1 inventory done 6"}));
  EXPECT_EQ(Ask("2 inventory", 2), Answers{"2 inventory refused bad-request"});
}

TEST_F(Checks, AnInventoryLooksAtTheProcessOnceHoweverManyImagesAndSteps) {
  const int before = PlatformImageLooks();
  const Answers answers = Ask("1 inventory 77", 4000);
  ASSERT_FALSE(answers.empty());
  const std::string& done = answers.back();
  ASSERT_EQ(done.rfind("1 inventory done ", 0), 0u) << done;
  EXPECT_GT(std::stoi(done.substr(17)), 3);  // the test program and a few libraries
  EXPECT_EQ(PlatformImageLooks() - before, 1);
}

TEST_F(Checks, AnInventoryOfManyImagesComesInPartsThatFitAndStopsAtItsCap) {
  std::vector<PlatformImage> images(1100);
  for (size_t i = 0; i < images.size(); ++i) {
    PlatformImage& image = images[i];
    snprintf(image.name, sizeof image.name, "library-with-a-long-name-%04zu.so", i);
    snprintf(image.path, sizeof image.path, "/tmp/else/%s", image.name);
    image.base = reinterpret_cast<uintptr_t>(kLargeImageBytes) + i * 512;
    image.size = 512;
    image.code = {image.base, 64};
  }
  const PlatformImageList list = {static_cast<int>(images.size()), images.data()};
  PlatformSetImageList(&list);
  const Answers answers = Ask("1 inventory 93", 1200);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.back(), "1 inventory done 1024");
  size_t entries = 0;
  for (size_t i = 0; i + 1 < answers.size(); ++i) {
    EXPECT_LT(answers[i].size() + 2, 1100u);  // kind, text and NUL within one payload
    for (size_t at = answers[i].find(".so\""); at != std::string::npos; at = answers[i].find(".so\"", at + 1)) ++entries;
  }
  EXPECT_EQ(entries, 1024u);
}

namespace {

std::string Records(const std::string& id, const std::string& kind, uint32_t seed, int first,
                    const std::vector<std::string>& names) {
  std::string text = "S" + id + " " + kind + " " + std::to_string(seed) + " " + std::to_string(first);
  for (const std::string& name : names) text += " " + Digest(name, seed);
  return text;
}

}  // namespace

TEST_F(Checks, ScansReportOnlyTheNumbersOfTheRecordsThatMatched) {
  const char* const programs[] = {"explorer.exe", "SpeedHack.EXE", "game.exe", "", "speedhack.exe"};
  const char* const windows[] = {"Game", "Cheat Engine 7.4", "cheat engine 7.4"};
  const PlatformNameList program_list = {5, programs};
  const PlatformNameList window_list = {3, windows};
  PlatformSetProgramList(&program_list);
  PlatformSetWindowList(&window_list);
  EXPECT_EQ(Ask("9 scan program", 3), Answers{"9 scan refused no-records"});
  // Program names are digested in lower case; titles as they are.
  EXPECT_TRUE(DeliverPlain(Records("1", "program", 555, 10, {"aimbot.exe", "speedhack.exe"})));
  EXPECT_TRUE(DeliverPlain(Records("2", "window", 556, 1, {"Cheat Engine 7.4", "Wallhack"})));
  EXPECT_EQ(Collect(1), (Answers{"1 records program 2", "2 records window 2"}));
  EXPECT_EQ(Ask("3 scan program", 10), Answers{"3 scan program 4 11"});
  EXPECT_EQ(Ask("4 scan window", 10), Answers{"4 scan window 3 1"});
  // Records of a new seed replace the old; of the same seed they add.
  EXPECT_TRUE(DeliverPlain(Records("5", "window", 557, 7, {"Game"})));
  EXPECT_TRUE(DeliverPlain(Records("6", "window", 557, 8, {"Wallhack"})));
  EXPECT_EQ(Collect(1), (Answers{"5 records window 1", "6 records window 2"}));
  EXPECT_EQ(Ask("7 scan window", 10), Answers{"7 scan window 3 7"});
  // No list on this system.
  const PlatformNameList none = {-1, nullptr};
  PlatformSetWindowList(&none);
  EXPECT_EQ(Ask("8 scan window", 10), Answers{"8 scan refused unavailable"});
  PlatformSetProgramList(nullptr);
  PlatformSetWindowList(nullptr);
}

namespace {

// A stand-in agent: its entries, handed over by number as an agent's "a"
// gives them for code 64.
std::vector<std::vector<uint8_t>> g_agent_entries;
int g_agent_calls = 0;

std::vector<uint8_t> AgentEntry(char kind, uint32_t number, uint32_t seed, const std::string& name) {
  std::vector<uint8_t> entry(124, 0);
  entry[0] = static_cast<uint8_t>(kind);
  for (int i = 0; i < 4; ++i) {
    entry[4 + i] = static_cast<uint8_t>(number >> (8 * i));
    entry[8 + i] = static_cast<uint8_t>(seed >> (8 * i));
  }
  SeededMd5 md5(seed);
  md5.Update(name.data(), static_cast<int32_t>(name.size()));
  md5.Finish();
  memcpy(entry.data() + 12, md5.DigestBytes(), 16);
  return entry;
}

intptr_t TG_CALL StandInAgent(HostInterface*, int32_t code, int32_t number, const char*) {
  ++g_agent_calls;
  if (code != 64 || number < 0 || static_cast<size_t>(number) >= g_agent_entries.size()) return 0;
  return reinterpret_cast<intptr_t>(g_agent_entries[static_cast<size_t>(number)].data());
}

}  // namespace

TEST_F(Checks, AnAgentsEntriesAreCheckedTakenOverInPartsAndDropped) {
  std::vector<uint8_t> odd = AgentEntry('P', 5, 1301, "odd.exe");
  odd[40] = 1;  // not a well-formed entry
  g_agent_entries = {AgentEntry('P', 7, 1301, "speedhack"), odd, AgentEntry('P', 8, 99, "other seed"),
                     AgentEntry('W', 9, 1301, "Cheat Engine 7.4"), AgentEntry('P', 70000, 1301, "too high")};
  g_agent_calls = 0;
  ASSERT_TRUE(integrity::AgentDataPending(1301));
  integrity::TakeOverAgentData(&host.record, StandInAgent, 1301);
  EXPECT_FALSE(integrity::AgentDataPending(1301));
  EXPECT_EQ(g_agent_calls, 6);  // five entries, then the end
  EXPECT_EQ(Client().integrity.agent_data.Count(), 2);

  // Another version's records replace these, 64 a call; one whose call
  // faulted (never came back) leaves none.
  g_agent_entries.assign(100, AgentEntry('W', 1, 1302, "Wallhack"));
  integrity::TakeOverAgentData(&host.record, StandInAgent, 1302);
  EXPECT_TRUE(integrity::AgentDataPending(1302));
  EXPECT_EQ(Client().integrity.agent_data.Count(), 64);
  integrity::TakeOverAgentData(&host.record, StandInAgent, 1302);
  EXPECT_FALSE(integrity::AgentDataPending(1302));
  EXPECT_EQ(Client().integrity.agent_data.Count(), 100);
  // The agent unloaded: its records go, and loaded again it hands them over
  // again.
  integrity::DropAgentData();
  EXPECT_EQ(Client().integrity.agent_data.Count(), 0);
  EXPECT_TRUE(integrity::AgentDataPending(1302));
  Client().integrity.agent_taking = true;  // as a fault in the agent leaves it
  integrity::TakeOverAgentData(&host.record, StandInAgent, 1303);
  EXPECT_FALSE(integrity::AgentDataPending(1303));
  EXPECT_EQ(Client().integrity.agent_data.Count(), 0);
}

TEST_F(Checks, TheReferenceAgentsRecordsServeTheScansWhileItIsLoaded) {
  // The main work takes the loaded agent's records over (programs
  // "speedhack" 1 and "speedhack.exe" 2, the window "Cheat Engine 7.4" 3).
  host.record.agent_handle = PlatformLoadLibrary(TG_AGENT_1301);
  ASSERT_NE(host.record.agent_handle, nullptr);
  Client().master.agent.version = 1301;
  const char* const programs[] = {"game", "SpeedHack", "aimbot.exe"};
  const char* const windows[] = {"Game", "Cheat Engine 7.4"};
  const PlatformNameList program_list = {3, programs};
  const PlatformNameList window_list = {2, windows};
  PlatformSetProgramList(&program_list);
  PlatformSetWindowList(&window_list);
  // With no server records the agent's are enough; the server's come first.
  EXPECT_EQ(Ask("1 scan program", 10), Answers{"1 scan program 3 a1"});
  EXPECT_EQ(Ask("2 scan window", 10), Answers{"2 scan window 2 a3"});
  EXPECT_TRUE(DeliverPlain(Records("3", "program", 555, 4, {"aimbot.exe"})));
  EXPECT_EQ(Collect(1), Answers{"3 records program 1"});
  EXPECT_EQ(Ask("4 scan program", 10), Answers{"4 scan program 3 4 a1"});

  // Unloaded, the agent's records go with it.
  PlatformFreeLibrary(host.record.agent_handle);
  host.record.agent_handle = nullptr;
  EXPECT_EQ(Ask("5 scan window", 3), Answers{"5 scan refused no-records"});
  PlatformSetProgramList(nullptr);
  PlatformSetWindowList(nullptr);
}

TEST_F(Checks, MalformedRecordsAreRefusedWholeAndTheHeldOnesStay) {
  EXPECT_TRUE(DeliverPlain(Records("1", "program", 9, 1, {"a.exe", "b.exe"})));
  const std::string good = Digest("c.exe", 9);
  const std::string cases[] = {
      "S2 program 9 3 " + good.substr(0, 31),        // a digest cut short
      "S3 program 9 3 " + good + "0",                // one too long
      "S4 program 9 3 " + good.substr(0, 31) + "G",  // not hexadecimal
      "S5 process 9 3 " + good,                      // an unknown kind
      "S6 program 0 3 " + good,                      // seed 0
      "S7 program 9 65535 " + good + " " + good,     // numbers past 65535
      "S8 program 9 -3 " + good,                     // a negative number
      "S9 program 9 3",                              // no record
      "S10 program 9 4294967295 " + good + " " + good,  // a first record whose last would wrap to 0
  };
  EXPECT_EQ(Collect(1), Answers{"1 records program 2"});
  for (const std::string& records : cases) {
    EXPECT_TRUE(DeliverPlain(records));
    const Answers answers = Collect(1);
    ASSERT_EQ(answers.size(), 1u) << records;
    EXPECT_EQ(answers[0].substr(answers[0].find(' ')), " records refused bad-request") << records;
  }
  // 512 of a kind at most: 30 a payload (what fits one).
  for (int part = 0; part < 17; ++part) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("p" + std::to_string(part * 30 + i));
    EXPECT_TRUE(DeliverPlain(Records(std::to_string(20 + part), "window", 77, 1 + part * 30, names)));
    EXPECT_EQ(Collect(1), Answers{std::to_string(20 + part) + " records window " + std::to_string(30 * (part + 1))});
  }
  EXPECT_TRUE(DeliverPlain(Records("40", "window", 77, 511, {"q1", "q2", "q3"})));
  EXPECT_TRUE(DeliverPlain(Records("41", "window", 77, 1, {"again"})));  // in place of record 1
  EXPECT_TRUE(DeliverPlain(Records("42", "window", 77, 511, {"q1", "q2"})));
  EXPECT_EQ(Collect(1), (Answers{"40 records refused too-many", "41 records window 510", "42 records window 512"}));
  const char* const programs[] = {"b.exe"};
  const PlatformNameList program_list = {1, programs};
  PlatformSetProgramList(&program_list);
  EXPECT_EQ(Ask("31 scan program", 5), Answers{"31 scan program 1 2"});
  PlatformSetProgramList(nullptr);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;  // the sanitizer's runtime stands in for the C library's memory calls
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif

}  // namespace

TEST_F(Checks, APlainProcessIsOneListAndItsCallsReachTheirLibraries) {
  std::vector<PlatformImage> images(1024);
  const int count = PlatformListImages(0, images.data(), 1024);
  ASSERT_GT(count, 3);
  bool module_found = false, system_found = false;
  for (int i = 0; i < count; ++i) {
    const PlatformImage& image = images[i];
    EXPECT_EQ(image.lists, kListedByBoth) << image.name;
    EXPECT_NE(image.name[0], '\0');
    EXPECT_GT(image.code.length, 0u) << image.name;
    const uintptr_t module_code = reinterpret_cast<uintptr_t>(&ca);
    module_found = module_found || (module_code >= image.base && module_code - image.base < image.size);
    system_found = system_found || PlatformIsSystemLibrary(image.path);
  }
  EXPECT_TRUE(module_found);
  EXPECT_TRUE(system_found);

  const Answers answers = Ask("1 calls", 40);
  ASSERT_EQ(answers.size(), 1u);
  unsigned checked = 0, astray = 0;
  ASSERT_EQ(sscanf(answers[0].c_str(), "1 calls %u %u", &checked, &astray), 2) << answers[0];
  EXPECT_GT(checked, 10u);
  if (!kSanitized) {
    EXPECT_EQ(answers[0], "1 calls " + std::to_string(checked) + " 0");
  }
  EXPECT_EQ(Ask("2 calls extra", 2), Answers{"2 calls refused bad-request"});
}

#ifndef _WIN32
namespace {

// The checks with a cheat's library preloaded (tests/support/
// interposer_library.cpp): ctest's integrity_interposed runs these with it;
// a plain run of the program skips them.
class Interposed : public Checks {
 protected:
  void SetUp() override {
    Checks::SetUp();
    maps_opens = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "tg_interposer_maps_opens"));
    if (maps_opens == nullptr) {
      if (getenv("TG_EXPECT_INTERPOSER") != nullptr) FAIL() << "the interposer is not loaded";
      GTEST_SKIP() << "runs with the interposer preloaded (ctest integrity_interposed)";
    }
  }
  int (*maps_opens)() = nullptr;
};

int CountLoaderEntries(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name != nullptr && strstr(info->dlpi_name, "tginterpose") != nullptr) ++*static_cast<int*>(data);
  return 0;
}

}  // namespace

TEST_F(Interposed, ChecksReadWhatIsThereWhateverTheCLibrarySays) {
  // A changed pak with a clean copy beside it, of the same size: through the
  // C library the game's file reads clean.
  const std::string changed = GameFile("baseq/pak9.pk3", Grainy(200 * 1024) + "cheat");
  GameFile("baseq/pak9.pk3.clean", Grainy(200 * 1024) + "clean");
  image_file::Bytes through_libc;
  ASSERT_TRUE(ReadFileBytes(folder + "/baseq/pak9.pk3", &through_libc));
  ASSERT_EQ(std::string(through_libc.end() - 5, through_libc.end()), "clean");
  EXPECT_EQ(Ask("1 file 4242 baseq/pak9.pk3"), (Answers{"1 file digest 0 204805 " + Digest(changed, 4242)}));

  // The library is off the loader's list, and still in the inventory.
  int listed = 0;
  dl_iterate_phdr(CountLoaderEntries, &listed);
  ASSERT_EQ(listed, 0);
  const int opens_before = maps_opens();
  std::string inventory;
  for (const std::string& answer : Ask("2 inventory 4343", 400)) inventory += answer;
  EXPECT_NE(inventory.find("\"libtginterpose.so\""), std::string::npos) << inventory;
  const size_t entry = inventory.find("\"libtginterpose.so\"");
  EXPECT_NE(inventory.find(" memory-only", entry), std::string::npos) << inventory.substr(entry, 120);
  EXPECT_NE(inventory.find("2 inventory done "), std::string::npos);
  // Nothing the module read went through the C library's open: a cheat that
  // watches for the map being read never sees it.
  EXPECT_EQ(maps_opens(), opens_before);

  // The calls it stands in for are named, with the library they reach.
  const Answers calls = Ask("3 calls", 40);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find(" fopen=libtginterpose.so"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(" dl_iterate_phdr=libtginterpose.so"), std::string::npos) << calls[0];
  unsigned checked = 0, astray = 0;
  ASSERT_EQ(sscanf(calls[0].c_str(), "3 calls %u %u", &checked, &astray), 2);
  EXPECT_GE(astray, 2u);
}
#endif
