// The server's side of the integrity checks: requests with fresh seeds, and
// one verdict line per answer, judged against clean copies of the game's
// files and images (docs/checks.md).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "peer.h"

class CheckJudge {
 public:
  // clean_folder holds clean copies: game files by their relative paths,
  // images (and the module) by their base names.
  // cheat_folder holds files of known cheats (their code is known bad);
  // cheat_names lists base names of known cheats.
  CheckJudge(const std::string& clean_folder, const std::string& cheat_folder, const std::vector<std::string>& cheat_names);

  // The request payload for "check ..." words (after "check"), or an empty
  // payload with *error set when the words make no request.
  Bytes Request(const std::string& words, std::string* error);
  // For a checks answer (payload 0x09): its verdict line,
  // "check <what>: clean" or "check <what>: VIOLATION <reason>", or another
  // line for answers that judge nothing (status, verdict, halt). Empty for
  // other payloads.
  std::string Judge(const Bytes& payload);
  // Requests not answered yet.
  int Outstanding() const { return static_cast<int>(asked_.size()); }
  int violations = 0;
  int cleans = 0;

 private:
  struct Asked {
    std::string what;   // as the verdict line names it
    std::string verb;
    std::string target;
    std::string region;  // image: code, rodata or "OFFSET LENGTH"; file: "" or "OFFSET LENGTH"
    uint32_t seed;
    std::vector<std::vector<std::string>> images;  // inventory entries so far
  };
  std::string JudgeInventory(const Asked& asked) const;
  // The seeded code digest of an image file, or "" when it has no code.
  static std::string CodeDigest(const std::string& path, uint32_t seed);
  std::string Expected(const Asked& asked, const std::string& own_name, std::string* why) const;
  uint32_t FreshSeed();

  // The names behind the records sent, by kind ("program", "window").
  std::map<std::string, std::vector<std::string>> record_names_;
  std::string clean_folder_;
  std::string cheat_folder_;
  std::vector<std::string> cheat_names_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, Asked> asked_;
  std::set<uint32_t> seeds_used_;
  std::mt19937 random_;
};
