// tgserver: the game server's side of the client module, on loopback. It
// follows every player of a game server at once (through the server shim,
// or game clients that connect to it directly), carries out the policy of
// a configuration file for each, and keeps its record in a store.
//
//   tgserver [--config FILE] [--store FILE] [--port N] [--scenario FILE] [--stdin] [--shots DIR]
//            [--clean DIR] [--linger-ms N] [--stall-ms N] [--duration-ms N]
//            [--hello "VERSION CLIENT AGENT A B C D GUID"]
//
//   --config FILE    tgserver.conf (docs/operating.md): the policy carried
//                    out for every player; options after it override its keys
//   --store FILE     the SQLite database (default: tgserver.db in the
//                    --shots folder; none without one)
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
// Without a configuration it carries out no policy: it waits for a game
// client to connect, learns the module's ident, then plays the scenario to
// the latest player whose module spoke: each line is "<delay ms> <action>", the delay counted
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
// The operator's verbs (players are named by their slot):
//
//   players | player N | bans | unban GUID | reload
//   check N WHAT        a check of player N (WHAT as above)
//   shot N [W H X Y RATE]  a screenshot of player N
//   warn N TEXT | kick N REASON | ban N MINUTES REASON
//
// Every reply of the module is printed in readable form; frames that fail
// their checks are counted and reported.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/script_lines.h"
#include "common/stdin_lines.h"
#include "platform/platform.h"
#include "server.h"

namespace {

struct Options {
  std::string config;
  std::string scenario;
  bool use_stdin = false;
  int linger_ms = 1500;
  int stall_ms = 60000;
  int duration_ms = 0;
  Policy policy;
  HelloValues hello;
};

struct Step {
  int delay_ms;
  std::string action;
};

// What holds the scenario up: a hello repeated until the link is
// acknowledged, the requested screenshots, a reply, or the checks.
struct Hold {
  bool relink = false;
  uint32_t relink_until = 0;
  uint32_t hello_at = 0;
  int hellos = 0;
  bool shots = false;
  std::string awaited;  // text a reply is to hold; empty: none
  uint32_t await_until = 0;
  bool awaiting = false;  // as of the loop's previous turn
  bool checks = false;    // every check answered
  uint32_t checks_until = 0;
};
constexpr uint32_t kRelinkSpacingMs = 2000;

void Say(const std::string& text) { printf("%s\n", ServerLine(text).c_str()); }

// Reads the command line in order (a --config file where it stands); false
// with *error when an option is unknown, lacks its value or holds a bad one.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  OptionReader in(argc, argv);
  Policy& policy = options->policy;
  while (in.Next()) {
    std::string value;
    bool ok = true;
    if (in.Is("--config")) {
      ok = in.Text(&options->config);
      if (ok && !ReadPolicyFile(options->config, &policy, error)) return false;
    } else if (in.Is("--store")) {
      ok = in.Text(&policy.store);
    } else if (in.Is("--port")) {
      ok = in.Int(&policy.port);
    } else if (in.Is("--scenario")) {
      ok = in.Text(&options->scenario);
    } else if (in.Is("--stdin")) {
      options->use_stdin = true;
    } else if (in.Is("--linger-ms")) {
      ok = in.Int(&options->linger_ms);
    } else if (in.Is("--clean")) {
      ok = in.Text(&value);
      policy.clean.push_back(value);
    } else if (in.Is("--cheats")) {
      ok = in.Text(&policy.cheats);
    } else if (in.Is("--cheat-name")) {
      ok = in.Text(&value);
      policy.judge.cheat_names.push_back(value);
    } else if (in.Is("--unknown")) {
      ok = in.Text(&value) && ReadUnknownPolicy(value, &policy.judge.unknown);
    } else if (in.Is("--unknown-system")) {
      ok = in.Text(&value) && ReadUnknownPolicy(value, &policy.judge.unknown_system);
    } else if (in.Is("--astray")) {
      ok = in.Text(&value) && ReadUnknownPolicy(value, &policy.judge.astray);
    } else if (in.Is("--shots")) {
      ok = in.Text(&policy.shots);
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

// The catalogues of the policy's folders; false with *error when a folder
// is missing.
bool ReadCatalogues(const Policy& policy, Catalogue* known_good, Catalogue* cheats, std::string* error) {
  for (const std::string& folder : policy.clean) {
    if (known_good->AddFolder(folder, error) < 0) {
      *error = "clean copies: " + *error;
      return false;
    }
  }
  if (!policy.cheats.empty() && cheats->AddFolder(policy.cheats, error) < 0) {
    *error = "known cheats: " + *error;
    return false;
  }
  return true;
}

int Usage(const std::string& error) {
  if (!error.empty()) fprintf(stderr, "tgserver: %s\n", error.c_str());
  fprintf(stderr,
          "usage: tgserver [--config FILE] [--store FILE] [--port N] [--scenario FILE] [--stdin] [--shots DIR]\n"
          "                [--clean DIR] [--cheats DIR] [--cheat-name N]... [--unknown P] [--unknown-system P]\n"
          "                [--astray P] [--linger-ms N] [--stall-ms N] [--duration-ms N]\n"
          "                [--hello \"VERSION CLIENT AGENT A B C D GUID\"]\n"
          "  --config FILE    tgserver.conf: the policy for every player (options after it override it)\n"
          "  --store FILE     the SQLite store (default: tgserver.db in the --shots folder)\n"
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
          "actions (scenario lines \"<delay ms> <action>\", or typed with --stdin), to the latest player:\n"
          "  hello [VALUES], rules TEXT, ask S [ARGUMENT], say TEXT, relay TEXT, restart TEXT,\n"
          "  shot W H X Y RATE, sendlist SEQ LIST, raw TEXT, update FILE NAME [N], relink MS [VALUES],\n"
          "  await-shots, await MS TEXT, quit,\n"
          "  check file PATH [OFFSET LENGTH], check image NAME code|rodata|OFFSET LENGTH, check own,\n"
          "  check inventory, check calls, check records program|window NAME..., check scan program|window,\n"
          "  check status|halt|verdict clean|violation|console LINE|raw TEXT,\n"
          "  catalogue DIR, await-checks MS\n"
          "operator's verbs: players, player N, check N WHAT, shot N [W H X Y RATE], warn N TEXT,\n"
          "  kick N REASON, ban N MINUTES REASON, unban GUID, bans, reload\n");
  return 2;
}

// The scenario's own verbs (holds and quit); false when line is none of them.
bool HoldVerb(Server& server, Hold& hold, const std::string& line, uint32_t now, bool* quit) {
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "quit") {
    *quit = true;
    return true;
  }
  if (verb == "await-shots") {
    const int waiting = server.OutstandingShots();
    Say("-> waiting for " + std::to_string(waiting) + " requested screenshot" + (waiting == 1 ? "" : "s"));
    hold.shots = true;
    return true;
  }
  if (verb == "await-checks") {
    const int bound_ms = atoi(rest.c_str());
    const int waiting = server.OutstandingChecks();
    Say("-> waiting for " + std::to_string(waiting) + " check" + (waiting == 1 ? "" : "s"));
    hold.checks = true;
    hold.checks_until = now + static_cast<uint32_t>(bound_ms > 0 ? bound_ms : 60000);
    return true;
  }
  if (verb == "await") {
    const size_t gap = rest.find(' ');
    const int bound_ms = atoi(rest.c_str());
    if (bound_ms <= 0 || gap == std::string::npos || gap + 1 >= rest.size()) {
      Say("bad await: " + rest);
      return true;
    }
    hold.awaited = rest.substr(gap + 1);
    hold.await_until = now + static_cast<uint32_t>(bound_ms);
    Say("-> " + line);
    return true;
  }
  if (verb == "relink") {
    const int bound_ms = atoi(rest.c_str());
    const size_t gap = rest.find(' ');
    const std::string values = gap == std::string::npos ? "" : rest.substr(gap + 1);
    HelloValues& hello = server.ScenarioHello();
    if (bound_ms <= 0 || (values.find_first_not_of(' ') != std::string::npos && !ParseHello(values, &hello))) {
      Say("bad relink: " + rest);
      return true;
    }
    hold.relink = true;
    hold.relink_until = now + static_cast<uint32_t>(bound_ms);
    hold.hello_at = now;
    hold.hellos = 1;
    server.link_acknowledged = false;
    Say("-> " + line);
    server.Verb("hello", now);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);  // line buffering is full buffering on Windows
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) return Usage(error);
  Policy& policy = options.policy;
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
  if (!policy.shots.empty() && !ScreenshotReceiver::CanWrite(policy.shots, &error)) {
    fprintf(stderr, "tgserver: --shots: %s\n", error.c_str());
    return 2;
  }
  Catalogue catalogue, cheats;
  if (!ReadCatalogues(policy, &catalogue, &cheats, &error)) {
    fprintf(stderr, "tgserver: %s\n", error.c_str());
    return 2;
  }
  Store store;
  if (policy.store.empty() && !policy.shots.empty() && Store::Available()) policy.store = policy.shots + "/tgserver.db";
  if (!policy.store.empty() && !store.Open(policy.store, &error)) {
    fprintf(stderr, "tgserver: store: %s\n", error.c_str());
    return 2;
  }

  const PlatformSocket socket = PlatformUdpOpen(policy.port, 1);
  if (socket == kNoSocket) {
    fprintf(stderr, "tgserver: cannot listen on 127.0.0.1:%u\n", policy.port);
    return 1;
  }
  Say("listening on 127.0.0.1:" + std::to_string(PlatformUdpLocalPort(socket)));
  if (store.IsOpen()) Say("store: " + policy.store);
  Server::Setup setup;
  setup.socket = socket;
  setup.policy = policy;
  setup.policy_acts = !options.config.empty();
  setup.hello = options.hello;
  setup.stall_ms = options.stall_ms;
  Server server(setup, catalogue, cheats, store);
  server.reload = [&](std::string* why) {
    Options again;
    if (!ParseOptions(argc, argv, &again, why)) return false;
    Catalogue new_catalogue, new_cheats;
    if (!ReadCatalogues(again.policy, &new_catalogue, &new_cheats, why)) return false;
    // Where screenshots and the store go, and the port, stay as they are.
    again.policy.shots = policy.shots;
    again.policy.store = policy.store;
    again.policy.port = policy.port;
    catalogue = std::move(new_catalogue);
    cheats = std::move(new_cheats);
    server.SetPolicy(again.policy);
    return true;
  };
  Hold hold;
  server.on_line = [&hold](const std::string& text) {
    if (hold.awaited.empty() || text.compare(0, 3, "<- ") != 0 || text.find(hold.awaited) == std::string::npos) return;
    Say("seen: " + hold.awaited);
    hold.awaited.clear();
  };
  server.PickUp(PlatformTick());
  StdinLines input;
  const uint32_t start = PlatformTick();
  size_t next_step = 0;
  uint32_t last_action = 0;
  bool playing = false;
  bool quit = false;
  uint32_t finished_at = 0;
  auto run = [&](const std::string& line, uint32_t now) {
    bool stop = false;
    if (!HoldVerb(server, hold, line, now, &stop)) stop = !server.Verb(line, now);
    quit = quit || stop;
  };
  while (!quit) {
    const uint32_t now = PlatformTick();
    for (int taken = 0; taken < 4096; ++taken) {
      uint8_t buffer[4096];
      char from[16];
      uint16_t port = 0;
      const int n = PlatformUdpReceive(socket, buffer, sizeof buffer, from, &port);
      if (n < 0) break;
      server.Take(buffer, n, from, port, now);
    }
    server.Tick(now);
    Player* focus = server.Focus();
    if (!playing && focus != nullptr && focus->link->IdentKnown()) {
      playing = true;
      last_action = now;
    }
    if (hold.relink) {
      if (server.link_acknowledged) {
        Say("link acknowledged after " + std::to_string(hold.hellos) + " hello" + (hold.hellos == 1 ? "" : "s"));
        hold.relink = false;
      } else if (static_cast<int32_t>(now - hold.relink_until) >= 0) {
        Say("WAIT RAN OUT: the module did not acknowledge the link (" + std::to_string(hold.hellos) + " hellos)");
        hold.relink = false;
      } else if (now - hold.hello_at >= kRelinkSpacingMs) {
        server.Verb("hello", now);
        hold.hello_at = now;
        ++hold.hellos;
      }
      if (!hold.relink) last_action = now;
    }
    if (!hold.awaited.empty() && static_cast<int32_t>(now - hold.await_until) >= 0) {
      Say("WAIT RAN OUT: no reply with \"" + hold.awaited + "\"");
      hold.awaited.clear();
    }
    const bool was_awaiting = hold.awaiting;
    hold.awaiting = !hold.awaited.empty();
    if (was_awaiting && !hold.awaiting) last_action = now;
    const int checks_waiting = server.OutstandingChecks();
    if (hold.checks && checks_waiting == 0) {
      Say("every check is answered");
      hold.checks = false;
      last_action = now;
    } else if (hold.checks && static_cast<int32_t>(now - hold.checks_until) >= 0) {
      Say("WAIT RAN OUT: " + std::to_string(checks_waiting) + " check" + (checks_waiting == 1 ? "" : "s") +
          " not answered");
      hold.checks = false;
      last_action = now;
    }
    if (hold.shots && server.OutstandingShots() == 0) {
      Say("every requested screenshot has come to its end");
      hold.shots = false;
      last_action = now;
    }
    if (playing && !hold.relink && !hold.shots && !hold.checks && hold.awaited.empty() && next_step < steps.size() &&
        static_cast<int32_t>(now - last_action) >= steps[next_step].delay_ms) {
      run(steps[next_step].action, now);
      ++next_step;
      last_action = now;
    }
    std::string line;
    if (options.use_stdin && input.Next(&line) && !line.empty()) run(line, now);

    const bool scenario_done =
        options.scenario.empty() ? false
                                 : next_step >= steps.size() && !hold.relink && !hold.shots && !hold.checks &&
                                       hold.awaited.empty();
    const bool input_done = !options.use_stdin || input.Done();
    if ((scenario_done || options.scenario.empty()) && input_done && (scenario_done || options.use_stdin)) {
      if (finished_at == 0) finished_at = now;
      // Lingers, then waits for what it asked for: every screenshot
      // arrives or is given up (stall_ms bounds each wait).
      if (static_cast<int32_t>(now - finished_at) >= options.linger_ms && server.OutstandingShots() == 0) break;
    }
    if (options.duration_ms > 0 && static_cast<int32_t>(now - start) >= options.duration_ms) {
      Say("time is up");
      break;
    }
    PlatformSleep(5);
  }
  server.Finish();
  const int judged = server.checks_clean + server.checks_violation + server.checks_unknown;
  if (judged > 0)
    Say("checks: " + std::to_string(server.checks_clean) + " clean, " + std::to_string(server.checks_violation) +
        " violation" + (server.checks_violation == 1 ? "" : "s") +
        (server.checks_unknown > 0 ? ", " + std::to_string(server.checks_unknown) + " unknown" : ""));
  Say("done: " + std::to_string(server.frames_ok()) + " good frame" + (server.frames_ok() == 1 ? "" : "s") + ", " +
      std::to_string(server.frames_bad()) + " bad; " + std::to_string(server.shots_completed) + " screenshot" +
      (server.shots_completed == 1 ? "" : "s") + " received, " + std::to_string(server.shots_bad) + " bad, " +
      std::to_string(server.shots_given_up) + " given up");
  PlatformUdpClose(socket);
  return server.frames_bad() > 0 || server.shots_bad > 0 ? 4 : server.shots_given_up > 0 ? 6 : 0;
}
