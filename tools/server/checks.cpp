#include "checks.h"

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

bool IsNumber(const std::string& word) {
  return !word.empty() && word.size() <= 10 && word.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

CheckJudge::CheckJudge(const std::string& clean_folder)
    : clean_folder_(clean_folder), random_(std::random_device{}()) {}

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
  Asked asked{text, verb, "", "", 0};
  std::string body;
  const uint32_t id = next_id_++;
  const bool checks = verb == "file" || verb == "image" || verb == "own";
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
  } else if (verb == "own" && words.size() == 1) {
    body = "own " + seed;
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
  if (checks || verb == "raw") asked_[id] = asked;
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
  const Asked asked = found->second;
  asked_.erase(found);
  const std::string head = "check " + asked.what + ": ";
  const std::string& result = words[2];
  if (result == checks_wire::kOff) return head + "not checked (the player's checks are off)";
  if (result == checks_wire::kRefused) {
    const std::string reason = words.size() > 3 ? words[3] : "?";
    if (reason == checks_wire::kBusy) return head + "not checked (busy)";
    ++violations;
    return head + "VIOLATION refused: " + reason;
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
