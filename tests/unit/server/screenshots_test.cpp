// tgserver's screenshot uploads: what a player's module announces and sends
// is put together, checked and kept only under a name the server takes, in
// the folder it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/screenshots.h"
#include "util/seeded_md5.h"

namespace {

namespace fs = std::filesystem;

Bytes Payload(char kind, const std::string& text) {
  const std::string payload = kind + text + '\0';
  return Bytes(payload.begin(), payload.end());
}

// One piece (number 0) of tag with bytes.
Bytes Piece(char tag, const std::string& bytes) {
  const std::string piece = std::string("H") + '\0' + '\0' + tag + bytes;
  return Bytes(piece.begin(), piece.end());
}

std::string Md5(const std::string& bytes) { return DigestHexText(bytes.data(), static_cast<int32_t>(bytes.size()), 0); }

class Uploads : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tg_shots_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "shots");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

}  // namespace

TEST_F(Uploads, AnUploadIsKeptOnlyUnderANameTheServerTakes) {
  ScreenshotReceiver shots((root / "shots").string());
  const std::string png = "\x89PNG pixels";
  const std::string announced = shots.Take(Payload('G', std::to_string(png.size()) + " " + Md5(png) + " Atg000101.png"), 0);
  EXPECT_EQ(announced.substr(0, 33), "screenshot tg000101.png announced") << announced;
  const std::string done = shots.Take(Piece('A', png), 0);
  EXPECT_NE(done.find("MD5 matches, saved as "), std::string::npos) << done;
  std::ifstream kept((root / "shots" / "tg000101.png").string(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), png);
  // Names that would climb out of the folder, name a device or a hidden
  // file, carry bytes a terminal acts on, or run long are refused at once.
  const std::string refused[] = {"../escaped.png", "..\\escaped.png", "/tmp/abs.png", "sub/dir.png", ".hidden.png",
                                 "shot.exe", "x\x1b[2J.png", std::string(80, 'a') + ".png"};
  for (const std::string& name : refused) {
    const std::string line = shots.Take(Payload('G', std::to_string(png.size()) + " " + Md5(png) + " B" + name), 0);
    EXPECT_EQ(line.find("screenshot announcement refused"), 0u) << name;
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    EXPECT_EQ(shots.Take(Piece('B', png), 0), "screenshot piece for an unknown tag") << name;
  }
  EXPECT_FALSE(fs::exists(root / "escaped.png"));
  EXPECT_EQ(shots.completed, 1);
}

TEST_F(Uploads, AFolderThatCannotBeWrittenIsToldAndAFailedSaveIsReported) {
  std::string error;
  EXPECT_TRUE(ScreenshotReceiver::CanWrite((root / "shots").string(), &error));
  EXPECT_FALSE(ScreenshotReceiver::CanWrite((root / "no" / "such").string(), &error));
  EXPECT_EQ(error, "cannot write in " + (root / "no" / "such").string());
  // The folder goes away before the upload ends.
  ScreenshotReceiver shots((root / "gone").string());
  const std::string png = "pixels";
  shots.Take(Payload('G', std::to_string(png.size()) + " " + Md5(png) + " Ctg000102.png"), 0);
  const std::string line = shots.Take(Piece('C', png), 0);
  EXPECT_NE(line.find("MD5 matches, NOT SAVED: cannot create "), std::string::npos) << line;
}
