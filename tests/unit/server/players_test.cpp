// tgserver's players over real loopback sockets: each player's link, checks
// and verdicts stay its own; the operator's verbs and the shim's control
// messages, however malformed, end nothing and reach no player unasked;
// kicks and bans reach the right player.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "channel/wire_format.h"
#include "common/server_control.h"
#include "server/server.h"

namespace {

namespace fs = std::filesystem;

class Players : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tg_players_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "clean" / "baseq");
    socket = PlatformUdpOpen(0, 1);
    ASSERT_NE(socket, kNoSocket);
    port = PlatformUdpLocalPort(socket);
    std::string error;
    if (Store::Available()) {
      ASSERT_TRUE(store.Open((root / "tg.db").string(), &error)) << error;
    }
    ASSERT_GE(known_good.AddFolder((root / "clean").string(), &error), 0) << error;
    Start(false, Policy());
  }
  // A server on the fixture's socket: carrying out policy, or only verbs.
  void Start(bool acts, const Policy& policy) {
    Server::Setup setup;
    setup.socket = socket;
    setup.policy = policy;
    setup.policy_acts = acts;
    server = std::make_unique<Server>(setup, known_good, cheats, store);
    server->on_line = [this](const std::string& line) { lines.push_back(line); };
  }
  void TearDown() override {
    server.reset();
    for (PlatformSocket client : clients) PlatformUdpClose(client);
    PlatformUdpClose(socket);
    fs::remove_all(root);
  }

  // A new game client; gives its index.
  int Client() {
    clients.push_back(PlatformUdpOpen(0, 1));
    return static_cast<int>(clients.size()) - 1;
  }
  void Send(int client, const std::string& datagram) {
    PlatformUdpSend(clients[client], "127.0.0.1", port, datagram.data(), static_cast<int>(datagram.size()));
    Pump();
  }
  void Control(int client, const std::string& line) { Send(client, server_control::Make(line)); }
  // A frame of the client's module with this payload.
  void Frame(int client, uint32_t ident, const std::string& payload) {
    uint8_t frame[wire::kFrameBufferSize];
    const int32_t n = wire::BuildPlainFrame(ident, reinterpret_cast<const uint8_t*>(payload.data()),
                                            static_cast<int32_t>(payload.size()), frame);
    Send(client, std::string(reinterpret_cast<const char*>(frame), static_cast<size_t>(n)));
  }
  // The server takes what has arrived (loopback datagrams arrive at once;
  // a bounded wait covers a loaded machine).
  void Pump() {
    for (int spins = 0; spins < 200; ++spins) {
      uint8_t buffer[4096];
      char from[16];
      uint16_t from_port = 0;
      const int n = PlatformUdpReceive(socket, buffer, sizeof buffer, from, &from_port);
      if (n >= 0) {
        server->Take(buffer, n, from, from_port, PlatformTick());
        return;
      }
      PlatformSleep(5);
    }
  }
  // Everything the client has received until a datagram holding marker (a
  // message the test sent last: loopback keeps the order).
  std::vector<std::string> ReceivedUntil(int client, const std::string& marker) {
    std::vector<std::string> got;
    for (int spins = 0; spins < 400; ++spins) {
      uint8_t buffer[4096];
      const int n = PlatformUdpReceive(clients[client], buffer, sizeof buffer, nullptr, nullptr);
      if (n < 0) {
        PlatformSleep(5);
        continue;
      }
      got.emplace_back(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      if (got.back().find(marker) != std::string::npos) return got;
    }
    ADD_FAILURE() << "no datagram with " << marker;
    return got;
  }
  // A player in slot joined through a shim, its module spoken with ident.
  void Join(int client, int slot, const std::string& guid, uint32_t ident) {
    Control(client, "join " + std::to_string(slot) + " 10.0.0." + std::to_string(slot) + ":27960 " + guid + " Name" +
                        std::to_string(slot));
    Control(client, "connect");
    Frame(client, 0, "J" + std::string(reinterpret_cast<const char*>(&ident), 4) + guid + '\0');
    ReceivedUntil(client, "connected");
  }
  bool Printed(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path root;
  PlatformSocket socket = kNoSocket;
  uint16_t port = 0;
  std::vector<PlatformSocket> clients;
  Catalogue known_good, cheats;
  Store store;
  std::unique_ptr<Server> server;
  std::vector<std::string> lines;
};

// No verb, however malformed, ends the server or sends anything to a
// player: each gets a usage line or a refusal, and the warning sent after
// them is the first thing the player receives.
TEST_F(Players, BadVerbsGetAUsageAndReachNoPlayer) {
  const int client = Client();
  Join(client, 0, "AAAABBBBCCCCDDDD", 7);
  const std::string huge(100000, '9');
  const std::vector<std::string> verbs = {
      "check 0",       "check 5 own",        "check 0 file",     "check 0 nonsense",   "check 0 file a b",
      "check " + huge, "shot 0 1 2",         "shot 0 a b c d e", "shot 9",             "shot " + huge,
      "warn 0",        "warn",               "warn x hello",     "kick",               "kick 0",
      "kick 7 reason", "ban 0",              "ban 0 abc reason", "ban 0 0 reason",     "ban 0 9999999 r",
      "ban 0 60",      "unban",              "unban a b",        "player",             "player x",
      "player 0 1",    "player " + huge,     "relay",            "ask",                "frobnicate 1 2",
      "\x01\x02\xff",  huge,                 "check 0 raw",      "shot 0 1 2 3 4 5 6", "update",
  };
  for (const std::string& verb : verbs) EXPECT_TRUE(server->Verb(verb, PlatformTick())) << verb.substr(0, 40);
  EXPECT_TRUE(server->Verb("warn 0 marker", PlatformTick()));
  const std::vector<std::string> got = ReceivedUntil(client, "marker");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], server_control::Make("print marker"));
  EXPECT_TRUE(Printed("usage: ban N MINUTES REASON"));
  EXPECT_TRUE(Printed("no player in slot 5"));
  EXPECT_TRUE(Printed("usage: shot N [WIDTH HEIGHT X Y RATE]"));
  EXPECT_FALSE(server->Verb("quit", PlatformTick()));
}

// Control messages from a shim (or anyone on loopback) that make no sense
// are dropped; names are made printable and bracket-free for the lines.
TEST_F(Players, MalformedControlMessagesAreDropped) {
  const int client = Client();
  for (const std::string& line :
       {std::string("join"), std::string("join x y z"), std::string("join 999 a b c"), std::string("join 1 a"),
        std::string("leave"), std::string("leave 5"), std::string("connected"), std::string("who"),
        std::string(2000, 'j'), std::string("join 2 1.2.3.4 - ") + "\x1b[31m]evil[\x01name"})
    Control(client, line);
  EXPECT_EQ(server->OutstandingChecks(), 0);
  server->Verb("players", PlatformTick());
  EXPECT_TRUE(Printed("[2 ?(31m)evil(?name no-guid] 1.2.3.4"));
  EXPECT_FALSE(Printed("[1 "));
}

// Two players ask and answer on their own: an answer carrying the other
// player's request id is not taken as that player's, and each verdict is
// the answering player's.
TEST_F(Players, AnswersAreEachPlayersOwn) {
  const int a = Client(), b = Client();
  Join(a, 0, "AAAA0000AAAA0000", 1);
  Join(b, 1, "BBBB1111BBBB1111", 2);
  ASSERT_TRUE(server->Verb("check 0 calls", PlatformTick()));
  ASSERT_EQ(server->OutstandingChecks(), 1);
  // Player 1 answers with player 0's request id: not a verdict of anyone's.
  Frame(b, 2, "\x09" "1 calls 10 0");
  EXPECT_EQ(server->OutstandingChecks(), 1);
  EXPECT_EQ(server->checks_clean, 0);
  Frame(a, 1, "\x09" "1 calls 10 0");
  EXPECT_EQ(server->OutstandingChecks(), 0);
  EXPECT_EQ(server->checks_clean, 1);
  EXPECT_TRUE(Printed("<- check calls: clean (10 calls)"));
}

// A player's tg_Plist is answered with the players' slots and names, and
// nothing else.
TEST_F(Players, ThePlayerListNamesEveryPlayer) {
  const int a = Client(), b = Client();
  Join(a, 0, "AAAA0000AAAA0000", 1);
  Join(b, 7, "BBBB1111BBBB1111", 2);
  Frame(b, 2, std::string("BD") + '\0');
  const std::vector<std::string> got = ReceivedUntil(b, "Players:");
  EXPECT_NE(got.back().find(std::string("APlayers: 0 Name0 7 Name7") + '\0'), std::string::npos);
  EXPECT_TRUE(Printed("<- the player asks for the player list (tg_Plist)"));
}

// A map change: the same player joins from a new socket; the link moves,
// and a check asked before is asked again on the new one.
TEST_F(Players, AMapChangeMovesTheLinkAndAsksAgain) {
  const int old_socket = Client();
  Join(old_socket, 3, "CCCC3333CCCC3333", 9);
  ASSERT_TRUE(server->Verb("check 3 calls", PlatformTick()));
  const int new_socket = Client();
  Control(new_socket, "join 3 10.0.0.3:27961 CCCC3333CCCC3333 Name3");
  Control(new_socket, "connect");
  const std::vector<std::string> got = ReceivedUntil(new_socket, "calls");
  EXPECT_NE(got.back().find("1 calls"), std::string::npos);
  EXPECT_TRUE(Printed("link moved to"));
  Frame(new_socket, 9, "\x09" "1 calls 10 0");
  EXPECT_EQ(server->checks_clean, 1);
}

// A ban kicks the player, tells the shim to refuse the GUID, and holds when
// the player joins again; unban lifts it.
TEST_F(Players, ABanKicksAndHoldsAtTheNextJoin) {
  if (!Store::Available()) GTEST_SKIP() << "this build keeps no store";
  const int client = Client();
  Join(client, 4, "DDDD4444DDDD4444", 4);
  ASSERT_TRUE(server->Verb("ban 4 30 aimbot", PlatformTick()));
  std::vector<std::string> got = ReceivedUntil(client, "kick");
  EXPECT_EQ(got.front(), server_control::Make("ban DDDD4444DDDD4444"));
  EXPECT_NE(got.back().find("banned for 30 minutes: aimbot"), std::string::npos);
  Control(client, "leave 4");
  const int again = Client();
  Control(again, "join 4 10.0.0.4:27960 DDDD4444DDDD4444 Renamed");
  got = ReceivedUntil(again, "kick");
  EXPECT_NE(got.back().find("banned for 30 more minutes: aimbot"), std::string::npos);
  server->Verb("unban DDDD4444DDDD4444", PlatformTick());
  EXPECT_TRUE(Printed("unbanned DDDD4444DDDD4444"));
  EXPECT_TRUE(store.Bans(0).empty());
}

// With a configuration the policy runs for each player on its own: the
// hello and the checks at connect as soon as the module has spoken, and
// each outcome leads where the policy says: a player who switched the
// checks off is kicked, one whose check could not run is only logged.
TEST_F(Players, ThePolicyAsksAtConnectAndActsOnEachOutcome) {
  Policy policy;
  policy.checks = {"calls"};
  policy.shot_seconds = 0;
  policy.on_checks_off = Action{Action::kKick, 0};
  policy.on_not_checked = Action{Action::kLog, 0};
  Start(true, policy);
  const int busy = Client(), off = Client();
  Join(busy, 0, "EEEE0000EEEE0000", 5);
  Join(off, 1, "FFFF1111FFFF1111", 6);
  server->Tick(PlatformTick());
  // Each got its hello (with its own GUID) and the check, numbered in its
  // own series.
  EXPECT_NE(ReceivedUntil(busy, "1 calls").front().find("EEEE0000EEEE0000"), std::string::npos);
  EXPECT_NE(ReceivedUntil(off, "1 calls").front().find("FFFF1111FFFF1111"), std::string::npos);
  Frame(busy, 5, "\x09" "1 calls refused busy");
  Frame(off, 6, "\x09" "1 calls off");
  EXPECT_TRUE(Printed("<- check calls: not checked (busy)"));
  EXPECT_TRUE(Printed("<- check calls: not checked (the player's checks are off)"));
  server->Verb("warn 0 marker", PlatformTick());
  const std::vector<std::string> to_busy = ReceivedUntil(busy, "marker");
  for (const std::string& got : to_busy) EXPECT_EQ(got.find("kick"), std::string::npos);
  const std::vector<std::string> to_off = ReceivedUntil(off, "kick");
  EXPECT_NE(to_off.back().find("Tallyguard: check calls: not checked (the player's checks are off)"),
            std::string::npos);
}

}  // namespace
