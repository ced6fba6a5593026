// What tgserver does for every player on its own, as tgserver.conf says:
// the checks at connect and again now and then, screenshots, whether the
// module is required, how long a player may go without answering, and what
// each outcome leads to. docs/operating.md lists every key with its default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"

// What an outcome leads to.
struct Action {
  enum Kind { kLog, kWarn, kKick, kBan } kind = kLog;
  int ban_minutes = 0;  // kBan
};
// "log", "warn", "kick" or "ban MINUTES" (1 to 525600); false for other words.
bool ReadAction(const std::string& text, Action* out);
std::string ActionText(const Action& action);

struct Policy {
  // tgserver's own settings.
  uint16_t port = 27970;
  std::string shots;  // folder for screenshots; empty: not kept
  std::string store;  // the database file; empty: beside the screenshots, or none without them
  // What the checks are judged against.
  std::vector<std::string> clean;  // folders of known-good files and code
  std::string cheats;              // folder of known cheats' files
  JudgePolicy judge;
  // The checks: at connect, then every every_seconds (0: never again) with
  // up to jitter_percent of it more or less, so that players' checks do not
  // come all at once.
  std::vector<std::string> checks = {"inventory", "calls", "own"};
  int every_seconds = 600;
  int jitter_percent = 25;
  // Game files checked whole at connect; at later rounds a file larger than
  // range_above_mb is checked by one seeded range the server picks at
  // random (offset and range_mb long).
  std::vector<std::string> files;
  int range_above_mb = 16;
  int range_mb = 1;
  std::vector<std::string> scan_programs, scan_windows;  // names of programs and window titles looked for
  // The cvar rules every player's game is held to, as rule lines without
  // their number: "NAME in|out LOW HIGH" or "NAME include|exclude TEXT".
  std::vector<std::string> cvar_rules;
  // Screenshots every shot_seconds (0: none), of these parameters.
  int shot_seconds = 300;
  std::string shot_size = "640 480 50 50 2";
  // The module: whether a player must have it, how long after joining it
  // must speak, and how long a question may stay unanswered.
  bool module_required = true;
  int module_wait_seconds = 30;
  int quiet_seconds = 600;
  // What each outcome leads to.
  Action on_violation{Action::kKick, 0};
  Action on_unknown{Action::kLog, 0};
  Action on_not_checked{Action::kLog, 0};   // busy, or no such list on the player's system
  Action on_checks_off{Action::kKick, 0};   // the player switched the module's checks off
  Action on_no_module{Action::kKick, 0};
  Action on_quiet{Action::kKick, 0};
};

// Reads a tgserver.conf into *policy (which keeps its values for keys the
// file leaves out). Folders are taken relative to the file's own folder.
// false with *error naming the line and the fault: a file that cannot be
// read, a syntax error, an unknown section or key, a value out of range.
bool ReadPolicyFile(const std::string& path, Policy* policy, std::string* error);
// Whether this build reads configuration files (it needs inih).
extern const bool kPolicyFilesRead;
