// tgserver: a reference game server for the client module, on loopback.
//
//   tgserver [--port N] [--scenario FILE] [--stdin] [--shots DIR] [--clean DIR] [--linger-ms N]
//            [--stall-ms N] [--duration-ms N] [--hello "VERSION CLIENT AGENT A B C D GUID"]
//
//   --port N         UDP port on 127.0.0.1 (default 27970, beside a game
//                    server's usual 27960; 0: any free port)
//   --shots DIR      keeps every uploaded screenshot whose MD5 matches
//   --linger-ms N    after the scenario, keeps answering at least N ms
//                    (default 1500)
//   --stall-ms N     gives up a requested screenshot that made no progress
//                    for N ms: never announced, or no piece since the last
//                    (default 60000)
//   --duration-ms N  stops after N ms whatever is going on (default 0: no
//                    limit; the scenario's end, quit or end of input stop it)
//   --clean DIR      adds DIR to the catalogue of known-good files and code
//                    (repeatable): every file under it, a game file by its
//                    path under DIR, a program or library by its code,
//                    whatever its name or folder; any number of versions
//   --cheats DIR     files of known cheats: an image whose code is one of
//                    theirs is flagged by the inventory
//   --cheat-name N   a base name of a known cheat (repeatable)
//   --unknown P, --unknown-system P, --astray P
//                    what unknown code in "game" or "other", unknown code in
//                    "system", and the module's calls that reach another
//                    library lead to: accept, unknown (the default: a
//                    verdict of its own) or violation
//
// It waits for a game client to connect, learns the module's ident, then
// plays the scenario: each line is "<delay ms> <action>", the delay counted
// from the previous action. After the last action it waits for every
// requested screenshot to arrive, be found bad or be given up. The same
// actions can be typed with --stdin:
//
//   hello [VERSION CLIENT AGENT A B C D GUID]   the server hello
//   rules TEXT          cvar rule lines ('K'); "\n" separates lines
//   ask S [ARGUMENT]    request 'B' with subtype letter S
//   say TEXT            console text for the player ('A')
//   relay TEXT          any payload relayed behind the player's GUID (0x03)
//   restart TEXT        screenshot restart ('O')
//   shot W H X Y RATE   screenshot request ('I'); uploads are put together,
//                       checked against their MD5 and kept with --shots DIR
//   sendlist SEQ LIST   asks the screenshot SEQ for pieces again (0x01): LIST
//                       is "*" (all) or a piece number
//   raw TEXT            any payload ("\n", "\\", "\xHH" escapes)
//   update FILE NAME [N]  streams FILE as an update download named NAME
//                       ('G' and 'H' chunks), leaving chunk N out once
//   relink MS [VALUES]  sends the hello every 2 s until the module
//                       acknowledges the link (its agent matches), MS at
//                       most; the scenario waits meanwhile
//   await-shots         the scenario waits until every requested screenshot
//                       has arrived, been found bad or been given up
//   await MS TEXT       the scenario waits until a reply of the module, as
//                       printed, holds TEXT; MS at most
//   check file PATH [OFFSET LENGTH]     a digest of a game file
//   check image NAME code|rodata|OFFSET LENGTH
//                                       a digest of a region of a loaded image
//   check own                           a digest of the module's own code
//   check inventory                     the loaded images, each judged by its
//                                       code: known good, a known cheat, or
//                                       unknown; asked again when images
//                                       changed while it was read
//   check calls                         whether the module's calls reach the
//                                       libraries they name
//   check records program|window NAME...  records of names to look for:
//                                       seeded digests, numbered from 1
//   check scan program|window           the running programs' names or the
//                                       windows' titles, against the records
//   check status | halt | verdict clean|violation | console LINE
//   check raw TEXT                      any request text, for trying refusals
//                       each check goes with a fresh seed; its answer gets a
//                       verdict line "check ...: clean" or "VIOLATION ...",
//                       judged against the catalogue (--clean DIR)
//   catalogue DIR       adds DIR to the catalogue of known-good files and code
//   await-checks MS     the scenario waits until every check is answered
//   quit
//
// Every reply of the module is printed in readable form; frames that fail
// their checks are counted and reported.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/script_lines.h"
#include "common/stdin_lines.h"
#include "checks.h"
#include "peer.h"
#include "platform/platform.h"
#include "replies.h"
#include "screenshots.h"
#include "tallyguard/host_interface.h"
#include "updates.h"

namespace {

struct Options {
  uint16_t port = 27970;
  std::string scenario;
  bool use_stdin = false;
  int linger_ms = 1500;
  int stall_ms = 60000;
  int duration_ms = 0;
  std::string shots;  // folder for uploaded screenshots
  std::vector<std::string> clean;  // folders of known-good files and code
  std::string cheats;              // files of known cheats
  JudgePolicy policy;
  HelloValues hello;
};

struct Step {
  int delay_ms;
  std::string action;
};

// What holds the scenario up: a hello repeated until the link is
// acknowledged, or the requested screenshots.
struct Hold {
  bool relink = false;
  uint32_t relink_until = 0;
  uint32_t hello_at = 0;
  int hellos = 0;
  bool linked = false;  // the module acknowledged a link since the hold began
  bool shots = false;
  std::string awaited;  // text a reply is to hold; empty: none
  uint32_t await_until = 0;
  bool awaiting = false;  // as of the loop's previous turn
  bool checks = false;    // every check answered
  uint32_t checks_until = 0;
};
constexpr uint32_t kRelinkSpacingMs = 2000;

bool ParseHello(const std::string& text, HelloValues* hello) {
  std::istringstream in(text);
  HelloValues values = *hello;
  if (!(in >> values.server_version >> values.client_version >> values.agent_version >> values.a >> values.b >>
        values.c >> values.d))
    return false;
  std::string guid;
  if (in >> guid) values.guid = guid;
  *hello = values;
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  OptionReader in(argc, argv);
  while (in.Next()) {
    std::string value;
    bool ok = true;
    if (in.Is("--port")) {
      ok = in.Int(&options->port);
    } else if (in.Is("--scenario")) {
      ok = in.Text(&options->scenario);
    } else if (in.Is("--stdin")) {
      options->use_stdin = true;
    } else if (in.Is("--linger-ms")) {
      ok = in.Int(&options->linger_ms);
    } else if (in.Is("--clean")) {
      ok = in.Text(&value);
      options->clean.push_back(value);
    } else if (in.Is("--cheats")) {
      ok = in.Text(&options->cheats);
    } else if (in.Is("--cheat-name")) {
      ok = in.Text(&value);
      options->policy.cheat_names.push_back(value);
    } else if (in.Is("--unknown")) {
      ok = in.Text(&value) && ReadUnknownPolicy(value, &options->policy.unknown);
    } else if (in.Is("--unknown-system")) {
      ok = in.Text(&value) && ReadUnknownPolicy(value, &options->policy.unknown_system);
    } else if (in.Is("--astray")) {
      ok = in.Text(&value) && ReadUnknownPolicy(value, &options->policy.astray);
    } else if (in.Is("--shots")) {
      ok = in.Text(&options->shots);
    } else if (in.Is("--duration-ms")) {
      ok = in.Int(&options->duration_ms);
    } else if (in.Is("--stall-ms")) {
      ok = in.Int(&options->stall_ms) && options->stall_ms > 0;
    } else if (in.Is("--hello")) {
      ok = in.Text(&value) && ParseHello(value, &options->hello);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// Runs one action at now; false for "quit".
bool RunAction(ClientPeer& peer, HelloValues& hello, UpdateSender& updates, ScreenshotReceiver& shots,
               CheckJudge& judge, Catalogue& catalogue, Hold& hold, const std::string& line, uint32_t now) {
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  Bytes payload;
  auto text_payload = [](char kind, const std::string& text) {
    Bytes bytes = Unescape(text);
    bytes.insert(bytes.begin(), static_cast<uint8_t>(kind));
    bytes.push_back(0);
    return bytes;
  };
  if (verb == "quit") return false;
  if (verb == "await-shots") {
    printf("[server] -> waiting for %d requested screenshot%s\n", shots.Outstanding(),
           shots.Outstanding() == 1 ? "" : "s");
    hold.shots = true;
    return true;
  }
  if (verb == "await-checks") {
    const int bound_ms = atoi(rest.c_str());
    printf("[server] -> waiting for %d check%s\n", judge.Outstanding(), judge.Outstanding() == 1 ? "" : "s");
    hold.checks = true;
    hold.checks_until = now + static_cast<uint32_t>(bound_ms > 0 ? bound_ms : 60000);
    return true;
  }
  if (verb == "catalogue") {
    std::string error;
    const int added = catalogue.AddFolder(rest, &error);
    if (added < 0) {
      printf("[server] %s\n", error.c_str());
    } else {
      printf("[server] catalogue: %d file%s added from %s, %zu in all\n", added, added == 1 ? "" : "s", rest.c_str(),
             catalogue.Count());
    }
    return true;
  }
  if (verb == "check") {
    std::string error;
    payload = judge.Request(rest, &error);
    if (payload.empty()) {
      printf("[server] %s\n", error.c_str());
      return true;
    }
    printf("[server] -> %s\n", line.c_str());
    peer.Send(payload);
    return true;
  }
  if (verb == "await") {
    const size_t gap = rest.find(' ');
    const int bound_ms = atoi(rest.c_str());
    if (bound_ms <= 0 || gap == std::string::npos || gap + 1 >= rest.size()) {
      printf("[server] bad await: %s\n", rest.c_str());
      return true;
    }
    hold.awaited = rest.substr(gap + 1);
    hold.await_until = now + static_cast<uint32_t>(bound_ms);
    printf("[server] -> %s\n", line.c_str());
    return true;
  }
  if (verb == "relink") {
    std::istringstream words(rest);
    int bound_ms = 0;
    words >> bound_ms;
    std::string values;
    std::getline(words, values);
    if (bound_ms <= 0 || (values.find_first_not_of(' ') != std::string::npos && !ParseHello(values, &hello))) {
      printf("[server] bad relink: %s\n", rest.c_str());
      return true;
    }
    hold.relink = true;
    hold.relink_until = now + static_cast<uint32_t>(bound_ms);
    hold.hello_at = now;
    hold.hellos = 1;
    hold.linked = false;
    printf("[server] -> %s\n", line.c_str());
    peer.Send(peer.Hello(hello));
    return true;
  }
  if (verb == "hello") {
    if (!rest.empty() && !ParseHello(rest, &hello)) {
      printf("[server] bad hello: %s\n", rest.c_str());
      return true;
    }
    payload = peer.Hello(hello);
  } else if (verb == "rules") {
    payload = text_payload('K', rest);
  } else if (verb == "ask" && !rest.empty()) {
    payload = text_payload('B', rest.substr(0, 1) + (rest.size() > 2 ? rest.substr(2) : ""));
  } else if (verb == "say") {
    payload = text_payload('A', rest);
  } else if (verb == "relay" && !rest.empty()) {
    Bytes inner = Unescape(rest);
    inner.push_back(0);
    payload = peer.Relay(inner);
  } else if (verb == "shot") {
    // "W H X Y RATE": five whole numbers.
    std::istringstream words(rest);
    int numbers = 0, count = 0;
    for (std::string word; words >> word; ++count)
      numbers += word.size() <= 9 && word.find_first_not_of("0123456789") == std::string::npos;
    if (count != 5 || numbers != 5) {
      printf("[server] usage: shot WIDTH HEIGHT X Y RATE (five whole numbers)\n");
      return true;
    }
    // The check value that passes: the key parameter C itself.
    static uint32_t request_number = 100;
    payload = text_payload('I', "0 " + std::to_string(hello.c) + " " + std::to_string(++request_number) + " " + rest);
    shots.Requested(request_number, now);
  } else if (verb == "sendlist" && !rest.empty()) {
    payload = text_payload(0x01, rest);
  } else if (verb == "restart") {
    payload = text_payload('O', rest);
  } else if (verb == "raw") {
    payload = Unescape(rest);
  } else if (verb == "update") {
    std::istringstream words(rest);
    std::string path, name;
    int drop = -1;
    words >> path >> name >> drop;
    printf("[server] -> %s\n", line.c_str());
    if (name.empty() || !updates.Start(peer, path, name, drop)) printf("[server] cannot stream %s\n", path.c_str());
    return true;
  } else {
    printf("[server] unknown action: %s\n", line.c_str());
    return true;
  }
  printf("[server] -> %s\n", line.c_str());
  peer.Send(payload);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);  // line buffering is full buffering on Windows
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: tgserver [--port N] [--scenario FILE] [--stdin] [--shots DIR] [--clean DIR] [--cheats DIR]\n"
            "                [--cheat-name N]... [--unknown P] [--unknown-system P] [--astray P] [--linger-ms N]\n"
            "                [--stall-ms N] [--duration-ms N] [--hello \"VERSION CLIENT AGENT A B C D GUID\"]\n"
            "  --port N         UDP port on 127.0.0.1 (default 27970; 0: any free port)\n"
            "  --shots DIR      keep uploaded screenshots whose MD5 matches in DIR\n"
            "  --linger-ms N    keep answering N ms after the scenario (default 1500)\n"
            "  --stall-ms N     give up a requested screenshot after N ms without progress (default 60000)\n"
            "  --duration-ms N  stop after N ms whatever is going on (default 0: no limit)\n"
            "  --clean DIR      add DIR to the catalogue of known-good files and code (repeatable)\n"
            "  --cheats DIR     files of known cheats; --cheat-name N  a known cheat's name (repeatable)\n"
            "  --unknown P, --unknown-system P, --astray P\n"
            "                   unknown code in game or other folders, in system folders, and calls gone\n"
            "                   astray lead to P: accept, unknown (default) or violation\n"
            "actions (scenario lines \"<delay ms> <action>\", or typed with --stdin):\n"
            "  hello [VALUES], rules TEXT, ask S [ARGUMENT], say TEXT, relay TEXT, restart TEXT,\n"
            "  shot W H X Y RATE, sendlist SEQ LIST, raw TEXT, update FILE NAME [N], relink MS [VALUES],\n"
            "  await-shots, await MS TEXT, quit,\n"
            "  check file PATH [OFFSET LENGTH], check image NAME code|rodata|OFFSET LENGTH, check own,\n"
            "  check inventory, check calls, check records program|window NAME..., check scan program|window,\n"
            "  check status|halt|verdict clean|violation|console LINE|raw TEXT,\n"
            "  catalogue DIR, await-checks MS\n");
    return 2;
  }
  std::vector<Step> steps;
  std::vector<std::string> lines;
  if (!options.scenario.empty() && !ReadScriptLines(options.scenario, &lines)) {
    fprintf(stderr, "tgserver: cannot read %s\n", options.scenario.c_str());
    return 1;
  }
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) steps.push_back({atoi(line.c_str()), line.substr(space + 1)});
  }

  ClientPeer peer;
  if (!peer.Listen(options.port)) {
    fprintf(stderr, "tgserver: cannot listen on 127.0.0.1:%u\n", options.port);
    return 1;
  }
  printf("[server] listening on 127.0.0.1:%u\n", PlatformUdpLocalPort(peer.Socket()));
  StdinLines input;

  HelloValues hello = options.hello;
  std::string shots_error;
  if (!options.shots.empty() && !ScreenshotReceiver::CanWrite(options.shots, &shots_error)) {
    fprintf(stderr, "tgserver: --shots: %s\n", shots_error.c_str());
    return 2;
  }
  ScreenshotReceiver shots(options.shots);
  UpdateSender updates;
  Catalogue catalogue, cheats;
  for (const std::string& folder : options.clean) {
    std::string error;
    if (catalogue.AddFolder(folder, &error) < 0) {
      fprintf(stderr, "tgserver: --clean: %s\n", error.c_str());
      return 2;
    }
  }
  if (!options.cheats.empty()) {
    std::string error;
    if (cheats.AddFolder(options.cheats, &error) < 0) {
      fprintf(stderr, "tgserver: --cheats: %s\n", error.c_str());
      return 2;
    }
  }
  CheckJudge judge(catalogue, cheats, options.policy);
  const uint32_t start = PlatformTick();
  size_t next_step = 0;
  uint32_t last_action = 0;
  bool playing = false;
  bool quit = false;
  uint32_t finished_at = 0;
  Hold hold;
  while (!quit) {
    const uint32_t now = PlatformTick();
    peer.Poll([&shots, &updates, &peer, &hold, &judge, now](const Bytes& payload) {
      if (payload.size() >= 2 && payload[0] == 'D' && payload[1] == 'w') hold.linked = true;
      const std::string update = updates.Take(peer, payload);
      const std::string upload = update.empty() ? shots.Take(payload, now) : "";
      const std::string verdict = update.empty() && upload.empty() ? judge.Judge(payload) : "";
      std::string line;
      if (!verdict.empty()) {
        line = verdict;
      } else if (!update.empty()) {
        line = update;
      } else if (!upload.empty()) {
        if (payload[0] == 'G' || upload.find("complete") != std::string::npos) line = upload;
      } else {
        line = DescribeReply(payload);
      }
      if (line.empty()) return;
      printf("[server] <- %s\n", line.c_str());
      if (!hold.awaited.empty() && line.find(hold.awaited) != std::string::npos) {
        printf("[server] seen: %s\n", hold.awaited.c_str());
        hold.awaited.clear();
      }
    });
    for (const Bytes& again : judge.TakeFollowUps()) peer.Send(again);
    peer.ProbeWhileUnknown(now);
    if (!playing && peer.IdentKnown()) {
      playing = true;
      last_action = now;
    }
    if (hold.relink) {
      if (hold.linked) {
        printf("[server] link acknowledged after %d hello%s\n", hold.hellos, hold.hellos == 1 ? "" : "s");
        hold.relink = false;
      } else if (static_cast<int32_t>(now - hold.relink_until) >= 0) {
        printf("[server] WAIT RAN OUT: the module did not acknowledge the link (%d hellos)\n", hold.hellos);
        hold.relink = false;
      } else if (now - hold.hello_at >= kRelinkSpacingMs) {
        peer.Send(peer.Hello(hello));
        hold.hello_at = now;
        ++hold.hellos;
      }
      if (!hold.relink) last_action = now;
    }
    if (!hold.awaited.empty() && static_cast<int32_t>(now - hold.await_until) >= 0) {
      printf("[server] WAIT RAN OUT: no reply with \"%s\"\n", hold.awaited.c_str());
      hold.awaited.clear();
    }
    const bool was_awaiting = hold.awaiting;
    hold.awaiting = !hold.awaited.empty();
    if (was_awaiting && !hold.awaiting) last_action = now;
    if (hold.checks && judge.Outstanding() == 0) {
      printf("[server] every check is answered\n");
      hold.checks = false;
      last_action = now;
    } else if (hold.checks && static_cast<int32_t>(now - hold.checks_until) >= 0) {
      printf("[server] WAIT RAN OUT: %d check%s not answered\n", judge.Outstanding(),
             judge.Outstanding() == 1 ? "" : "s");
      hold.checks = false;
      last_action = now;
    }
    if (hold.shots && shots.Outstanding() == 0) {
      printf("[server] every requested screenshot has come to its end\n");
      hold.shots = false;
      last_action = now;
    }
    if (playing && !hold.relink && !hold.shots && !hold.checks && hold.awaited.empty() && next_step < steps.size() &&
        static_cast<int32_t>(now - last_action) >= steps[next_step].delay_ms) {
      quit = !RunAction(peer, hello, updates, shots, judge, catalogue, hold, steps[next_step].action, now);
      ++next_step;
      last_action = now;
    }
    std::string line;
    if (options.use_stdin && input.Next(&line) && !line.empty())
      quit = !RunAction(peer, hello, updates, shots, judge, catalogue, hold, line, now) || quit;
    for (const std::string& given_up : shots.GiveUpStalled(now, static_cast<uint32_t>(options.stall_ms)))
      printf("[server] %s\n", given_up.c_str());

    const bool scenario_done =
        options.scenario.empty() ? false
                                 : next_step >= steps.size() && !hold.relink && !hold.shots && !hold.checks &&
                                       hold.awaited.empty();
    const bool input_done = !options.use_stdin || input.Done();
    if ((scenario_done || options.scenario.empty()) && input_done && (scenario_done || options.use_stdin)) {
      if (finished_at == 0) finished_at = now;
      // Lingers, then waits for what it asked for: every screenshot
      // arrives or is given up (stall_ms bounds each wait).
      if (static_cast<int32_t>(now - finished_at) >= options.linger_ms && shots.Outstanding() == 0) break;
    }
    if (options.duration_ms > 0 && static_cast<int32_t>(now - start) >= options.duration_ms) {
      printf("[server] time is up\n");
      break;
    }
    PlatformSleep(5);
  }
  for (const std::string& given_up : shots.GiveUpAll()) printf("[server] %s\n", given_up.c_str());
  if (judge.cleans + judge.violations + judge.unknowns > 0)
    printf("[server] checks: %d clean, %d violation%s%s\n", judge.cleans, judge.violations,
           judge.violations == 1 ? "" : "s",
           judge.unknowns > 0 ? (", " + std::to_string(judge.unknowns) + " unknown").c_str() : "");
  printf("[server] done: %d good frame%s, %d bad; %d screenshot%s received, %d bad, %d given up\n", peer.frames_ok,
         peer.frames_ok == 1 ? "" : "s", peer.frames_bad, shots.completed, shots.completed == 1 ? "" : "s", shots.bad,
         shots.given_up);
  return peer.frames_bad > 0 || shots.bad > 0 ? 4 : shots.given_up > 0 ? 6 : 0;
}
