#include "checks.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "channel/checks_wire.h"
#include "common/file_bytes.h"
#include "common/image_file.h"
#include "util/seeded_md5.h"

namespace {

std::string Hex(const Bytes& bytes, size_t offset, size_t length, uint32_t seed) {
  SeededMd5 md5(seed);
  if (length > 0) md5.Update(bytes.data() + offset, static_cast<int32_t>(length));
  md5.Finish();
  return md5.Hex();
}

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
  return !word.empty() && word.size() <= 10 && word.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

CheckJudge::CheckJudge(const std::string& clean_folder, const std::string& cheat_folder,
                       const std::vector<std::string>& cheat_names)
    : clean_folder_(clean_folder),
      cheat_folder_(cheat_folder),
      cheat_names_(cheat_names),
      random_(std::random_device{}()) {}

std::string CheckJudge::CodeDigest(const std::string& path, uint32_t seed) {
  Bytes file, code;
  if (!ReadFileBytes(path, &file) || !image_file::Region(file, "code", &code)) return "";
  return Hex(code, 0, code.size(), seed);
}

std::string CheckJudge::JudgeInventory(const Asked& asked) const {
  // The known cheats' code under this seed.
  std::vector<std::pair<std::string, std::string>> cheat_code;
  std::error_code error;
  if (!cheat_folder_.empty())
    for (const auto& entry : std::filesystem::directory_iterator(cheat_folder_, error)) {
      if (!entry.is_regular_file(error)) continue;  // a pipe or a folder would hold the judgement up
      const std::string digest = CodeDigest(entry.path().string(), asked.seed);
      if (!digest.empty()) cheat_code.push_back({entry.path().filename().string(), digest});
    }
  std::string found;
  const auto flag = [&found](const std::string& why) { found += (found.empty() ? "" : "; ") + why; };
  for (const std::vector<std::string>& image : asked.images) {
    const std::string& name = image[0];
    const std::string& where = image[2];
    const std::string& digest = image[3];
    bool known_bad = false;
    for (const std::string& cheat : cheat_names_) known_bad = known_bad || cheat == name;
    for (const auto& cheat : cheat_code) {
      if (cheat.second == digest) {
        flag(name + " is the known cheat " + cheat.first);
        known_bad = true;
      }
    }
    if (known_bad) {
      if (found.find(name + " is the known cheat") == std::string::npos) flag(name + " is a known cheat");
      continue;
    }
    const std::string clean = CodeDigest(clean_folder_ + "/" + name, asked.seed);
    if (!clean.empty()) {
      if (clean != digest) flag(name + " (" + where + ") differs from its clean copy: " + digest);
    } else if (where == "other") {
      flag(name + " from elsewhere is unknown");
    } else if (digest.size() != 32) {
      flag(name + " (" + where + ") cannot be read: " + digest);
    }
  }
  if (!found.empty()) return "VIOLATION " + found;
  return "clean (" + std::to_string(asked.images.size()) + " images)";
}

uint32_t CheckJudge::FreshSeed() {
  // Never 0 (plain MD5) and never twice: a stored answer is worth nothing.
  for (;;) {
    const uint32_t seed = static_cast<uint32_t>(random_());
    if (seed != 0 && seeds_used_.insert(seed).second) return seed;
  }
}

Bytes CheckJudge::Request(const std::string& text, std::string* error) {
  const std::vector<std::string> words = Words(text);
  Bytes payload;
  if (words.empty()) {
    *error = "check what?";
    return payload;
  }
  const std::string& verb = words[0];
  Asked asked{text, verb, "", "", 0, {}};
  std::string body;
  const uint32_t id = next_id_++;
  const bool checks = verb == "file" || verb == "image" || verb == "own" || verb == "inventory";
  if (checks) asked.seed = FreshSeed();
  const std::string seed = std::to_string(asked.seed);
  if (verb == "file" && (words.size() == 2 || words.size() == 4)) {
    asked.target = words[1];
    if (words.size() == 4) asked.region = words[2] + " " + words[3];
    body = "file " + seed + " " + asked.target + (asked.region.empty() ? "" : " " + asked.region);
  } else if (verb == "image" && (words.size() == 3 || words.size() == 4)) {
    asked.target = words[1];
    asked.region = words.size() == 3 ? words[2] : words[2] + " " + words[3];
    body = "image " + seed + " " + asked.target + " " + asked.region;
  } else if ((verb == "own" || verb == "inventory") && words.size() == 1) {
    body = verb + " " + seed;
  } else if (verb == "records" && words.size() >= 3 && (words[1] == "program" || words[1] == "window")) {
    // The names turned into seeded digests, numbered from 1; the names
    // themselves never go to the client.
    const std::vector<std::string> names = QuotedWords(text.substr(text.find(words[1]) + words[1].size()));
    const uint32_t records_seed = FreshSeed();
    std::string records = std::to_string(id) + " " + words[1] + " " + std::to_string(records_seed) + " 1";
    for (const std::string& name : names) {
      std::string digested = name;
      if (words[1] == "program")
        for (char& c : digested) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      SeededMd5 md5(records_seed);
      md5.Update(digested.data(), static_cast<int32_t>(digested.size()));
      md5.Finish();
      records += std::string(" ") + md5.Hex();
    }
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
  const std::string request = std::to_string(id) + " " + body;
  payload.push_back(checks_wire::kKind);
  payload.insert(payload.end(), request.begin(), request.end());
  payload.push_back(0);
  if (checks || verb == "raw" || verb == "scan") asked_[id] = asked;
  return payload;
}

std::string CheckJudge::Expected(const Asked& asked, const std::string& own_name, std::string* why) const {
  const std::string name = asked.verb == "own" ? own_name : asked.target;
  Bytes file;
  if (!ReadFileBytes(clean_folder_ + "/" + name, &file)) {
    *why = "no clean copy of " + name;
    return "";
  }
  const std::vector<std::string> range = Words(asked.region);
  if (asked.verb == "file") {
    if (range.empty()) return Hex(file, 0, file.size(), asked.seed);
    const uint64_t offset = std::stoull(range[0]), length = std::stoull(range[1]);
    if (length == 0 || offset > file.size() || length > file.size() - offset) {
      *why = "the range is outside the clean copy";
      return "";
    }
    return Hex(file, offset, length, asked.seed);
  }
  Bytes region;
  const bool found = range.size() == 2 ? image_file::Range(file, std::stoull(range[0]), std::stoull(range[1]), &region)
                                       : image_file::Region(file, asked.verb == "own" ? "code" : asked.region, &region);
  if (!found) {
    *why = "the clean copy has no such region";
    return "";
  }
  return Hex(region, 0, region.size(), asked.seed);
}

std::string CheckJudge::Judge(const Bytes& payload) {
  if (payload.empty() || payload[0] != checks_wire::kKind) return "";
  std::string text;
  for (size_t i = 1; i < payload.size() && payload[i] != 0; ++i) text.push_back(static_cast<char>(payload[i]));
  const std::vector<std::string> words = Words(text);
  if (words.size() < 3 || !IsNumber(words[0])) return "checks answer not understood: " + text;
  const auto found = asked_.find(static_cast<uint32_t>(std::stoul(words[0])));
  if (found == asked_.end()) return "checks: " + text;  // status, verdict, halt
  const std::string& result = words[2];
  if (found->second.verb == "inventory" && result == checks_wire::kPart) {
    std::vector<std::string> entries = QuotedWords(text);
    for (size_t i = 3; i + 4 < entries.size(); i += 5)
      found->second.images.push_back({entries[i], entries[i + 1], entries[i + 2], entries[i + 3], entries[i + 4]});
    return "checks: inventory part, " + std::to_string(found->second.images.size()) + " images so far";
  }
  const Asked asked = found->second;
  asked_.erase(found);
  const std::string head = "check " + asked.what + ": ";
  if (asked.verb == "inventory" && result == checks_wire::kDone) {
    const std::string verdict = JudgeInventory(asked);
    if (verdict.compare(0, 9, "VIOLATION") == 0) {
      ++violations;
    } else {
      ++cleans;
    }
    return head + verdict;
  }
  if (result == checks_wire::kOff) return head + "not checked (the player's checks are off)";
  if (result == checks_wire::kRefused) {
    const std::string reason = words.size() > 3 ? words[3] : "?";
    if (reason == checks_wire::kBusy) return head + "not checked (busy)";
    if (reason == checks_wire::kUnavailable) return head + "not checked (no such list on the player's system)";
    ++violations;
    return head + "VIOLATION refused: " + reason;
  }
  if (asked.verb == "scan") {
    if (result != asked.target || words.size() < 4) return head + "answer not understood: " + text;
    const std::vector<std::string>& names = record_names_[asked.target];
    std::string found;
    for (size_t i = 4; i < words.size(); ++i) {
      // "a<number>": a record the player's agent module brought, whose name
      // this server does not know.
      const bool agent = words[i][0] == checks_wire::kAgentMatchMark;
      const std::string digits = words[i].substr(agent ? 1 : 0);
      if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return head + "answer not understood: " + text;
      const size_t number = static_cast<size_t>(std::stoul(digits));
      found += std::string(found.empty() ? "" : ", ") + (agent ? "agent record " + digits : "record " + digits) +
               (!agent && number >= 1 && number <= names.size() ? " (" + names[number - 1] + ")" : "");
    }
    if (found.empty()) {
      ++cleans;
      return head + "clean (" + words[3] + " seen)";
    }
    ++violations;
    return head + "VIOLATION " + found + " of " + words[3] + " seen";
  }
  // "digest [folder] length hex" (file: a folder; own: the image's name).
  if (result != checks_wire::kDigest || words.size() < 5) return head + "answer not understood: " + text;
  const std::string answered = words.back();
  const std::string own_name = asked.verb == "own" ? words[3] : "";
  std::string why;
  const std::string expected = Expected(asked, own_name, &why);
  if (expected.empty()) return head + "unknown (" + why + ")";
  if (expected == answered) {
    ++cleans;
    return head + "clean";
  }
  ++violations;
  return head + "VIOLATION digest " + answered + " where a clean copy gives " + expected;
}
