// The server game's stand-in: the dedicated server loads it where it looks
// for the server game code; it loads the real code and passes every call
// through, and relays the module's frames of each connected player between
// the game's connection and the reference game server (tgserver): one
// loopback socket per player, opened when the player is let in and closed
// when the player leaves. The player's "tgc" commands are put together into
// frames and sent as datagrams; the datagrams that come back go to the
// player as "tgs" commands, a few each server frame.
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
#include <string>

#include "engine/engine_abi.h"
#include "engine/frame_pieces.h"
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
// How often the flood protection setting is looked at again.
constexpr uint32_t kFloodCheckSpacingMs = 1000;

struct Player {
  int socket = -1;
  engine_link::PieceAssembler inbound;
  engine_link::PacedQueue outbound{kOutboundLines, kLinesPerRelease, 0};
  uint32_t next_frame_id = 0;
  bool answered = false;  // the reference server has sent something
  uint32_t hello_at = 0;
};

SystemCall g_engine = nullptr;
RealGameCode g_real;
std::unique_ptr<Player[]> g_players;
sockaddr_in g_server = {};
bool g_server_ok = false;
bool g_flood_told = false;
uint32_t g_flood_checked_at = 0;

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

void SayHello(Player& player, uint32_t now) {
  static const char kConnect[] =
      "\xff\xff\xff\xff"
      "connect";
  (void)send(player.socket, kConnect, sizeof kConnect - 1, 0);
  player.hello_at = now;
}

void Close(Player& player) {
  if (player.socket >= 0) close(player.socket);
  player.socket = -1;
  player.inbound.Reset();
  player.outbound.Clear();
  player.answered = false;
  player.hello_at = 0;
}

void Open(Player& player) {
  Close(player);
  if (!g_server_ok) return;
  player.socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (player.socket < 0) return;
  // Connected: only the reference server's datagrams come back.
  if (connect(player.socket, reinterpret_cast<const sockaddr*>(&g_server), sizeof g_server) != 0) {
    Close(player);
    return;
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

// A "tgc" piece from player client: true when the command was one.
bool TakePiece(int client) {
  if (Argument(0) != engine_link::kClientPieceWord) return false;
  Player& player = g_players[client];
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
    // Until the reference server answers, the hello goes again every half
    // second (it may start after the player joined).
    if (!player.answered && now - player.hello_at >= kHelloSpacingMs) SayHello(player, now);
    for (int i = 0; i < kDatagramsPerFrame; ++i) {
      uint8_t datagram[4096];
      const ssize_t n = recv(player.socket, datagram, sizeof datagram, 0);
      if (n <= 0) break;  // nothing more, or tgserver is not there (yet)
      player.answered = true;
      player.outbound.PushFrame(engine_link::kServerPieceWord, player.next_frame_id++ & 0xFFFF, datagram,
                                static_cast<int>(n));
    }
    player.outbound.Release(
        now, [&](const char* line) { g_engine(kGameSendServerCommand, static_cast<intptr_t>(client), line); });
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
  if (command == kGameClientCommand && valid_client && TakePiece(a0)) return 0;
  const intptr_t result =
      g_real.main != nullptr ? g_real.main(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11) : 0;
  if (command == kGameClientConnect && valid_client && result == 0 && a2 == 0) Open(g_players[a0]);
  if (command == kGameClientDisconnect && valid_client) Close(g_players[a0]);
  if (command == kGameInit || command == kGameRunFrame) {
    const uint32_t now = static_cast<uint32_t>(g_engine(kGameMilliseconds));
    KeepRelayFromFloodProtection(command == kGameInit, now);
    if (command == kGameRunFrame) Relay(now);
  }
  if (command == kGameShutdown)
    for (int client = 0; client < kMaxClients; ++client) Close(g_players[client]);
  return result;
}
