#include "engine/client_host.h"

#include <dlfcn.h>
#include <strings.h>
#include <time.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_abi.h"
#include "engine/frame_pieces.h"
#include "engine/info_string.h"
#include "engine/paced_queue.h"
#include "engine/relay_watch.h"

extern "C" {
#include "module_loader.h"
}
#include "tallyguard/host_interface.h"

namespace engine_link {

namespace {

// This thread's CPU time in microseconds: what the module's call itself
// cost, without the time the thread waited for a core.
long long ThreadCpuMicros() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Lines to the game server: two every 15 ms at most (about two a frame),
// which keeps far below the 64 commands the engine lets wait unacknowledged
// even at a long ping; a screenshot's frames wait here for their turn.
constexpr int kOutboundLines = 240;
constexpr int kLinesPerRelease = 2;
constexpr uint32_t kReleaseSpacingMs = 15;

// Without a frame of the client game for this long, the menus run the module.
constexpr uint32_t kGameFrameGapMs = 250;

struct Key {
  char name[32];
  char binding[TG_QUERY_BUFFER_SIZE];
};

struct Host {
  bool load_tried = false;
  TgCaFunction ca = nullptr;
  TgCbFunction cb = nullptr;
  TgHostInterface record = {};
  const EngineCalls* calls = nullptr;  // of the game code the engine is in
  bool connected = false;               // the client game runs: a connection stands
  uint32_t now = 0;                     // the engine's clock at the latest frame
  bool game_frames = false;      // the client game has run frames...
  uint32_t last_game_frame = 0;  // ...the latest at this time
  bool words_registered = false;
  bool module_told = false;  // the game server heard that the module is here
  RelayWatch relay;                              // whether the game server takes the pieces
  bool tell_refusal = false;                     // the player is to hear of a refusal
  std::vector<std::string>* captured = nullptr;  // module lines being collected
  PacedQueue outbound{kOutboundLines, kLinesPerRelease, kReleaseSpacingMs};
  PieceAssembler inbound;
  uint32_t next_frame_id = 0;
  Key keys[engine_abi::kMaxKeys] = {};
  bool keys_known = false;
  // With TG_ENGINE_FRAME_TIMES=FILE, each game frame's time since the one
  // before, its ca's time and its ca's CPU time on this thread, in
  // microseconds, a line each; with
  // TG_ENGINE_MODULE_OFF=1 as well, the same game without the module.
  FILE* frame_times = nullptr;
  bool module_off = false;
  std::chrono::steady_clock::time_point last_frame;
};

Host& State() {
  static Host host;
  return host;
}

void Print(const char* text) {
  const EngineCalls* calls = State().calls;
  if (calls != nullptr && calls->print != nullptr) calls->print(text);
}

void CopyOut(char* buffer, const char* text) {
  snprintf(buffer, TG_QUERY_BUFFER_SIZE, "%s", text != nullptr ? text : "");
}

bool ContainsNoCase(const char* text, const char* part) {
  const size_t n = strlen(part);
  for (const char* at = text; *at != '\0'; ++at)
    if (strncasecmp(at, part, n) == 0) return true;
  return n == 0;
}

// ---- the record's services ----

void TG_CALL Keyword(const char* service, const char* argument) {
  const EngineCalls* calls = State().calls;
  if (calls == nullptr || service == nullptr || argument == nullptr) return;
  if (strcmp(service, "set_cl_tallyguard") == 0 && calls->set_cvar != nullptr) {
    calls->set_cvar("cl_tallyguard", argument[0] == '1' ? "1" : "0");
  } else if (strcmp(service, "Cmd_Exec") == 0 && calls->execute != nullptr) {
    // A command the engine would cut is not run at all: half of one may do
    // something else.
    char line[engine_abi::kMaxStringChars];
    const int length = snprintf(line, sizeof line, "%s\n", argument);
    if (length > 0 && static_cast<size_t>(length) < sizeof line) calls->execute(line);
  }
}

intptr_t TG_CALL Query(int32_t code, char* buffer) {
  Host& host = State();
  const EngineCalls* calls = host.calls;
  char value[TG_QUERY_BUFFER_SIZE] = "";
  switch (code) {
    case TG_QUERY_CVAR: {
      const bool found = calls != nullptr && calls->cvar != nullptr && calls->cvar(buffer, value, sizeof value);
      CopyOut(buffer, found ? value : "");
      return found ? 0 : 1;
    }
    case TG_QUERY_NAMED_TEXT: {
      char info[engine_abi::kMaxStringChars] = "";
      if (strcmp(buffer, "mapname") == 0) {
        if (calls != nullptr && calls->server_info != nullptr && calls->server_info(info, sizeof info))
          InfoValue(info, "mapname", value, sizeof value);
      } else if (strcmp(buffer, "name") == 0 && calls != nullptr && calls->cvar != nullptr) {
        calls->cvar("name", value, sizeof value);
      }
      CopyOut(buffer, value);
      return 0;
    }
    case TG_QUERY_SERVER_ADDRESS: {
      // From the connection itself, whichever game code runs the module: a
      // slow frame that lets the menus drive it is no new connection.
      const bool connected = host.connected && calls != nullptr && calls->cvar != nullptr &&
                             calls->cvar("cl_currentServerAddress", value, sizeof value);
      CopyOut(buffer, connected ? value : TG_NO_SERVER_ADDRESS);
      return 0;
    }
    case TG_QUERY_BIND_FIND: {
      if (!host.keys_known) break;
      const int start = atoi(buffer);
      const char* space = strchr(buffer, ' ');
      const char* text = space != nullptr ? space + 1 : "";
      for (int key = start < 0 ? 0 : start; key < engine_abi::kMaxKeys; ++key) {
        if (host.keys[key].binding[0] != '\0' && ContainsNoCase(host.keys[key].binding, text)) {
          snprintf(buffer, TG_QUERY_BUFFER_SIZE, "%d", key);
          return 0;
        }
      }
      CopyOut(buffer, "");
      return 1;
    }
    case TG_QUERY_BIND_TEXT:
    case TG_QUERY_KEY_NAME: {
      const int key = atoi(buffer);
      if (!host.keys_known || key < 0 || key >= engine_abi::kMaxKeys) break;
      const Key& entry = host.keys[key];
      if (entry.name[0] == '\0' || (code == TG_QUERY_BIND_TEXT && entry.binding[0] == '\0')) break;
      CopyOut(buffer, code == TG_QUERY_BIND_TEXT ? entry.binding : entry.name);
      return 0;
    }
    case TG_QUERY_CVAR_SEARCH:
      // The game code cannot walk the engine's variables.
      CopyOut(buffer, "");
      return 1;
    case TG_QUERY_RESOURCE: {
      // The game's folders in the order the engine searches them: the
      // player's home path first (a pak there is taken before the install's
      // copy of the same name), then the base path, the install where the
      // game's data and its native code live. Files are named relative to
      // them ("baseoa/pak0.pk3"). No other resource list: the buffer stays
      // as it is.
      const size_t word = strlen(TG_GAME_FOLDER_WORD);
      if (strncmp(buffer, TG_GAME_FOLDER_WORD, word) != 0 || calls == nullptr || calls->cvar == nullptr) return 0;
      const int n = atoi(buffer + word);
      const char* name = n == 0 ? "fs_homepath" : n == 1 ? "fs_basepath" : nullptr;
      if (name != nullptr && calls->cvar(name, value, sizeof value) && value[0] != '\0') CopyOut(buffer, value);
      return 0;
    }
    default:
      CopyOut(buffer, "");
      return 0;
  }
  // What a game without key bindings answers.
  CopyOut(buffer, "");
  return 1;
}

void TG_CALL PrintLine(const char* text, int32_t) {
  Host& host = State();
  if (text == nullptr) return;
  if (host.captured != nullptr) {
    host.captured->push_back(text);
    return;
  }
  // The engine's console takes the leading "[skipnotify]" itself. Until the
  // module has written its prefix (it starts once enabled), the default one
  // stands.
  const char* prefix = host.record.message_prefix[0] != '\0' ? host.record.message_prefix : TG_DEFAULT_MESSAGE_PREFIX;
  char line[engine_abi::kMaxStringChars];
  snprintf(line, sizeof line, "%.*s: %s\n", static_cast<int>(sizeof host.record.message_prefix), prefix, text);
  Print(line);
}

void TG_CALL Send(int32_t length, const void* frame) {
  Host& host = State();
  // No connection, or one that does not carry frames: the frame is lost, as
  // a datagram would be. A frame sent while the menus run the module waits
  // for the client game's next frame.
  if (!host.connected || !host.relay.Carries(host.now)) return;
  const uint32_t id = host.next_frame_id++ & 0xFFFF;
  const PacedQueue::Push pushed =
      host.outbound.PushFrame(kClientPieceWord, id, static_cast<const uint8_t*>(frame), length);
  if (getenv("TG_ENGINE_TRACE") != nullptr)
    fprintf(stderr, "tallyguard host: frame %u of %d bytes: %d\n", id, length, static_cast<int>(pushed));
}

void TG_CALL SendOutOfBand(const char*, int32_t, int32_t, const void*) {
  // The engine's game code has no way to send a datagram of its own.
}

int32_t TG_CALL ScreenInfo(int32_t, int32_t) { return 0; }  // no pixels of the game's own

// The module's file: TG_ENGINE_MODULE, else wc000000.so beside this host.
std::string ModulePath() {
  if (const char* path = getenv("TG_ENGINE_MODULE")) return path;
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) != 0 && info.dli_fname != nullptr) {
    std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + "wc000000.so";
  }
  return "wc000000.so";
}

void Load() {
  Host& host = State();
  host.load_tried = true;
  const char* times = getenv("TG_ENGINE_FRAME_TIMES");
  if (times != nullptr && times[0] != '\0') host.frame_times = fopen(times, "w");
  const char* off = getenv("TG_ENGINE_MODULE_OFF");
  host.module_off = off != nullptr && strcmp(off, "1") == 0;
  if (host.module_off) {
    Print("Tallyguard: TG_ENGINE_MODULE_OFF=1, the game runs without the module\n");
    return;
  }
  const std::string path = ModulePath();
  void* library = OpenModule(path.c_str());
  void* ca = library != nullptr ? FindExport(library, "ca") : nullptr;
  void* cb = library != nullptr ? FindExport(library, "cb") : nullptr;
  if (ca == nullptr || cb == nullptr) {
    char line[512];
    snprintf(line, sizeof line, "Tallyguard: cannot load %s; the game goes on without it\n", path.c_str());
    Print(line);
    return;
  }
  TG_BIND_EXPORT(host.ca, ca);
  TG_BIND_EXPORT(host.cb, cb);
  host.record.magic = TG_HOST_MAGIC;
  host.record.host_keyword = Keyword;
  host.record.host_query = Query;
  host.record.host_print = PrintLine;
  host.record.host_send = Send;
  host.record.host_send_oob = SendOutOfBand;
  host.record.host_screen_info = ScreenInfo;
}

// The module's console words, as its completion lists them for "tg_",
// become console commands of the engine: typed, they come back through the
// game code; the engine completes their names.
void RegisterWords(const EngineCalls& calls) {
  Host& host = State();
  std::vector<std::string> lines;
  char typed[TG_QUERY_BUFFER_SIZE] = "tg_";
  host.captured = &lines;
  host.cb(&host.record, TG_CODE_COMPLETE, 0, typed, 0);
  host.captured = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {  // the first line says what matched
    const std::string word = lines[i].substr(0, lines[i].find(' '));
    if (IsModuleWord(word.c_str()) && word.size() < 64) calls.add_command(word.c_str());
  }
  host.words_registered = true;
}

}  // namespace

bool IsModuleWord(const char* line) {
  return line != nullptr && strncasecmp(line, "tg_", 3) == 0 && isalnum(static_cast<unsigned char>(line[3]));
}

void HostFrame(const EngineCalls& calls, uint32_t now_ms, bool in_game) {
  Host& host = State();
  // In the game the client game's frames drive the module; the user
  // interface's only while there are none.
  if (in_game) {
    host.game_frames = true;
    host.last_game_frame = now_ms;
  } else if (host.game_frames && now_ms - host.last_game_frame < kGameFrameGapMs) {
    return;
  }
  host.calls = &calls;
  host.now = now_ms;
  if (!host.load_tried) Load();
  const auto start = std::chrono::steady_clock::now();
  const long long cpu_start = ThreadCpuMicros();
  if (host.ca != nullptr) host.ca(&host.record, 0);
  if (host.frame_times != nullptr && in_game) {
    const long long cpu = ThreadCpuMicros() - cpu_start;
    const auto end = std::chrono::steady_clock::now();
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    if (host.last_frame != std::chrono::steady_clock::time_point())
      fprintf(host.frame_times, "%lld %lld %lld\n",
              static_cast<long long>(duration_cast<microseconds>(start - host.last_frame).count()),
              static_cast<long long>(duration_cast<microseconds>(end - start).count()), cpu);
    host.last_frame = start;
  }
  if (host.ca != nullptr && in_game && !host.words_registered && calls.add_command != nullptr) RegisterWords(calls);
  if (host.tell_refusal) {
    host.tell_refusal = false;
    Print("Tallyguard: this game server does not carry the module's frames; the game goes on without them\n");
  }
  // The game server's side sends nothing of the module's until it hears
  // that the module is here, once per connection.
  if (in_game && host.connected && host.ca != nullptr && !host.module_told && calls.send_command != nullptr &&
      host.relay.Carries(now_ms)) {
    calls.send_command(kModuleHereWord);
    host.module_told = true;
  }
  if (in_game && calls.send_command != nullptr)
    host.outbound.Release(now_ms, [&](const char* line) { calls.send_command(line); });
  host.calls = nullptr;
}

bool HostConsoleLine(const char* line) {
  Host& host = State();
  if (host.cb == nullptr || !IsModuleWord(line)) return false;
  host.cb(&host.record, TG_EVENT_CONSOLE_LINE, static_cast<int32_t>(strlen(line)), line, 0);
  return true;
}

void HostServerPiece(const char* arguments) {
  Host& host = State();
  if (host.inbound.Take(arguments) != PieceAssembler::Outcome::kComplete || host.cb == nullptr) return;
  host.cb(&host.record, TG_EVENT_SERVER_PACKET, host.inbound.Length(), host.inbound.Frame(), 2);
}

void HostConnection(bool connected) {
  Host& host = State();
  host.connected = connected;
  if (getenv("TG_ENGINE_TRACE") != nullptr)
    fprintf(stderr, "tallyguard host: %d frames dropped, %d waiting lines, %d frames given up\n",
            host.outbound.DroppedFrames(), host.outbound.Waiting(), host.inbound.Abandoned());
  host.inbound.Reset();
  host.outbound.Clear();
  host.words_registered = false;
  host.module_told = false;
  host.relay.Reset();
  host.tell_refusal = false;
}

void HostRelayRefused(uint32_t now_ms) {
  Host& host = State();
  if (host.relay.Refused(now_ms)) host.tell_refusal = true;
  host.outbound.Clear();
  host.module_told = false;  // said again when the relay is tried again
}

void HostSetKey(int key, const char* name, const char* binding) {
  Host& host = State();
  if (key < 0 || key >= engine_abi::kMaxKeys) return;
  snprintf(host.keys[key].name, sizeof host.keys[key].name, "%s", name != nullptr ? name : "");
  snprintf(host.keys[key].binding, sizeof host.keys[key].binding, "%s", binding != nullptr ? binding : "");
  host.keys_known = true;
}

}  // namespace engine_link
