/*
 * Reassembles screenshots that a client module uploads and follows each screenshot request the
 * server makes until it ends. Take parses a 'G' announcement into an Upload keyed by its tag
 * letter. It copies each 'H' piece into that upload's buffer at piece × 1024. When the summed
 * piece lengths reach the announced size, it compares the MD5 and, if it matches and a folder is
 * set, writes the file through Save. Progress ties uploads to requests by reading the request
 * number out of a "tgNNNNNN.png" name, so uploads under other names never touch the request map.
 * GiveUpStalled and GiveUpAll end the requests still open, and Outstanding counts them.
 */
#include "screenshots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "replies.h"
#include "util/seeded_md5.h"

namespace {

// The request number in a name "tgNNNNNN.png"; false for any other name.
bool RequestNumber(const std::string& name, uint32_t* number) {
  // The name must be exactly 12 characters: "tg", six digits, ".png". For example, "tg000042.png"
  // gives 42. With only six digits the value stays below 1000000, so it cannot overflow.
  if (name.size() != 12 || name.compare(0, 2, "tg") != 0 || name.compare(8, 4, ".png") != 0) return false;
  uint32_t value = 0;
  for (size_t i = 2; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  *number = value;
  return true;
}

// A name the player's module gave that may name a file in the screenshot
// folder: letters, digits, "_", "-" and ".", not first, ending ".png", at
// most 64 characters. An upload under any other name is refused at its
// announcement, so nothing else reaches the file system or the log.
bool SafeName(const std::string& name) {
  // The minimum of 5 leaves at least one character before ".png", as in "a.png". A leading dot is
  // refused, and since "/" is never accepted, the name cannot leave the folder.
  if (name.size() < 5 || name.size() > 64 || name[0] == '.' || name.compare(name.size() - 4, 4, ".png") != 0)
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

}  // namespace

bool ScreenshotReceiver::CanWrite(const std::string& folder, std::string* error) {
  // Creating and then removing a probe file is the test, so a folder that exists but cannot be
  // written fails here rather than at the first save.
  const std::string probe = folder + "/.tgserver-write-test";
  FILE* file = fopen(probe.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write in " + folder;
    return false;
  }
  fclose(file);
  remove(probe.c_str());
  return true;
}

std::string ScreenshotReceiver::Save(const Upload& upload) {
  // Never over an earlier screenshot (one of a run before, say): the next
  // free name "<name>-2.png", "-3" and on.
  std::string path = folder_ + "/" + upload.name;
  // Example: with "shot.png" and "shot-2.png" present, the path moves to "shot-2.png", then
  // "shot-3.png", and the loop stops there because that one does not open.
  for (int n = 2; n <= 1000; ++n) {
    FILE* existing = fopen(path.c_str(), "rb");
    if (existing == nullptr) break;
    fclose(existing);
    path = folder_ + "/" + upload.name.substr(0, upload.name.size() - 4) + "-" + std::to_string(n) + ".png";
  }
  FILE* file = fopen(path.c_str(), "wb");
  // Whatever this returns is appended to the "complete" line that Take prints.
  if (file == nullptr) return ", NOT SAVED: cannot create " + path;
  // A short write and a failed close both count as failure. The partial file is then removed, and
  // only a fully written file is recorded in saved_ for TakeSaved.
  const bool written = fwrite(upload.bytes.data(), 1, upload.size, file) == upload.size;
  const bool closed = fclose(file) == 0;
  if (written && closed) {
    saved_.push_back({path, upload.md5});
    return ", saved as " + path;
  }
  remove(path.c_str());
  return ", NOT SAVED: writing " + path + " failed";
}

void ScreenshotReceiver::Requested(uint32_t number, uint32_t now) {
  // operator[] creates the entry if needed, and resetting it lets a reused number start over at
  // kRequested with no tag.
  Request& request = requests_[number];
  request = Request();
  request.progress_at = now;
}

void ScreenshotReceiver::Progress(const std::string& name, Stage stage, uint32_t now, char tag) {
  uint32_t number = 0;
  if (!RequestNumber(name, &number)) return;
  auto it = requests_.find(number);
  // A request that has already ended (complete, bad or given up) is not revived, so a late piece
  // after GiveUpStalled leaves it ended.
  if (it == requests_.end() || it->second.stage == Stage::kEnded) return;
  it->second.stage = stage;
  it->second.progress_at = now;
  // A tag of 0 keeps the tag from the announcement; pieces pass 0 because they only refresh the
  // time.
  if (tag != 0) it->second.tag = tag;
}

std::string ScreenshotReceiver::Take(const Bytes& payload, uint32_t now) {
  char line[512];
  // A 'G' payload is text up to the first zero byte: size, MD5, then one word whose first
  // character is the tag and whose rest is the name. For example, "ktg000007.png" gives tag 'k'
  // and name "tg000007.png".
  if (payload.size() > 1 && payload[0] == 'G') {
    std::string text;
    for (size_t i = 1; i < payload.size() && payload[i] != 0; ++i) text.push_back(static_cast<char>(payload[i]));
    std::istringstream in(text);
    Upload upload;
    std::string tagged;
    in >> upload.size >> upload.md5 >> tagged;
    // Sizes above 16 MiB are refused here, before the buffer is allocated.
    if (tagged.empty() || upload.size == 0 || upload.size > (16u << 20))
      return "screenshot announcement not understood: " + Printable(Bytes(text.begin(), text.end()));
    upload.name = tagged.substr(1);
    if (!SafeName(upload.name))
      return "screenshot announcement refused, a name the server does not take: " +
             Printable(Bytes(upload.name.begin(), upload.name.end()));
    upload.bytes.assign(upload.size, 0);
    // A new announcement under the same tag replaces the earlier upload whole, including its
    // pieces.
    uploads_[tagged[0]] = upload;
    Progress(upload.name, Stage::kAnnounced, now, tagged[0]);
    snprintf(line, sizeof line, "screenshot %s announced: %zu bytes, tag %c, MD5 %s", upload.name.c_str(), upload.size,
             tagged[0], upload.md5.c_str());
    return line;
  }
  if (payload.size() < 4 || payload[0] != 'H') return "";
  // The piece number is big-endian in bytes 1 and 2, the tag is byte 3, and data follows. Piece 3
  // therefore lands at byte 3072.
  const int piece = payload[1] << 8 | payload[2];
  auto it = uploads_.find(static_cast<char>(payload[3]));
  if (it == uploads_.end()) return "screenshot piece for an unknown tag";
  Upload& upload = it->second;
  const size_t offset = static_cast<size_t>(piece) * 1024;
  const size_t n = payload.size() - 4;
  // This bound keeps the memcpy inside the buffer sized at the announcement.
  if (offset + n > upload.size) return "screenshot piece beyond its size";
  memcpy(upload.bytes.data() + offset, payload.data() + 4, n);
  // Lengths are keyed by piece number, so a piece sent twice counts once toward the bytes
  // received.
  upload.pieces[piece] = n;
  size_t have = 0;
  for (const auto& entry : upload.pieces) have += entry.second;
  snprintf(line, sizeof line, "screenshot %s piece %d (%zu of %zu bytes)", upload.name.c_str(), piece, have,
           upload.size);
  // Completion is decided by byte count alone, not by checking that every piece number arrived.
  if (have < upload.size) {
    Progress(upload.name, Stage::kAnnounced, now, 0);
    return line;
  }
  // The hex digest of the whole buffer must equal the announced text exactly, character for
  // character.
  const std::string md5 = DigestHexText(upload.bytes.data(), static_cast<int32_t>(upload.size), 0);
  const bool good = md5 == upload.md5;
  good ? ++completed : ++bad;
  Progress(upload.name, Stage::kEnded, now, 0);
  std::string saved;
  if (good && !folder_.empty()) saved = Save(upload);
  snprintf(line, sizeof line, "screenshot %s complete: %zu bytes, MD5 %s%s", upload.name.c_str(), upload.size,
           good ? "matches" : "DOES NOT MATCH", saved.c_str());
  // Clearing the pieces resets the count, so a further piece under this tag cannot complete the
  // upload again.
  upload.pieces.clear();
  return line;
}

int ScreenshotReceiver::Outstanding() const {
  int count = 0;
  // Each request that has not ended adds 1.
  for (const auto& entry : requests_) count += entry.second.stage != Stage::kEnded;
  return count;
}

std::string ScreenshotReceiver::Describe(uint32_t number, const Request& request) const {
  char line[256];
  // kRequested means no announcement ever named this number.
  if (request.stage == Stage::kRequested) {
    snprintf(line, sizeof line, "screenshot tg%06u.png was requested and never announced", number);
    return line;
  }
  size_t have = 0, size = 0;
  // The upload is found through the request's tag. If a later announcement reused that tag, the
  // counts shown are the later upload's.
  auto it = uploads_.find(request.tag);
  if (it != uploads_.end()) {
    for (const auto& entry : it->second.pieces) have += entry.second;
    size = it->second.size;
  }
  snprintf(line, sizeof line, "screenshot tg%06u.png was announced and is incomplete: %zu of %zu bytes", number, have,
           size);
  return line;
}

std::vector<std::string> ScreenshotReceiver::GiveUpStalled(uint32_t now, uint32_t bound_ms) {
  std::vector<std::string> lines;
  for (auto& entry : requests_) {
    Request& request = entry.second;
    // Unsigned subtraction keeps the age correct across a wrap of the millisecond tick.
    if (request.stage == Stage::kEnded || now - request.progress_at < bound_ms) continue;
    lines.push_back(Describe(entry.first, request) + " (nothing for " + std::to_string(bound_ms / 1000) +
                    " s): given up");
    request.stage = Stage::kEnded;
    ++given_up;
  }
  return lines;
}

std::vector<std::string> ScreenshotReceiver::GiveUpAll() {
  std::vector<std::string> lines;
  for (auto& entry : requests_) {
    if (entry.second.stage == Stage::kEnded) continue;
    lines.push_back(Describe(entry.first, entry.second) + " when the server stopped");
    entry.second.stage = Stage::kEnded;
    ++given_up;
  }
  return lines;
}
