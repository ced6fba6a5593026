// tgserver.conf, read with inih: sections and "key = value" lines, ';' or
// '#' comments. Keys that take a list take words separated by commas and
// may be given on several lines; the first line of such a key replaces its
// default, the next ones add to it.
#include <ini.h>

#include <cstdio>
#include <set>
#include <string>

#include "policy.h"

const bool kPolicyFilesRead = true;

namespace {

// The state shared by ReadLine and Handle through inih's user pointer during one ReadPolicyFile
// call.
struct Reading {
  Policy* policy;
  std::string folder;  // of the file: relative folders are taken from here
  std::string error;   // the first fault the handler found
  FILE* file = nullptr;
  int line = 0;  // lines read so far: the handler's line is the latest
  // The section.key names of list keys already met, so that only the first line of each clears the
  // list's default.
  std::set<std::string> lists_seen;
};

// Only spaces and tabs are stripped. An all-blank text gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits on commas, trims each word and drops empty ones, so "a, ,b," gives {"a", "b"}.
std::vector<std::string> Words(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string word = Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!word.empty()) out.push_back(word);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

bool Number(const std::string& text, int low, int high, int* out) {
  // Only digits and at most nine of them, so stoi cannot overflow an int. There is no sign, so
  // "-1" and "+1" are refused before the range check.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(text);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool YesNo(const std::string& text, bool* out) {
  if (text == "yes" || text == "true" || text == "on" || text == "1") return *out = true, true;
  if (text == "no" || text == "false" || text == "off" || text == "0") return *out = false, true;
  return false;
}

std::string Folder(const Reading& reading, const std::string& path) {
  // Empty and absolute paths stay as given, and so does every path when the file's own path had no
  // slash. Otherwise the path is joined to the file's folder.
  if (path.empty() || path[0] == '/' || reading.folder.empty()) return path;
  return reading.folder + "/" + path;
}

// A list key: the file's first line of it replaces the default.
std::vector<std::string>& List(Reading& reading, const std::string& key, std::vector<std::string>& list) {
  // insert reports true only the first time a key is seen, so later lines of the same key append
  // to what the file already gave.
  if (reading.lists_seen.insert(key).second) list.clear();
  return list;
}

// One "key = value" of section: true when taken, else *why says what is wrong.
bool Take(Reading& reading, const std::string& section, const std::string& key, const std::string& value,
          std::string* why) {
  Policy& p = *reading.policy;
  // Keys are matched as exact, case-sensitive "section.key" strings. Anything unmatched ends in
  // "no such key".
  const std::string name = section + "." + key;
  auto number = [&](int low, int high, int* out) {
    if (Number(value, low, high, out)) return true;
    *why = "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + " is wanted";
    return false;
  };
  auto action = [&](Action* out) {
    if (ReadAction(value, out)) return true;
    *why = "log, warn, kick or ban MINUTES (1 to 525600) is wanted";
    return false;
  };
  auto unknown = [&](UnknownPolicy* out) {
    if (ReadUnknownPolicy(value, out)) return true;
    *why = "accept, unknown or violation is wanted";
    return false;
  };
  // Every line of a list key adds its comma-separated words. When folders is set, each word is
  // resolved against the file's folder.
  auto append = [&](std::vector<std::string>& list, bool folders) {
    std::vector<std::string>& into = List(reading, name, list);
    for (const std::string& word : Words(value)) into.push_back(folders ? Folder(reading, word) : word);
    return true;
  };
  if (name == "server.port") {
    int port = 0;
    // Port 0 passes the range check as well.
    if (!number(0, 65535, &port)) return false;
    p.port = static_cast<uint16_t>(port);
    return true;
  }
  if (name == "server.shots") return p.shots = Folder(reading, value), true;
  if (name == "server.store") return p.store = Folder(reading, value), true;
  if (name == "catalogue.clean") return append(p.clean, true);
  if (name == "catalogue.cheats") return p.cheats = Folder(reading, value), true;
  if (name == "catalogue.cheat_names") return append(p.judge.cheat_names, false);
  if (name == "checks.at_connect") return append(p.checks, false);
  if (name == "checks.every_seconds") return number(0, 86400, &p.every_seconds);
  if (name == "checks.jitter_percent") return number(0, 90, &p.jitter_percent);
  if (name == "checks.files") return append(p.files, false);
  if (name == "checks.range_above_mb") return number(1, 1 << 20, &p.range_above_mb);
  if (name == "checks.range_mb") return number(1, 1024, &p.range_mb);
  if (name == "checks.scan_programs") return append(p.scan_programs, false);
  if (name == "checks.scan_windows") return append(p.scan_windows, false);
  if (name == "checks.unknown") return unknown(&p.judge.unknown);
  if (name == "checks.unknown_system") return unknown(&p.judge.unknown_system);
  if (name == "checks.astray") return unknown(&p.judge.astray);
  if (name == "cvars.rule") {
    // Splits on spaces, and runs of spaces collapse, so "cl_x in  0 5" gives four words and a
    // range rule.
    const std::vector<std::string> words = [&] {
      std::vector<std::string> out;
      size_t at = 0;
      while ((at = value.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = value.find(' ', at);
        out.push_back(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
      }
      return out;
    }();
    const bool range = words.size() == 4 && (words[1] == "in" || words[1] == "out");
    const bool text = words.size() == 3 && (words[1] == "include" || words[1] == "exclude");
    // The name may be at most 63 characters, and the whole value may hold no quote, newline or
    // semicolon. The raw value is stored, not the split words, and each rule line adds one rule
    // without clearing any.
    if ((!range && !text) || words[0].size() > 63 || value.find_first_of("\"\n;") != std::string::npos) {
      *why = "NAME in|out LOW HIGH, or NAME include|exclude TEXT, is wanted";
      return false;
    }
    p.cvar_rules.push_back(value);
    return true;
  }
  if (name == "screenshots.every_seconds") return number(0, 86400, &p.shot_seconds);
  if (name == "screenshots.size") {
    int numbers = 0, count = 0;
    size_t at = 0;
    while (at < value.size()) {
      const size_t end = value.find(' ', at);
      const std::string word = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
      int ignored = 0;
      // count counts non-empty words and numbers counts those that parse in range. Both must be
      // five: "640 480 50 50" has count 4 and fails, and "640 480 x 50 2" has numbers 4 and fails.
      if (!word.empty()) numbers += Number(word, 0, 100000, &ignored), ++count;
      at = end == std::string::npos ? value.size() : end + 1;
    }
    if (count != 5 || numbers != 5) {
      *why = "five whole numbers are wanted: WIDTH HEIGHT X Y RATE";
      return false;
    }
    p.shot_size = value;
    return true;
  }
  if (name == "module.required") {
    if (YesNo(value, &p.module_required)) return true;
    *why = "yes or no is wanted";
    return false;
  }
  if (name == "module.wait_seconds") return number(1, 3600, &p.module_wait_seconds);
  if (name == "module.quiet_seconds") return number(10, 86400, &p.quiet_seconds);
  if (name == "outcomes.violation") return action(&p.on_violation);
  if (name == "outcomes.unknown") return action(&p.on_unknown);
  if (name == "outcomes.not_checked") return action(&p.on_not_checked);
  if (name == "outcomes.checks_off") return action(&p.on_checks_off);
  if (name == "outcomes.no_module") return action(&p.on_no_module);
  if (name == "outcomes.quiet") return action(&p.on_quiet);
  *why = "no such key";
  return false;
}

// The inih reader callback reads through fgets and counts each line read, so Handle can name the
// line it is called for.
char* ReadLine(char* text, int size, void* user) {
  Reading& reading = *static_cast<Reading*>(user);
  char* got = fgets(text, size, reading.file);
  if (got != nullptr) ++reading.line;
  return got;
}

// Returns 1 to let inih continue and 0 to report a failure. The value is trimmed before Take, but
// the message shows it untrimmed, and only the first fault is kept.
int Handle(void* user, const char* section, const char* key, const char* value) {
  Reading& reading = *static_cast<Reading*>(user);
  std::string why;
  if (Take(reading, section, key, Trim(value), &why)) return 1;
  if (reading.error.empty())
    reading.error = "line " + std::to_string(reading.line) + ": [" + std::string(section) + "] " + key + " = " + value + ": " + why;
  return 0;
}

}  // namespace

bool ReadPolicyFile(const std::string& path, Policy* policy, std::string* error) {
  Reading reading;
  reading.policy = policy;
  const size_t slash = path.rfind('/');
  // "/tg.conf" gives "/", "conf/tg.conf" gives "conf", and "tg.conf" gives "", which leaves
  // relative folders relative to the working directory.
  reading.folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  reading.file = fopen(path.c_str(), "r");
  if (reading.file == nullptr) {
    *error = path + ": cannot be read";
    return false;
  }
  // inih returns 0 when every line was taken, and otherwise the number of the first line that
  // failed.
  const int result = ini_parse_stream(ReadLine, &reading, Handle, &reading);
  fclose(reading.file);
  // The parser gives the number of the first line that failed, by its own
  // rules or the handler's.
  if (result > 0 && !reading.error.empty() && reading.error.find("line " + std::to_string(result) + ":") == 0) {
    *error = path + ": " + reading.error;
    return false;
  }
  // A failure with no handler message for that line is a line the parser itself could not read.
  if (result != 0) {
    *error = path + ": line " + std::to_string(result) + " is no section and no \"key = value\" (or is too long)";
    return false;
  }
  return true;
}
