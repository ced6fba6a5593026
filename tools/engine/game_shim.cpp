// The server game's stand-in: the dedicated server loads it where it looks
// for the server game code; it loads the real code and passes every call
// through, and relays the module's frames of each connected player between
// the game's connection and the reference game server (tgserver): one
// loopback socket per player, opened when the player is let in and closed
// when the player leaves. On that socket the shim tells tgserver who the
// player is (slot, name, address, GUID), when the player's module is there
// (the player's game says "tgm" once per connection) and when the player
// leaves, and takes tgserver's orders: a message to the player or to all,
// a kick with its reason, a GUID to refuse (tools/common/server_control.h).
// The player's "tgc" commands are put together into frames and sent as
// datagrams; the datagrams that come back go to the player as "tgs"
// commands, a few each server frame, and only once the player's module is
// there: a game without it never hears of the module.
//
//   TG_ENGINE_SERVER   the reference server's address (default
//                      127.0.0.1:27970, tgserver's own; loopback only)
//   TG_ENGINE_REAL_DIR the folder of the real server game code
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/server_control.h"
#include "engine/engine_abi.h"
#include "engine/frame_pieces.h"
#include "engine/info_string.h"
#include "engine/paced_queue.h"
#include "engine/shim_loader.h"

using namespace engine_abi;

namespace {

constexpr int kMaxClients = 64;
// Lines to a player: three each server frame at most (a frame is 50 ms at
// the usual 20 a second), far below the 64 the engine lets wait.
constexpr int kOutboundLines = 60;
constexpr int kLinesPerRelease = 3;
// Datagrams taken from the reference server per player and server frame.
constexpr int kDatagramsPerFrame = 16;
constexpr uint32_t kHelloSpacingMs = 500;
// GUIDs refused at connect, as tgserver told them (it tells them again at
// each join, so a new map loses nothing for long).
constexpr size_t kMostBans = 1024;
// How often the flood protection setting is looked at again.
constexpr uint32_t kFloodCheckSpacingMs = 1000;

struct Player {
  int socket = -1;
  engine_link::PieceAssembler inbound;
  engine_link::PacedQueue outbound{kOutboundLines, kLinesPerRelease, 0};
  uint32_t next_frame_id = 0;
  bool module = false;    // the player's game said its module is there
  bool answered = false;  // tgserver has answered the latest announcement
  uint32_t hello_at = 0;
  std::string join;       // the join line: "join SLOT ADDRESS GUID NAME"
};

SystemCall g_engine = nullptr;
RealGameCode g_real;
std::unique_ptr<Player[]> g_players;
sockaddr_in g_server = {};
bool g_server_ok = false;
bool g_flood_told = false;
uint32_t g_flood_checked_at = 0;
// sv_floodProtect as the operator had it, put back when the game stops.
std::string g_flood_before;
std::set<std::string> g_bans;
// Kicks tgserver ordered: carried out after the frame's relay, since a
// drop calls back into the game code.
std::vector<std::pair<int, std::string>> g_kicks;

void Print(const char* text) { g_engine(kGamePrint, text); }

void ReadServerAddress() {
  const char* text = getenv("TG_ENGINE_SERVER");
  std::string address = text != nullptr && text[0] != '\0' ? text : "127.0.0.1:27970";
  const size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? address : address.substr(0, colon);
  const int port = colon == std::string::npos ? 27970 : atoi(address.c_str() + colon + 1);
  g_server.sin_family = AF_INET;
  g_server.sin_port = htons(static_cast<uint16_t>(port));
  g_server_ok = port > 0 && port < 65536 && inet_pton(AF_INET, host.c_str(), &g_server.sin_addr) == 1 &&
                (ntohl(g_server.sin_addr.s_addr) >> 24) == 127;
  if (!g_server_ok) Print("tallyguard shim: TG_ENGINE_SERVER must be a loopback address:port; no frames are relayed\n");
}

void SendControl(const Player& player, const std::string& line) {
  const std::string datagram = server_control::Make(line);
  (void)send(player.socket, datagram.data(), datagram.size(), 0);
}

// Tells tgserver who the player is, and whether the module is there; again
// every half second until tgserver answers (it may start after the player
// joined, or have restarted).
void Announce(Player& player, uint32_t now) {
  SendControl(player, player.join);
  if (player.module) SendControl(player, "connect");
  player.hello_at = now;
}

void Close(Player& player) {
  if (player.socket >= 0) close(player.socket);
  player.module = false;
  player.join.clear();
  player.socket = -1;
  player.inbound.Reset();
  player.outbound.Clear();
  player.answered = false;
  player.hello_at = 0;
}

std::string UserinfoValue(int client, const char* key) {
  char info[kMaxStringChars] = "";
  g_engine(kGameGetUserinfo, static_cast<intptr_t>(client), info, static_cast<intptr_t>(sizeof info));
  info[sizeof info - 1] = '\0';
  char value[kMaxStringChars] = "";
  if (!engine_link::InfoValue(info, key, value, sizeof value)) return "";
  return value;
}

// A word fit for the join line: printable, no blanks.
std::string Word(const std::string& text, size_t most) {
  std::string word = server_control::Plain(text, most);
  for (char& c : word) c = c == ' ' ? '_' : c;
  return word.empty() ? "-" : word;
}

void Open(int client, uint32_t now) {
  Player& player = g_players[client];
  Close(player);
  if (!g_server_ok) return;
  player.socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (player.socket < 0) return;
  // Connected: only the reference server's datagrams come back.
  if (connect(player.socket, reinterpret_cast<const sockaddr*>(&g_server), sizeof g_server) != 0) {
    Close(player);
    return;
  }
  // The address without its port ("localhost" for a player in the server's
  // own process).
  std::string address = UserinfoValue(client, "ip");
  address = address.substr(0, address.rfind(':') == std::string::npos || address.find(':') != address.rfind(':')
                                  ? std::string::npos
                                  : address.rfind(':'));
  player.join = "join " + std::to_string(client) + " " + Word(address, 45) + " " +
                Word(UserinfoValue(client, "cl_guid"), 32) + " " +
                server_control::Plain(UserinfoValue(client, "name"), server_control::kMostNameChars);
  Announce(player, now);
}

// A GUID tgserver banned: the connection is refused with this reason.
const char* Refusal(int client) {
  static const char kBanned[] = "Banned by this server's anti-cheat (Tallyguard)";
  const std::string guid = UserinfoValue(client, "cl_guid");
  return guid.empty() || g_bans.count(guid) == 0 ? nullptr : kBanned;
}

// An order of tgserver's for this player.
void Order(int client, Player& player, const std::string& line) {
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string text = space == std::string::npos ? "" : server_control::Plain(line.substr(space + 1), 300);
  if (verb == "print" || verb == "printall") {
    const intptr_t to = verb == "print" ? client : -1;
    g_engine(kGameSendServerCommand, to, ("print \"" + text + "\n\"").c_str());
    g_engine(kGameSendServerCommand, to, ("cp \"" + text + "\"").c_str());
  } else if (verb == "kick") {
    g_kicks.push_back({client, text.empty() ? "kicked by the anti-cheat" : text});
  } else if (verb == "ban" && !text.empty()) {
    if (g_bans.size() < kMostBans) g_bans.insert(text);
  } else if (verb == "unban") {
    g_bans.erase(text);
  } else if (verb == "who") {
    player.answered = false;  // announced again below
  }
}

// The engine's flood protection (sv_floodProtect) lets a player one command
// a second and drops the rest without a word, which would drop nearly every
// piece of the module's frames. At each map start the shim switches it off
// and says so; switched on again later, the relay is blocked and the shim
// says that at once.
void KeepRelayFromFloodProtection(bool map_start, uint32_t now) {
  if (!map_start && now - g_flood_checked_at < kFloodCheckSpacingMs) return;
  g_flood_checked_at = now;
  if (g_engine(kGameCvarVariableIntegerValue, "sv_floodProtect") == 0) {
    g_flood_told = false;
    return;
  }
  if (map_start) {
    char before[64] = "";
    g_engine(kGameCvarVariableStringBuffer, "sv_floodProtect", before, static_cast<intptr_t>(sizeof before));
    before[sizeof before - 1] = '\0';
    g_flood_before = before;
    g_engine(kGameCvarSet, "sv_floodProtect", "0");
    Print("tallyguard shim: sv_floodProtect set to 0: flood protection lets a player one command a second and "
          "would drop the module's frames\n");
  } else if (!g_flood_told) {
    g_flood_told = true;
    Print("tallyguard shim: sv_floodProtect is on: the engine drops all but one command a second from each player, "
          "so the module's frames are lost; set sv_floodProtect 0\n");
  }
}

std::string Argument(int index) {
  char word[kMaxStringChars] = "";
  g_engine(kGameArgv, static_cast<intptr_t>(index), word, static_cast<intptr_t>(sizeof word));
  word[sizeof word - 1] = '\0';
  return word;
}

// The engine keeps sv_floodProtect in the server's configuration file: the
// value the operator had is put back and the file written again, so that
// the shim's change is not kept.
void RestoreFloodProtection() {
  if (g_flood_before.empty()) return;
  g_engine(kGameCvarSet, "sv_floodProtect", g_flood_before.c_str());
  g_engine(kGameSendConsoleCommand, kExecNow, "writeconfig q3config_server.cfg\n");
  g_flood_before.clear();
}

// A "tgc" piece or the "tgm" word from player client: true when the command
// was one.
bool TakePiece(int client, uint32_t now) {
  const std::string word = Argument(0);
  Player& player = g_players[client];
  if (word == engine_link::kModuleHereWord) {
    if (!player.module && player.socket >= 0) {
      player.module = true;
      Announce(player, now);
      player.answered = false;
    }
    return true;
  }
  if (word != engine_link::kClientPieceWord) return false;
  // The piece's words as sent: the numbers, then the words of hex digits.
  std::string arguments;
  const intptr_t count = g_engine(kGameArgc);
  for (intptr_t i = 1; i < count && i <= 4 + engine_link::kMaxPieceWords; ++i)
    arguments += (i > 1 ? " " : "") + Argument(static_cast<int>(i));
  const engine_link::PieceAssembler::Outcome outcome = player.inbound.Take(arguments.c_str());
  if (getenv("TG_ENGINE_TRACE") != nullptr)
    fprintf(stderr, "tallyguard shim: client %d piece %.40s: %d\n", client, arguments.c_str(),
            static_cast<int>(outcome));
  if (outcome == engine_link::PieceAssembler::Outcome::kComplete && player.socket >= 0)
    (void)send(player.socket, player.inbound.Frame(), static_cast<size_t>(player.inbound.Length()), 0);
  return true;
}

void Relay(uint32_t now) {
  for (int client = 0; client < kMaxClients; ++client) {
    Player& player = g_players[client];
    if (player.socket < 0) continue;
    for (int i = 0; i < kDatagramsPerFrame; ++i) {
      uint8_t datagram[4096];
      const ssize_t n = recv(player.socket, datagram, sizeof datagram, 0);
      if (n <= 0) break;  // nothing more, or tgserver is not there (yet)
      player.answered = true;
      std::string order;
      if (server_control::Read(datagram, static_cast<size_t>(n), &order)) {
        Order(client, player, order);
      } else if (player.module) {
        player.outbound.PushFrame(engine_link::kServerPieceWord, player.next_frame_id++ & 0xFFFF, datagram,
                                  static_cast<int>(n));
      }
    }
    if (!player.answered && now - player.hello_at >= kHelloSpacingMs) Announce(player, now);
    player.outbound.Release(
        now, [&](const char* line) { g_engine(kGameSendServerCommand, static_cast<intptr_t>(client), line); });
  }
  std::vector<std::pair<int, std::string>> kicks;
  kicks.swap(g_kicks);
  for (const auto& kick : kicks) {
    Print(("tallyguard shim: client " + std::to_string(kick.first) + " kicked: " + kick.second + "\n").c_str());
    g_engine(kGameDropClient, static_cast<intptr_t>(kick.first), kick.second.c_str());
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(SystemCall engine) {
  g_engine = engine;
  g_players.reset(new Player[kMaxClients]);
  ReadServerAddress();
  g_real = LoadRealGameCode("qagamex86_64.so", kServerGameFolder, engine);
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int a0, int a1, int a2, int a3, int a4,
                                                                  int a5, int a6, int a7, int a8, int a9, int a10,
                                                                  int a11) {
  const bool player_command = command >= kGameClientConnect && command <= kGameClientCommand;
  const bool valid_client = player_command && a0 >= 0 && a0 < kMaxClients;
  const uint32_t now = static_cast<uint32_t>(g_engine(kGameMilliseconds));
  if (command == kGameClientCommand && valid_client && TakePiece(a0, now)) return 0;
  if (command == kGameClientConnect && valid_client && a2 == 0) {
    if (const char* refused = Refusal(a0)) return reinterpret_cast<intptr_t>(refused);
  }
  const intptr_t result =
      g_real.main != nullptr ? g_real.main(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11) : 0;
  if (command == kGameClientConnect && valid_client && result == 0 && a2 == 0) Open(a0, now);
  if (command == kGameClientDisconnect && valid_client) {
    if (g_players[a0].socket >= 0) SendControl(g_players[a0], "leave " + std::to_string(a0));
    Close(g_players[a0]);
  }
  if (command == kGameInit || command == kGameRunFrame) {
    KeepRelayFromFloodProtection(command == kGameInit, now);
    if (command == kGameRunFrame) Relay(now);
  }
  if (command == kGameShutdown) {
    // A new map or the server's end: players stay through a new map (the
    // game connects them again, and the shim says join again), so no
    // "leave" is said here.
    for (int client = 0; client < kMaxClients; ++client) Close(g_players[client]);
    RestoreFloodProtection();
  }
  return result;
}
