/*
 * Turns the operator's check commands into request payloads for a player's client and judges the
 * answers against two catalogues, one known-good and one of cheats. Request gives each request a
 * new id, and each digest check a fresh nonzero seed, and keeps the judged kinds in asked_. Judge
 * unpacks an answer, and JudgeAnswer finds its request by id and hands it to JudgeInventory,
 * JudgeDigest, JudgeScan or JudgeCalls, with Count keeping the tallies. Requests asked again go to
 * follow_ups_ and verdicts to verdicts_, each drained by its Take method. digests_ is reset per
 * answer and filled only by JudgeDigest.
 */
#include "checks.h"

#include <cstring>
#include <exception>
#include <sstream>
#include <vector>

#include "channel/checks_wire.h"
#include "util/seeded_md5.h"

namespace {

// Splits on any whitespace with no quoting, so a quoted name with spaces becomes several words
// here.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Words as the module's tokeniser reads them: a double quote groups words.
std::vector<std::string> QuotedWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  // Only spaces separate words, not tabs. `a "b c" d` gives a, b c, d, and an unclosed quote takes
  // the rest of the text.
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"') {
      const size_t end = text.find('"', i + 1);
      word = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      const size_t end = text.find(' ', i);
      word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? text.size() : end;
    }
    words.push_back(word);
  }
  return words;
}

bool IsNumber(const std::string& word) {
  // At most ten digits, so std::stoull on such a word never overflows.
  return !word.empty() && word.size() <= 10 && word.find_first_not_of("0123456789") == std::string::npos;
}

bool IsDigest(const std::string& word) {
  // Upper-case hex only: a digest in lower case is not taken as one.
  return word.size() == 32 && word.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// A player's text as it goes into a verdict line: printable ASCII, at most
// 80 characters.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text.substr(0, 80)) shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return shown;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  // {"a", "b"} gives "a; b".
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "; ") + part;
  return joined;
}

}  // namespace

bool ReadUnknownPolicy(const std::string& word, UnknownPolicy* out) {
  if (word == "accept") {
    *out = UnknownPolicy::kAccept;
  } else if (word == "unknown") {
    *out = UnknownPolicy::kUnknown;
  } else if (word == "violation") {
    *out = UnknownPolicy::kViolation;
  } else {
    return false;
  }
  return true;
}

CheckJudge::CheckJudge(const Catalogue& known_good, const Catalogue& cheats, const JudgePolicy& policy)
    : known_good_(known_good), cheats_(cheats), policy_(policy), random_(std::random_device{}()) {}

uint32_t CheckJudge::FreshSeed() {
  // Never 0 (plain MD5) and never twice: a stored answer is worth nothing.
  for (;;) {
    const uint32_t seed = static_cast<uint32_t>(random_());
    // insert's second is false for a seed already handed out, so another one is drawn; seeds_used_
    // grows by one per seed.
    if (seed != 0 && seeds_used_.insert(seed).second) return seed;
  }
}

Bytes CheckJudge::Payload(uint32_t id, const std::string& body) const {
  // The kind byte, the decimal id, a space, the body and a zero byte: id 7 with "calls" gives the
  // kind byte then "7 calls\0".
  std::string request = static_cast<char>(checks_wire::kKind) + std::to_string(id) + " " + body;
  request.push_back('\0');
  return Bytes(request.begin(), request.end());
}

std::vector<Bytes> CheckJudge::Unanswered() const {
  std::vector<Bytes> payloads;
  // Every request still waiting for its answer, ready to be sent again.
  for (const auto& asked : asked_) payloads.push_back(asked.second.payload);
  return payloads;
}

std::vector<CheckJudge::Verdict> CheckJudge::TakeVerdicts() {
  std::vector<Verdict> taken;
  // The swap leaves the member empty, so each verdict is handed out once.
  taken.swap(verdicts_);
  return taken;
}

std::vector<Bytes> CheckJudge::TakeFollowUps() {
  std::vector<Bytes> taken;
  taken.swap(follow_ups_);
  return taken;
}

Bytes CheckJudge::Request(const std::string& text, std::string* error) {
  const std::vector<std::string> words = Words(text);
  Bytes payload;
  if (words.empty()) {
    *error = "check what?";
    return payload;
  }
  const std::string& verb = words[0];
  Asked asked;
  asked.what = text;
  asked.verb = verb;
  std::string body;
  const uint32_t id = next_id_++;
  const bool seeded = verb == "file" || verb == "image" || verb == "own" || verb == "inventory";
  if (seeded) asked.seed = FreshSeed();
  const std::string seed = std::to_string(asked.seed);
  // With four or more words the last two must be numbers: "file a 0 100" passes, "file a x 100"
  // fails. Fewer words always pass.
  const bool range_ok = words.size() < 4 || (IsNumber(words[words.size() - 2]) && IsNumber(words.back()));
  if (verb == "file" && (words.size() == 2 || words.size() == 4) && range_ok) {
    // Turned down before asking, since no clean copy could give a digest for a folder or a
    // non-file.
    if (known_good_.IsFolder(words[1]) || known_good_.IsOtherThanFile(words[1])) {
      *error = "check file: " + words[1] + " is a folder of the clean copies, or no regular file there: not asked";
      return payload;
    }
    asked.target = words[1];
    if (words.size() == 4) asked.region = words[2] + " " + words[3];
    body = "file " + seed + " " + asked.target + (asked.region.empty() ? "" : " " + asked.region);
  } else if (verb == "image" && (words.size() == 3 || (words.size() == 4 && range_ok))) {
    asked.target = words[1];
    // Three words name a region such as "code"; four give an "offset length" range.
    asked.region = words.size() == 3 ? words[2] : words[2] + " " + words[3];
    body = "image " + seed + " " + asked.target + " " + asked.region;
  } else if ((verb == "own" || verb == "inventory") && words.size() == 1) {
    body = verb + " " + seed;
  } else if (verb == "calls" && words.size() == 1) {
    body = verb;
  } else if (verb == "records" && words.size() >= 3 && (words[1] == "program" || words[1] == "window")) {
    // The names turned into seeded digests, numbered from 1; the names
    // themselves never go to the client.
    const std::vector<std::string> names = QuotedWords(text.substr(text.find(words[1]) + words[1].size()));
    const uint32_t records_seed = FreshSeed();
    std::string records = std::to_string(id) + " " + words[1] + " " + std::to_string(records_seed) + " 1";
    for (const std::string& name : names) {
      std::string digested = name;
      // Program names are lower-cased before digesting; window names are digested as given.
      if (words[1] == "program")
        for (char& c : digested) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      SeededMd5 md5(records_seed);
      md5.Update(digested.data(), static_cast<int32_t>(digested.size()));
      md5.Finish();
      records += std::string(" ") + md5.Hex();
    }
    // Kept per list so that JudgeScan can put names to record numbers; a later request for the
    // same list replaces them. This payload starts with 'S', not the checks kind, and is not kept
    // in asked_.
    record_names_[words[1]] = names;
    payload.push_back('S');
    payload.insert(payload.end(), records.begin(), records.end());
    payload.push_back(0);
    return payload;
  } else if (verb == "scan" && words.size() == 2) {
    asked.target = words[1];
    body = text;
  } else if (verb == "status" || verb == "halt" || verb == "verdict" || verb == "console") {
    body = text;  // as typed
  } else if (verb == "raw" && words.size() >= 2) {
    body = text.substr(4);  // sent as it stands, for trying refusals
  } else {
    *error = "bad check: " + text;
    return payload;
  }
  asked.payload = Payload(id, body);
  // Only these kinds are kept. Answers to status, halt, verdict and console are not found in
  // asked_ and come back as plain lines.
  if (seeded || verb == "raw" || verb == "scan" || verb == "calls") asked_[id] = asked;
  return asked.payload;
}

std::string CheckJudge::Count(const std::string& head, const std::string& verdict) {
  // Counted by prefix only: "not checked" and other lines count nowhere.
  if (verdict.compare(0, 9, "VIOLATION") == 0) {
    ++violations;
  } else if (verdict.compare(0, 7, "unknown") == 0) {
    ++unknowns;
  } else if (verdict.compare(0, 5, "clean") == 0) {
    ++cleans;
  }
  return head + verdict;
}

std::string CheckJudge::JudgeInventory(Asked asked) {
  static const std::string kChangedReasons[] = {checks_wire::kChanged, checks_wire::kUnmapped, checks_wire::kWritable};
  // Images that went away, moved or were being reloaded while they were
  // read: the whole inventory is asked again, with a fresh seed.
  int changed = 0;
  for (const Image& image : asked.images) {
    // A loader-only listing counts as changed, as does any of the three reasons above.
    bool moved = image.lists == checks_wire::kListsLoaderOnly;
    for (const std::string& reason : kChangedReasons) moved = moved || image.result == reason;
    if (moved) ++changed;
  }
  // After kMostInventoryRetries rounds the inventory is judged as it stands.
  if (changed > 0 && asked.retries < kMostInventoryRetries) {
    Asked again = asked;
    // Cleared so the parts of the new answer start from nothing.
    again.images.clear();
    again.retries = asked.retries + 1;
    again.seed = FreshSeed();
    const uint32_t id = next_id_++;
    again.payload = Payload(id, "inventory " + std::to_string(again.seed));
    asked_[id] = again;
    follow_ups_.push_back(again.payload);
    return "asked again: " + std::to_string(changed) + " image" + (changed == 1 ? "" : "s") +
           " changed while the inventory was read";
  }

  // The known cheats' code under this seed.
  std::vector<std::pair<std::string, std::string>> cheat_code;
  for (const Catalogue::Entry* cheat : cheats_.AllImages()) {
    // Digested again on each call, because every inventory has its own seed.
    const std::string digest = catalogue_digest::Region(*cheat, asked.seed, "code");
    if (!digest.empty()) cheat_code.push_back({cheat->name, digest});
  }
  std::map<std::string, std::string> digests;  // known-good code by path, under this seed
  std::vector<std::string> bad, unknown;
  const auto by_policy = [&](UnknownPolicy policy, const std::string& finding) {
    if (policy == UnknownPolicy::kViolation) bad.push_back(finding);
    if (policy == UnknownPolicy::kUnknown) unknown.push_back(finding);
  };
  for (const Image& image : asked.images) {
    const std::string name = Shown(image.name);
    const std::string where = Shown(image.where);
    const std::string described = name + " (" + where + ")";
    bool cheat = false;
    // A name on the policy's cheat list is a violation, whatever its code.
    for (const std::string& cheat_name : policy_.cheat_names) cheat = cheat || cheat_name == image.name;
    if (cheat) {
      bad.push_back(name + " is a known cheat");
      continue;
    }
    if (!IsDigest(image.result)) {
      if (image.lists == checks_wire::kListsLoaderOnly) {
        unknown.push_back(name + " is listed by the loader with no file mapped");
      } else if (image.result == checks_wire::kWritable) {
        bad.push_back(described + " has code that can be written");
      } else if (image.result != checks_wire::kNoRegion) {
        unknown.push_back(described + " could not be read: " + Shown(image.result));
      }
      continue;
    }
    for (const auto& known : cheat_code) {
      if (known.second == image.result) {
        bad.push_back(name + " is the known cheat " + known.first);
        cheat = true;
      }
    }
    if (cheat) continue;
    uint64_t size = 0;
    // An unreadable size stays 0, and images always have a nonzero mapped size, so the image is
    // then matched by name only.
    if (IsNumber(image.size)) size = std::stoull(image.size);
    bool good = false;
    for (const Catalogue::Entry* entry : known_good_.Images(image.name, size)) {
      // Cached by path, so a copy that several images match is read and digested once.
      auto found = digests.find(entry->path);
      if (found == digests.end())
        found = digests.emplace(entry->path, catalogue_digest::Region(*entry, asked.seed, "code")).first;
      good = good || found->second == image.result;
    }
    // The kernel's own image, as only the kernel's map names it, has no
    // file to catalogue.
    if (good || (image.name == "[vdso]" && image.where == checks_wire::kClassSystem)) continue;
    const size_t same_name = known_good_.ImagesNamed(image.name).size();
    const std::string why = same_name > 0 ? "differs from every known copy (" + std::to_string(same_name) + ")"
                                          : "is unknown code";
    // An image hidden from the loader's list is a violation whatever the policy.
    if (image.lists == checks_wire::kListsMemoryOnly) {
      bad.push_back(described + " is hidden from the loader's list and " + why);
    } else {
      // System-class images follow unknown_system and the rest follow unknown; with accept the
      // finding is dropped.
      by_policy(where == checks_wire::kClassSystem ? policy_.unknown_system : policy_.unknown, described + " " + why);
    }
  }
  // Any bad finding makes a violation, with the unknown findings added after it. Otherwise any
  // unknown finding gives unknown, and only then clean with the image count.
  if (!bad.empty()) return "VIOLATION " + Join(bad) + (unknown.empty() ? "" : "; unknown: " + Join(unknown));
  if (!unknown.empty()) return "unknown (" + Join(unknown) + ")";
  return "clean (" + std::to_string(asked.images.size()) + " images)";
}

std::string CheckJudge::JudgeDigest(const Asked& asked, const std::vector<std::string>& words) {
  // "digest [folder|name] length hex".
  const std::string& answered = words.back();
  // JudgeAnswer passes only answers of three or more words, so words[2] exists before the size is
  // tested.
  if (words[2] != checks_wire::kDigest || words.size() < 5 || !IsDigest(answered)) return "";
  digests_.player_digest = answered;
  // A sixth word means the answer also named the folder the file was found in.
  if (asked.verb == "file" && words.size() >= 6) digests_.folder = Shown(words[3]);
  std::vector<const Catalogue::Entry*> copies;
  std::string named = asked.target;
  if (asked.verb == "file") {
    copies = known_good_.Files(asked.target);
  } else {
    // For "own" the image's name comes from the answer, because the request named none.
    if (asked.verb == "own") named = words[3];
    copies = known_good_.ImagesNamed(named);
  }
  if (copies.empty()) return "unknown (no clean copy of " + Shown(named) + ")";
  const std::vector<std::string> range = Words(asked.region);
  std::vector<std::string> expected;
  for (const Catalogue::Entry* copy : copies) {
    std::string digest;
    if (asked.verb == "file") {
      // Request let a four-word file check through only with numeric range words, so std::stoull
      // gets digits here.
      digest = range.size() == 2 ? catalogue_digest::File(*copy, asked.seed, true, std::stoull(range[0]), std::stoull(range[1]))
                                 : catalogue_digest::File(*copy, asked.seed, false, 0, 0);
    } else {
      digest = catalogue_digest::Region(*copy, asked.seed, asked.verb == "own" ? "code" : asked.region);
    }
    // One matching copy makes the answer clean; the first match ends the search.
    if (digest == answered) {
      digests_.server_digest = digest;
      return "clean";
    }
    // Copies that cannot be read, or have no such region, give "" and are left out of the expected
    // list.
    if (!digest.empty()) expected.push_back(digest);
  }
  if (expected.empty()) return "unknown (the clean copies have no such region)";
  std::string given;
  for (const std::string& digest : expected) given += (given.empty() ? "" : ", ") + digest;
  digests_.server_digest = given;
  return "VIOLATION digest " + answered + " where " +
         (expected.size() == 1 ? "a clean copy gives " : std::to_string(expected.size()) + " clean copies give ") + given;
}

std::string CheckJudge::JudgeScan(const Asked& asked, const std::vector<std::string>& words, const std::string& text) {
  if (words[2] != asked.target || words.size() < 4 || !IsNumber(words[3])) return "answer not understood: " + Shown(text);
  // operator[] adds an empty list when no records were sent for this target, so numbers are then
  // shown without names.
  const std::vector<std::string>& names = record_names_[asked.target];
  std::string found;
  for (size_t i = 4; i < words.size(); ++i) {
    // "a<number>": a record the player's agent module brought, whose name
    // this server does not know.
    const bool agent = words[i][0] == checks_wire::kAgentMatchMark;
    const std::string digits = words[i].substr(agent ? 1 : 0);
    // At most five digits keeps std::stoul in range.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return "answer not understood: " + Shown(text);
    const size_t number = static_cast<size_t>(std::stoul(digits));
    found += std::string(found.empty() ? "" : ", ") + (agent ? "agent record " + digits : "record " + digits) +
             (!agent && number >= 1 && number <= names.size() ? " (" + names[number - 1] + ")" : "");
  }
  if (found.empty()) return "clean (" + words[3] + " seen)";
  return "VIOLATION " + found + " of " + words[3] + " seen";
}

std::string CheckJudge::JudgeCalls(const std::vector<std::string>& words) {
  // "<checked> <astray> [<function>=<image>...]"
  if (words.size() < 4 || !IsNumber(words[2]) || !IsNumber(words[3])) return "";
  // No calls astray is clean, whatever the policy.
  if (words[3] == "0") return "clean (" + words[2] + " calls)";
  std::vector<std::string> astray;
  for (size_t i = 4; i < words.size(); ++i) {
    const size_t mark = words[i].find(checks_wire::kCallReachedMark);
    // One entry without the mark makes the whole answer not understood.
    if (mark == std::string::npos) return "";
    const std::string image = words[i].substr(mark + 1);
    // "?" after the mark is shown as "no image".
    astray.push_back(Shown(words[i].substr(0, mark)) + " reaches " + (image == "?" ? "no image" : Shown(image)));
  }
  const std::string finding = words[3] + " of " + words[2] + " calls go astray: " + Join(astray);
  if (policy_.astray == UnknownPolicy::kViolation) return "VIOLATION " + finding;
  if (policy_.astray == UnknownPolicy::kUnknown) return "unknown (" + finding + ")";
  return "clean (" + finding + ", accepted)";
}

std::string CheckJudge::JudgeAnswer(const std::string& text) {
  const std::vector<std::string> words = Words(text);
  if (words.size() < 3 || !IsNumber(words[0])) return "checks answer not understood: " + Shown(text);
  const auto found = asked_.find(static_cast<uint32_t>(std::stoull(words[0])));
  // No "check " head, so Judge keeps no verdict for these lines.
  if (found == asked_.end()) return "checks: " + Shown(text);  // status, verdict, halt
  const std::string& result = words[2];
  // An inventory comes in parts: each part adds images and leaves the request open until a final
  // answer comes.
  if (found->second.verb == "inventory" && result == checks_wire::kPart) {
    const std::vector<std::string> entries = QuotedWords(text);
    // The count a stranger can grow: no inventory lists more.
    for (size_t i = 3; i + 4 < entries.size() && found->second.images.size() < checks_wire::kMostImages; i += 5)
      found->second.images.push_back({entries[i], entries[i + 1], entries[i + 2], entries[i + 3], entries[i + 4]});
    return "checks: inventory part, " + std::to_string(found->second.images.size()) + " images so far";
  }
  // Copied before the erase, which invalidates found.
  const Asked asked = found->second;
  asked_.erase(found);
  const std::string head = "check " + asked.what + ": ";
  if (result == checks_wire::kOff) return head + "not checked (the player's checks are off)";
  if (result == checks_wire::kRefused) {
    const std::string reason = words.size() > 3 ? Shown(words[3]) : "?";
    // A file or image check that changed while it was read is asked again with a fresh seed.
    // Inventories are asked again in JudgeInventory instead.
    if (reason == checks_wire::kChanged && asked.retries < kMostInventoryRetries &&
        (asked.verb == "file" || asked.verb == "image")) {
      Asked again = asked;
      again.retries = asked.retries + 1;
      again.seed = FreshSeed();
      const uint32_t id = next_id_++;
      again.payload = Payload(id, asked.verb + " " + std::to_string(again.seed) + " " + asked.target +
                                      (asked.region.empty() ? "" : " " + asked.region));
      asked_[id] = again;
      follow_ups_.push_back(again.payload);
      return head + "asked again: it changed while it was read";
    }
    if (reason == checks_wire::kBusy) return head + "not checked (busy)";
    if (reason == checks_wire::kUnavailable) return head + "not checked (no such list on the player's system)";
    // A change after the retries run out, or a missing base, is unknown. Busy and unavailable
    // above count nowhere, and any other reason is a violation.
    if (reason == checks_wire::kChanged || reason == checks_wire::kNoBase)
      return Count(head, "unknown (refused: " + reason + ")");
    return Count(head, "VIOLATION refused: " + reason);
  }
  std::string verdict;
  if (asked.verb == "inventory" && result == checks_wire::kDone) {
    verdict = JudgeInventory(asked);
    // A new request is not a verdict, so it goes out uncounted.
    if (verdict.compare(0, 11, "asked again") == 0) return head + verdict;
  } else if (asked.verb == "scan") {
    verdict = JudgeScan(asked, words, text);
  } else if (asked.verb == "calls") {
    verdict = JudgeCalls(words);
  } else if (asked.verb == "file" || asked.verb == "image" || asked.verb == "own") {
    verdict = JudgeDigest(asked, words);
  }
  // An empty verdict also covers raw requests, whose answers no judge reads, and inventory answers
  // that are neither a part nor done.
  if (verdict.empty()) return head + "answer not understood: " + Shown(text);
  return Count(head, verdict);
}

std::string CheckJudge::Judge(const Bytes& payload) {
  if (payload.empty() || payload[0] != checks_wire::kKind) return "";
  std::string text;
  // The text runs up to the first zero byte, or to the end of the payload.
  for (size_t i = 1; i < payload.size() && payload[i] != 0; ++i) text.push_back(static_cast<char>(payload[i]));
  try {
    // Reset so that a verdict carries only the digests of this answer.
    digests_ = Verdict();
    const std::string line = JudgeAnswer(text);
    // "check <what>: <verdict>": kept in parts when it judged something.
    const size_t colon = line.find(": ");
    if (line.compare(0, 6, "check ") == 0 && colon != std::string::npos) {
      const std::string verdict = line.substr(colon + 2);
      Verdict kept = digests_;
      kept.check = line.substr(6, colon - 6);
      kept.line = line;
      for (const char* result : {"clean", "VIOLATION", "unknown", "not checked"}) {
        if (verdict.compare(0, strlen(result), result) == 0) {
          // A violation is stored in lower case; the other results are stored as matched.
          kept.result = result == std::string("VIOLATION") ? "violation" : result;
          break;
        }
      }
      // Lines such as "asked again" or "answer not understood" match no result and are not kept.
      if (!kept.result.empty()) verdicts_.push_back(kept);
    }
    return line;
  } catch (const std::exception& failure) {
    // Nothing a player sends may end the server: an answer it cannot take
    // is reported as such.
    return "checks answer not understood (" + std::string(failure.what()) + "): " + Shown(text);
  }
}
