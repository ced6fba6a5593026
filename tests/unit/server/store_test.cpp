// tgserver's store: what it keeps is there when it opens the file again,
// and a store it cannot make is refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/store.h"

namespace {

namespace fs = std::filesystem;

// Skipped when Store::Available() is false. Otherwise each test gets a fresh, empty temp folder,
// and path names a tgserver.db in it that does not exist yet.
class Stored : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Store::Available()) GTEST_SKIP() << "this build keeps no store";
    root = fs::temp_directory_path() /
           ("tg_store_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
    path = (root / "tgserver.db").string();
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  std::string path;
};

// The first Store lives in the inner block and is destroyed before the second opens the same file.
// Everything checked afterwards must therefore come back from the file.
TEST_F(Stored, WhatIsKeptIsReadBackAfterARestart) {
  int64_t kept_session = 0;
  {
    Store store;
    std::string error;
    ASSERT_TRUE(store.Open(path, &error)) << error;
    Store::Session session;
    session.guid = "GUID1";
    session.name = "Alice";
    session.slot = 2;
    session.link = "127.0.0.1:5000";
    session.hello = "1092 1276 0 1 2 3 4 GUID1";
    session.module = true;
    kept_session = store.StartSession(session, 100);
    ASSERT_GT(kept_session, 0);
    session.name = "Alice2";
    // UpdateSession is given the id returned by StartSession, and the test expects the renamed
    // Alice2 to be read back for that session.
    session.id = kept_session;
    store.UpdateSession(session, 110);
    // A second session is started and then ended, so it must not be among the open sessions read
    // back later.
    const int64_t ended = store.StartSession(session, 120);
    store.EndSession(ended, "left the game", 130);
    CheckJudge::Verdict verdict{"file baseq/pak0.pk3", "violation", "check ...", "AA", "BB", "0"};
    store.AddVerdict(kept_session, "GUID1", verdict, 140);
    store.AddScreenshot(kept_session, "GUID1", "shots/tg000123.png", "CC", 150);
    store.AddAction(kept_session, "GUID1", "kick", "why", "console", 160);
    store.AddBan({"GUID1", "Alice", "aimbot", 4000000000LL}, "console", 170);
    store.AddBan({"GUID2", "Bob", "old", 10}, "console", 5);
    // An empty fault is expected after all the writes above.
    EXPECT_EQ(store.TakeFault(), "");
  }
  Store store;
  std::string error;
  ASSERT_TRUE(store.Open(path, &error)) << error;
  const std::vector<Store::Session> open = store.OpenSessions();
  ASSERT_EQ(open.size(), 1u);  // the ended one is not taken up again
  EXPECT_EQ(open[0].id, kept_session);
  EXPECT_EQ(open[0].name, "Alice2");
  EXPECT_EQ(open[0].link, "127.0.0.1:5000");
  EXPECT_EQ(open[0].hello, "1092 1276 0 1 2 3 4 GUID1");
  EXPECT_TRUE(open[0].module);
  // Bans(200) is expected to return only GUID1's ban, whose end at 4000000000 lies after 200.
  const std::vector<Store::Ban> bans = store.Bans(200);  // GUID2's ended at 10
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].guid, "GUID1");
  EXPECT_EQ(bans[0].reason, "aimbot");
  // The only screenshot kept is shots/tg000123.png, and MostShotNumber is expected to give 123.
  EXPECT_EQ(store.MostShotNumber(), 123u);
  // The first removal finds GUID1's ban and returns true. The second finds none and returns false.
  EXPECT_TRUE(store.RemoveBan("GUID1"));
  EXPECT_FALSE(store.RemoveBan("GUID1"));
}

TEST_F(Stored, AStoreThatCannotBeMadeIsRefused) {
  Store store;
  std::string error;
  // The parent folders do not exist, so opening fails, and the error must name the file.
  EXPECT_FALSE(store.Open((root / "no" / "such" / "folder" / "x.db").string(), &error));
  EXPECT_NE(error.find("x.db"), std::string::npos) << error;
  fs::create_directories(root / "a-folder.db");
  // A folder at the store's path also makes opening fail, and the store is left not open.
  EXPECT_FALSE(store.Open((root / "a-folder.db").string(), &error));
  EXPECT_FALSE(store.IsOpen());
}

}  // namespace
