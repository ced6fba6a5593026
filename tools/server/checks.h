// The server's side of the integrity checks: requests with fresh seeds, and
// one verdict line per answer, judged against the catalogue of known-good
// files and code and the known cheats (docs/checks.md).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "peer.h"

// What unknown code leads to: nothing, an "unknown" verdict, or a violation.
enum class UnknownPolicy { kAccept, kUnknown, kViolation };
bool ReadUnknownPolicy(const std::string& word, UnknownPolicy* out);

struct JudgePolicy {
  UnknownPolicy unknown = UnknownPolicy::kUnknown;         // unknown code in "game" or "other"
  UnknownPolicy unknown_system = UnknownPolicy::kUnknown;  // unknown code in "system"
  UnknownPolicy astray = UnknownPolicy::kUnknown;          // the module's calls reaching other libraries
  std::vector<std::string> cheat_names;                    // base names of known cheats
};

class CheckJudge {
 public:
  // known_good and cheats are the catalogues (the known cheats' files are
  // digested with each inventory's seed).
  CheckJudge(const Catalogue& known_good, const Catalogue& cheats, const JudgePolicy& policy);

  // The request payload for "check ..." words (after "check"), or an empty
  // payload with *error set when the words make no request.
  Bytes Request(const std::string& words, std::string* error);
  // For a checks answer (payload 0x09): its verdict line,
  // "check <what>: clean", "VIOLATION <reason>", "unknown (<why>)" or
  // "not checked (<why>)", or another line for answers that judge nothing.
  // Empty for other payloads. Never throws, whatever the answer holds.
  std::string Judge(const Bytes& payload);
  // Requests the judging asked for on its own (an inventory asked again
  // when images changed while it was read); sent by the caller.
  std::vector<Bytes> TakeFollowUps();
  // The policy for verdicts from now on (the configuration was read again).
  void SetPolicy(const JudgePolicy& policy) { policy_ = policy; }
  // Requests not answered yet.
  int Outstanding() const { return static_cast<int>(asked_.size()); }
  // Their payloads, as sent: asked again when the player's link was lost
  // and found again (the answers may have been lost with it).
  std::vector<Bytes> Unanswered() const;
  // A verdict in parts, for the record: one for each verdict line that
  // judged something (clean, a violation, unknown or not checked).
  struct Verdict {
    std::string check;          // as the line names it: "file baseoa/pak0.pk3"
    std::string result;         // "clean", "violation", "unknown" or "not checked"
    std::string line;           // the whole verdict line
    std::string player_digest;  // a digest check's answer
    std::string server_digest;  // what the clean copies give (the one that matched, or all of them)
    std::string folder;         // the game folder the player's copy was read from
  };
  std::vector<Verdict> TakeVerdicts();
  int violations = 0;
  int cleans = 0;
  int unknowns = 0;

  // An inventory is asked again this many times when images changed.
  static const int kMostInventoryRetries = 2;

 private:
  struct Image {
    std::string name, size, where, result, lists;
  };
  struct Asked {
    std::string what;   // as the verdict line names it
    std::string verb;
    std::string target;
    std::string region;  // image: code, rodata or "OFFSET LENGTH"; file: "" or "OFFSET LENGTH"
    uint32_t seed = 0;
    int retries = 0;     // an inventory: times asked again
    std::vector<Image> images;  // inventory entries so far
    Bytes payload;              // as sent
  };
  std::string JudgeAnswer(const std::string& text);
  std::string JudgeInventory(Asked asked);
  std::string JudgeDigest(const Asked& asked, const std::vector<std::string>& words);
  std::string JudgeScan(const Asked& asked, const std::vector<std::string>& words, const std::string& text);
  std::string JudgeCalls(const std::vector<std::string>& words);
  // head + verdict, with the verdict counted.
  std::string Count(const std::string& head, const std::string& verdict);
  uint32_t FreshSeed();
  Bytes Payload(uint32_t id, const std::string& body) const;

  const Catalogue& known_good_;
  const Catalogue& cheats_;
  JudgePolicy policy_;
  // The names behind the records sent, by kind ("program", "window").
  std::map<std::string, std::vector<std::string>> record_names_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, Asked> asked_;
  std::set<uint32_t> seeds_used_;
  std::vector<Bytes> follow_ups_;
  std::vector<Verdict> verdicts_;
  Verdict digests_;  // the digests of the answer being judged
  std::mt19937 random_;
};
