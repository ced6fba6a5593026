/*
 * Tests how the module takes in frames from the game server. The `ConnectedTest` fixture, named
 * `Receive` here, builds plain, scrambled and relay frames with its peer helpers and feeds them
 * through `Deliver`, `DeliverPlain` or `DispatchPayload`. Each test then checks client state, host
 * prints, game commands and the reply frames collected by `TakeFrames`. Replies that are queued
 * only show up after `Flush` or `Cycle`, so tests call one of these before taking frames. The
 * tests cover ident and check rules, hello handling and key setup, relays, drop requests, transfer
 * announcements, screenshot restarts, reconnection, payload bounds and random input.
 */
#include "routing/frame_router.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "channel/server_channel.h"
#include "core/client_state.h"
#include "screenshot/delivery.h"
#include "support/module_test.h"

using Receive = ConnectedTest;

namespace {
const char kGuid[] = "ABCDEF0123456789ABCDEF0123456789";
}

TEST_F(Receive, ForeignIdentIsAnsweredWithTheIdentAndRetried) {
  // A plain frame tagged with ident 0 instead of the client's ident is refused. It is answered
  // with a 'P' frame and stays queued as an event with one retry.
  EXPECT_FALSE(Deliver(PeerPlainFrame(0, ToBytes("Ahello")), 2));
  EXPECT_EQ(Client().protocol.connection.frames_received, 1);  // the frame itself counts as the server speaking
  std::vector<PeerFrame> frames = TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].kind, 'P');
  const uint32_t ident = Client().channel.client_ident;
  // The reply is 'J', the client ident low byte first, then the player GUID. For example, ident
  // 0x01020304 is sent as 04 03 02 01.
  Bytes expected = {'J', static_cast<uint8_t>(ident), static_cast<uint8_t>(ident >> 8),
                    static_cast<uint8_t>(ident >> 16), static_cast<uint8_t>(ident >> 24)};
  Bytes guid = ToBytes("PLAYERGUID0123456789ABCDEF012345");
  expected.insert(expected.end(), guid.begin(), guid.end());
  EXPECT_EQ(frames[0].payload, expected);
  EXPECT_EQ(Client().events.count, 1);
  EXPECT_EQ(Client().events.records[0].retries, 1);
  EXPECT_FALSE(host.Printed("hello"));
}

TEST_F(Receive, OwnIdentDispatchesConsoleTextVerbatim) {
  // The 'A' kind byte is dropped and the rest is printed as it stands, so "%s" and "%d" are never
  // expanded.
  EXPECT_TRUE(DeliverPlain("Aserver says 100%s %d"));
  ASSERT_EQ(host.prints.size(), 1u);
  EXPECT_EQ(host.prints[0], "server says 100%s %d");
}

TEST_F(Receive, DisabledModuleRefusesEveryFrame) {
  Client().settings.enabled = 0;
  EXPECT_FALSE(Deliver(PeerPlainFrame(Client().channel.client_ident, ToBytes("Ax")), 1));
  // A disabled module does not count the frame either, so the server is not taken to have spoken.
  EXPECT_EQ(Client().protocol.connection.frames_received, 0);
  EXPECT_TRUE(host.prints.empty());
}

TEST_F(Receive, ScrambledFramesAreCheckedBeforeUse) {
  // No key buffer yet: the first scrambled frame creates it from A to D in the record (all 0).
  const std::string zero_key = PeerChannelKey(0, 0, 0, 0);
  EXPECT_TRUE(Deliver(PeerScrambledFrame(zero_key, ToBytes("Afirst"))));
  EXPECT_TRUE(host.Printed("first"));
  EXPECT_EQ(Client().protocol.connection.scrambled_link, 1);

  Bytes short_frame = {'T', 'G', '_', 'E', 0, 0, 0, 0, 0, 3, 'x', 'y'};  // 3 + 10 != 12
  // A frame whose length field disagrees with its size is refused.
  EXPECT_FALSE(Deliver(short_frame, 1));
  Bytes bad_check = PeerScrambledFrame(zero_key, ToBytes("Asecond"));
  // Flipping one bit in the check field makes an otherwise valid frame fail its check.
  bad_check[7] ^= 1;
  EXPECT_FALSE(Deliver(bad_check, 1));
  // The refused frame waits unchanged for its next try.
  const HostEvent& waiting = Client().events.records[Client().events.count - 1];
  ASSERT_EQ(waiting.length, static_cast<int32_t>(bad_check.size()));
  EXPECT_EQ(memcmp(waiting.data, bad_check.data(), bad_check.size()), 0);
  EXPECT_FALSE(host.Printed("second"));
  // All three frames count as received, the two refused ones included.
  EXPECT_EQ(Client().protocol.connection.frames_received, 3);
}

TEST_F(Receive, VoidKeyMeansNoXor) {
  EnsureKeyBuffer();
  // With a key buffer in place but no key, the scrambled frame is read with no scrambling at all.
  ClearChannelKey();
  EXPECT_TRUE(Deliver(PeerScrambledFrame("", ToBytes("Aunscrambled"))));
  EXPECT_TRUE(host.Printed("unscrambled"));
}

TEST_F(Receive, HelloStartsTheLinkWhenVersionsMatch) {
  // The arguments are server version, client version, the A-level, the four key words A to D, and
  // the GUID. They print as "v1.092 (A0, C1.276)".
  EXPECT_TRUE(Hello(1092, 1276, 0, 17, 2, 3, 0x1234567, kGuid));
  EXPECT_EQ(host.record.key_a, 17);
  EXPECT_EQ(host.record.key_d, 0x1234567);
  EXPECT_STREQ(host.record.guid, kGuid);
  // The sequence comes from D; the screenshot the new key asks for took one.
  EXPECT_EQ(Client().screenshots.sequence, 0x234567u + 1);
  // The sequence keeps D's low 24 bits: 0x1234567 gives 0x234567, which slot 0 took before the
  // counter moved on to 0x234568.
  EXPECT_EQ(Client().screenshots.slots[0].sequence, 0x234567u);
  EXPECT_EQ(Client().screenshots.slots[0].state, kSlotCapture);
  EXPECT_EQ(host.CountPrinted(std::string("TG Server assigned guid = ") + kGuid), 1);
  EXPECT_TRUE(host.Printed("TG Server S v1.092 (A0, C1.276)"));
  EXPECT_STREQ(ChannelKey(), key.c_str());
  std::vector<PeerFrame> frames = TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].kind, 'E');
  EXPECT_TRUE(frames[0].check_ok);
  // The hello is answered once with an 'E' frame whose check passes. It holds "Dw" and the client
  // version.
  EXPECT_EQ(frames[0].Text(), "Dw1276");

  // The same A again: no notice, no GUID notice, the key stays.
  host.ClearPrints();
  EXPECT_TRUE(Hello(1092, 1276, 0, 17, 2, 3, 0x1234567, kGuid));
  EXPECT_TRUE(host.prints.empty());
  EXPECT_STREQ(ChannelKey(), key.c_str());

  // A new A voids the key; matching versions derive it again at once.
  EXPECT_TRUE(Hello(1092, 1276, 0, 99, 2, 3, 4, kGuid));
  EXPECT_STREQ(ChannelKey(), PeerChannelKey(99, 2, 3, 4).c_str());
  EXPECT_EQ(Client().screenshots.sequence, 4u);  // the first slot holds a request: none is queued
}

TEST_F(Receive, HelloGuidWithQuestionMarkStoresOnlyTheMark) {
  // A GUID that starts with '?' is stored as "?" alone, and no GUID notice is printed for it.
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, "?abc"));
  EXPECT_STREQ(Client().protocol.connection.assigned_guid, "?");
  EXPECT_STREQ(host.record.guid, "?");
  for (const std::string& line : host.prints) EXPECT_EQ(line.find("assigned guid"), std::string::npos);
  // An empty GUID in a later hello leaves the stored "?" as it was.
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, ""));
  EXPECT_STREQ(Client().protocol.connection.assigned_guid, "?");
}

TEST_F(Receive, OldServerIsReportedAndNoLinkStarts) {
  // These two lines let the warning go out as a game command as well as a print.
  host.OfferGameCommand();
  Client().services.second_table = host.record.second_table;  // as initialisation takes it
  Client().master.agent.version = 5;
  // A client version of 1250, below this client's 1276, is reported as old, with A-level 3. No key
  // is set up.
  EXPECT_TRUE(Hello(1092, 1250, 3, 1, 2, 3, 4, kGuid));
  const std::string warning = "  Tallyguard Reports TG Server Running Old Version C1.250 A3";
  bool shown = false;
  for (size_t i = 0; i < host.prints.size(); ++i) {
    if (host.prints[i] != warning) continue;
    shown = true;
    // The warning may appear among other prints; only its own line needs the *WARNING* prefix.
    EXPECT_EQ(host.print_prefixes[i], "*WARNING*");
  }
  EXPECT_TRUE(shown);
  EXPECT_STREQ(host.record.message_prefix, "[skipnotify]Tallyguard Client");
  ASSERT_EQ(host.game_commands.size(), 1u);
  EXPECT_EQ(host.game_commands[0].first, "GAME_CMD");
  EXPECT_EQ(host.game_commands[0].second, "msg *WARNING*: " + warning);
  EXPECT_STREQ(ChannelKey(), "");  // no link: no key
  EXPECT_EQ(Client().protocol.connection.last_key_a, 0);
  EXPECT_TRUE(TakeFrames().empty());
}

TEST_F(Receive, AutoexecRunsAtTheFirstHello) {
  host.OfferGameCommand();
  Client().services.second_table = host.record.second_table;
  strcpy(Client().settings.values.autoexec, "server.cfg");
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, kGuid));
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, kGuid));
  // The autoexec file runs once, at the first hello only, even though two hellos arrived.
  ASSERT_EQ(host.game_commands.size(), 1u);
  EXPECT_EQ(host.game_commands[0].second, "exec server.cfg");
}

TEST_F(Receive, RelaysAreUnscrambledCheckedAndAnswered) {
  // Key word C (200) is the value used by `PeerRelay` to scramble each relay below.
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 200, 4, kGuid));
  TakeFrames();
  struct Case {
    std::string prefix;
    const char* inner;
    const char* reply;
    bool runs;
  } cases[] = {
      {kGuid, "Arelayed one", "T40003", true},
      {"abcdef0123456789abcdef0123456789", "Arelayed two", "T40003", true},  // letter case ignored
      {"XBCDEF0123456789ABCDEF0123456789", "Arelayed three", "T40002", false},
  };
  for (const Case& c : cases) {
    host.ClearPrints();
    Bytes inner = ToBytes(c.prefix, false);
    Bytes payload = ToBytes(c.inner);
    inner.insert(inner.end(), payload.begin(), payload.end());
    // A relay is the 0x03 kind byte followed by the scrambled inner frame.
    Bytes relay = {0x03};
    Bytes scrambled = PeerRelay(inner, 200, kGuid);
    relay.insert(relay.end(), scrambled.begin(), scrambled.end());
    EXPECT_TRUE(DeliverPlain(relay));
    // A relay whose GUID prefix matches, in either letter case, runs its inner payload (minus its
    // 'A') and is answered T40003. A mismatched prefix gets T40002 and its payload does not run.
    EXPECT_EQ(host.Printed(c.inner + 1), c.runs) << c.inner;
    // The reply goes out only when flushed.
    Flush();
    std::vector<PeerFrame> frames = TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Text(), c.reply);
  }
  // Only the last relay's result is kept, here the mismatch code.
  EXPECT_EQ(Client().protocol.connection.last_relay_result, 40002);
}

TEST_F(Receive, RelayDelaysAndOldServers) {
  // Server version 1091 is below what relays need, so relays are counted but never answered.
  EXPECT_TRUE(Hello(1091, 1276, 0, 1, 2, 3, 4, kGuid));
  TakeFrames();
  const int32_t received = Client().protocol.connection.frames_received;
  EXPECT_TRUE(DeliverPlain(Bytes{0x03, 'x', 0}));
  EXPECT_EQ(Client().protocol.connection.frames_received, received + 2);  // the frame and the relay
  Flush();
  EXPECT_TRUE(TakeFrames().empty());  // too old for relays: no reply

  Client().protocol.connection.server_version = 1092;
  // With a new enough server but no GUID, the result is 40001. It is held back until 1 ms has
  // passed.
  Client().protocol.connection.assigned_guid[0] = '\0';
  EXPECT_TRUE(DeliverPlain(Bytes{0x03, 'x', 0}));
  Flush(0);
  EXPECT_TRUE(TakeFrames().empty());  // 40001 waits 1 ms
  Flush(1);
  std::vector<PeerFrame> frames = TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Text(), "T40001");
}

TEST_F(Receive, DeeplyNestedRelaysAreNotUnwrapped) {
  // A one-letter GUID keeps each level's prefix short.
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, "G"));
  TakeFrames();
  Bytes payload = ToBytes("Adeep");
  // Each pass wraps the previous payload in one more relay, 200 levels deep in all.
  for (int level = 0; level < 200; ++level) {
    Bytes inner = {'G'};
    inner.insert(inner.end(), payload.begin(), payload.end());
    payload = {0x03};
    Bytes scrambled = PeerRelay(inner, 3, "G");
    payload.insert(payload.end(), scrambled.begin(), scrambled.end());
  }
  EXPECT_TRUE(DeliverPlain(payload));
  // The innermost text is never reached. Each level that is unwrapped is answered, from the
  // outermost (T40003) inward.
  EXPECT_FALSE(host.Printed("deep"));
  Flush();
  std::vector<PeerFrame> frames = TakeFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().Text(), "T40003");
  EXPECT_EQ(frames.front().Text(), "T40002");  // the innermost one reached
}

TEST_F(Receive, DropRequestMustMatchExactly) {
  // Kind 0x08 with exactly "tg_drop_now" passes the keyword to the host under "Cmd_Drop". The
  // shorter "tg_drop" passes nothing.
  EXPECT_TRUE(DeliverPlain(Bytes{0x08, 't', 'g', '_', 'd', 'r', 'o', 'p', '_', 'n', 'o', 'w', 0}));
  ASSERT_EQ(host.keywords.size(), 1u);
  EXPECT_EQ(host.keywords[0], std::make_pair(std::string("Cmd_Drop"), std::string("tg_drop_now")));
  EXPECT_TRUE(DeliverPlain(Bytes{0x08, 't', 'g', '_', 'd', 'r', 'o', 'p', 0}));
  EXPECT_EQ(host.keywords.size(), 1u);
}

TEST_F(Receive, TransferAnnouncements) {
  // A digest of 32 characters is required: "ABC" is refused below.
  const std::string digest(32, 'A');
  struct Case {
    std::string text;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"G100 " + digest + " update1.htm", "htm\\update1.htm"},
      {"G100 " + digest + " \"my update.HTM\"", "htm\\my update.HTM"},
      {"G100 " + digest + " update1.dll", nullptr},
      {"G100 " + digest + " ..\\..\\evil.htm", nullptr},
      {"G100 " + digest + " sub/evil.htm", nullptr},
      {"G0 " + digest + " update1.htm", nullptr},
      {"G99999999999 " + digest + " update1.htm", nullptr},
      {"G100 ABC update1.htm", nullptr},
      {"G100 " + digest, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(DeliverPlain(c.text));
    // Refused cases that follow an accepted one still expect no buffer and no name, so each
    // announcement replaces the transfer left by the last one.
    const UpdateTransfer& transfer = Client().master.update;
    if (c.name == nullptr) {
      EXPECT_EQ(transfer.buffer, nullptr) << c.text;
      EXPECT_STREQ(transfer.name, "") << c.text;
    } else {
      EXPECT_NE(transfer.buffer, nullptr) << c.text;
      EXPECT_STREQ(transfer.name, c.name);
      // Only ".htm" names with no path parts are accepted, filed under "htm\" with their letter
      // case kept. A size of 0, or one too large to read, is refused.
      EXPECT_EQ(transfer.size, 100);
      EXPECT_STREQ(transfer.digest, digest.c_str());
      EXPECT_EQ(transfer.last_chunk, -1);
    }
  }
}

TEST_F(Receive, ScreenshotRestart) {
  ScreenshotSlot* slots = Client().screenshots.slots;
  slots[2].sequence = 5;
  slots[2].state = kSlotDone;
  slots[2].tag = 'x';
  slots[2].next_piece = 9;
  slots[4].sequence = 6;
  slots[4].state = kSlotDone;
  slots[4].tag = 'y';
  slots[4].next_piece = 3;
  // 'O', then "PNG", then the slot's tag, then the piece. "x17" moves only the slot tagged 'x',
  // here to piece 17.
  EXPECT_TRUE(DeliverPlain("OPNGx17"));
  EXPECT_EQ(slots[2].next_piece, 17);
  EXPECT_EQ(slots[4].next_piece, 3);
  // A '-' restarts from piece 0 and counts the restart. With the "17" before them this makes 19.
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(DeliverPlain("OPNGx-"));
  EXPECT_EQ(slots[2].next_piece, 0);
  EXPECT_EQ(slots[2].restart_count, 19);
  slots[2].next_piece = 40;
  EXPECT_TRUE(DeliverPlain("OPNGx-"));  // the 20th restart only counts
  EXPECT_EQ(slots[2].next_piece, 40);
  EXPECT_EQ(slots[2].restart_count, 20);
  // The piece number is read within the packet, not up to a NUL after it.
  uint8_t packet[] = {'P', 'N', 'G', 'y', '1', '2', '7'};
  // The length of 6 leaves out '7', so the piece read is 12 rather than 127.
  screenshot::HandleScreenshotRestart(wire::Payload(packet, 6));
  EXPECT_EQ(slots[4].next_piece, 12);
  EXPECT_TRUE(DeliverPlain("OXYZ"));
  // A packet that is not "PNG" is reported with its next bytes in hex: "XYZ" gives 58 59 5a.
  EXPECT_TRUE(host.Printed("Invalid Restart Packet: 58 59 5a"));
  EXPECT_TRUE(DeliverPlain(Bytes{'O', 'P', 0}));
  EXPECT_TRUE(host.Printed("Invalid Restart Packet: 50 0 0"));
}

TEST_F(Receive, NewServerAddressStartsAFreshConnection) {
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, kGuid));
  // A different server address, seen on the next cycle, resets the connection counters.
  host.server_address = "127.0.0.1:27961";
  Cycle(1);
  const ConnectionState& connection = Client().protocol.connection;
  EXPECT_EQ(connection.frames_received, 0);
  EXPECT_EQ(connection.scrambled_link, 0);
  EXPECT_EQ(connection.hello_seen, 1);  // only the no-server address clears it
  host.ClearPrints();
  EXPECT_TRUE(Hello(1092, 1276, 0, 1, 2, 3, 4, kGuid));
  // Because the counters were reset, the same hello prints the GUID notice again.
  EXPECT_EQ(host.CountPrinted(std::string("TG Server assigned guid = ") + kGuid), 1);
  // Only this no-server address clears `hello_seen`.
  host.server_address = "NIL";
  Cycle(1);
  EXPECT_EQ(connection.hello_seen, 0);
}

// Handlers read a payload up to its length, whatever follows it in memory:
// each payload here is followed by bytes a reader past its end would take
// in ("ZZZZ"), and gives what it gives without them.
TEST_F(Receive, HandlersKeepWithinThePayloadsLength) {
  Client().protocol.connection.frames_received = 1;  // the server has spoken: replies go out
  const auto dispatch = [this](const std::string& payload) {
    // Bytes just past the payload in memory that a reader going too far would pick up.
    std::string memory = payload + "ZZZZ";
    DispatchPayload(&host.record, static_cast<int32_t>(payload.size()), reinterpret_cast<uint8_t*>(&memory[0]),
                    TestClock::now);
  };
  dispatch("Aconsole text");
  EXPECT_TRUE(host.Printed("console text"));
  // The GUID is the hello's last word: it ends where the payload does.
  dispatch("CS 1092 1276 0 17 2 3 4 GUID1");
  EXPECT_STREQ(host.record.guid, "GUID1");
  // Keeps the fixture's key in step with the key this hello derives.
  key = PeerChannelKey(17, 2, 3, 4);
  dispatch(std::string("\x08") + "tg_drop_now");
  ASSERT_EQ(host.keywords.size(), 1u);
  EXPECT_EQ(host.keywords[0].second, "tg_drop_now");
  host.cvars["sensitivity"] = "5";
  // 'B', 'A', then a cvar name asks for that cvar. The answer is "M" followed by name = "value".
  dispatch("BAsensitivity");
  Flush();
  bool answered = false;
  for (const PeerFrame& frame : TakeFrames()) answered = answered || frame.Text() == "Msensitivity = \"5\"";
  EXPECT_TRUE(answered);
  for (const std::string& line : host.prints) EXPECT_EQ(line.find("ZZZZ"), std::string::npos) << line;
}

TEST_F(Receive, AnyBytesAreSafe) {
  // A fixed seed makes every run deliver the same frames.
  std::mt19937 random(1234);
  const std::string zero_key = PeerChannelKey(0, 0, 0, 0);
  for (int round = 0; round < 3000; ++round) {
    Bytes payload(random() % 64);
    for (uint8_t& b : payload)
      b = static_cast<uint8_t>(random() % 4 == 0 ? "ABCGHIKNOS\x01\x03\x08\x09"[random() % 14] : random());
    Bytes frame;
    // Frames come in four shapes in turn: plain, scrambled with the current key, bare bytes, and
    // plain frames cut to a random length.
    switch (round % 4) {
      case 0:
        frame = PeerPlainFrame(Client().channel.client_ident, payload);
        break;
      case 1:
        frame = PeerScrambledFrame(ChannelKey(), payload);
        break;
      case 2:
        frame = payload;
        break;
      default:
        frame = PeerPlainFrame(Client().channel.client_ident, payload);
        frame.resize(random() % (frame.size() + 1));
    }
    Deliver(frame);
  }
  // Cycles work off whatever events are still queued.
  for (int i = 0; i < 20; ++i) Cycle(100);
  // Still alive and answering.
  EXPECT_LE(Client().events.count, 256);
  host.ClearPrints();
  // After all this input the module still runs "tg_Ver" and prints its status line.
  ASSERT_EQ(Line("tg_Ver"), 0);
  Cycle(1);
  EXPECT_TRUE(host.Printed("Tallyguard Client (v1.276 | A0) Enabled"));
}
