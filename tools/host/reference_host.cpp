/*
 * Implements the reference host. The host record is filled with plain C entry points that forward
 * to whichever ReferenceHost is current. Whatever the module hands over is recorded, and its
 * queries are answered from the public maps and lists. Console variable names are compared through
 * a case-folding table, both for ordering the cvars map and for searches. The cvar search,
 * user-cvar and changed-cvar queries are stateful: each call returns the next entry, and a call
 * past the end resets the position for the next run.
 */
#include "reference_host.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

// Set by every constructor, so the entry points reach the host built last; it is cleared only when
// that same host is destroyed.
ReferenceHost* ReferenceHost::current = nullptr;

namespace {

// ASCII letters only, as console variable names are; a table keeps the
// comparison of names cheap (the benchmarks run through it).
struct LowerTable {
  unsigned char lower[256];
  LowerTable() {
    // Only A to Z are folded; every other byte, including those above 127, maps to itself.
    for (int c = 0; c < 256; ++c) lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
};
const LowerTable kLower;

// The cast keeps negative chars inside the table's 0 to 255 range.
inline int Lower(char c) { return kLower.lower[static_cast<unsigned char>(c)]; }

// Requires at + part.size() <= text.size(); SameNoCase ensures it by equal sizes, ContainsNoCase
// by its loop bound.
bool SameNoCaseAt(const std::string& text, size_t at, const std::string& part) {
  for (size_t k = 0; k < part.size(); ++k)
    if (Lower(text[at + k]) != Lower(part[k])) return false;
  return true;
}

}  // namespace

// Compares folded bytes, then puts the shorter name first on a common prefix. So "Name" and "name"
// are one key, and "rate" sorts before "rate2".
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool SameNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && SameNoCaseAt(a, 0, b); }

// An empty part matches at position 0 of any text, even an empty one. A search or bind lookup with
// empty text therefore matches the first candidate.
bool ContainsNoCase(const std::string& text, const std::string& part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (SameNoCaseAt(text, i, part)) return true;
  return false;
}

namespace {

// Truncates to TG_QUERY_BUFFER_SIZE - 1 bytes and always terminates, so the buffer must hold
// TG_QUERY_BUFFER_SIZE bytes.
void CopyOut(char* buffer, const std::string& text) {
  const size_t n = text.size() < TG_QUERY_BUFFER_SIZE - 1 ? text.size() : TG_QUERY_BUFFER_SIZE - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Each entry point forwards to current, so a host must be alive whenever the module calls a
// service.
void TG_CALL KeywordEntry(const char* service, const char* argument) {
  ReferenceHost::current->Keyword(service, argument);
}
intptr_t TG_CALL QueryEntry(int32_t code, char* buffer) { return ReferenceHost::current->Query(code, buffer); }
// The int32_t argument is not used.
void TG_CALL PrintEntry(const char* text, int32_t) { ReferenceHost::current->Print(text); }
void TG_CALL SendEntry(int32_t length, const void* frame) { ReferenceHost::current->Send(length, frame); }
void TG_CALL SendOutOfBandEntry(const char* address, int32_t port, int32_t length, const void* data) {
  ReferenceHost::current->SendOutOfBand(address, port, length, data);
}
int32_t TG_CALL ScreenInfoEntry(int32_t code, int32_t value) { return ReferenceHost::current->ScreenInfo(code, value); }
void TG_CALL ReadPixelsEntry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t value) {
  if (width <= 0 || height <= 0) return;
  // The module's buffer address arrives as the last int32_t and is widened back to a pointer. It
  // keeps the whole address only where pointers are 32 bits, which kAddressesFit gates.
  ReferenceHost::current->ReadPixels(x, y, width, height, reinterpret_cast<uint8_t*>(static_cast<intptr_t>(value)));
}
// Addresses go through host_screen_info as 32-bit values: only a 32-bit
// host can hand over its pixel routine and take back the module's buffer.
const bool kAddressesFit = sizeof(void*) == sizeof(int32_t);
void TG_CALL GameCommandEntry(const char* keyword, const char* line) {
  ReferenceHost::current->GameCommand(keyword, line);
}

}  // namespace

// Zeroing first leaves every field not set here at zero, including message_prefix and
// second_table. ReadPixelsEntry is not put in the record; ScreenInfo hands it out.
ReferenceHost::ReferenceHost() {
  memset(&record, 0, sizeof record);
  record.magic = TG_HOST_MAGIC;
  record.host_keyword = KeywordEntry;
  record.host_query = QueryEntry;
  record.host_print = PrintEntry;
  record.host_send = SendEntry;
  record.host_send_oob = SendOutOfBandEntry;
  record.host_screen_info = ScreenInfoEntry;
  // Present from the start, so TG_QUERY_CVAR finds cl_tallyguard before any keyword sets it.
  cvars["cl_tallyguard"] = "0";
  current = this;
}

ReferenceHost::~ReferenceHost() {
  if (current == this) current = nullptr;
}

void ReferenceHost::OfferGameCommand() {
  second_table_[0] = TG_SECOND_TABLE_MAGIC;
  TgGameCommand operation = GameCommandEntry;
  // memcpy writes the function pointer at a byte offset into the uint32_t array, whatever its
  // alignment and size.
  memcpy(reinterpret_cast<uint8_t*>(second_table_) + TG_SECOND_TABLE_GAME_COMMAND, &operation, sizeof operation);
  record.second_table = second_table_;
}

void ReferenceHost::ClearPrints() {
  prints.clear();
  print_prefixes.clear();
}

bool ReferenceHost::Printed(const std::string& text) const { return CountPrinted(text) > 0; }

int ReferenceHost::CountPrinted(const std::string& text) const {
  int n = 0;
  for (const std::string& line : prints) n += line == text ? 1 : 0;
  return n;
}

void ReferenceHost::Keyword(const char* service, const char* argument) {
  if (service == nullptr) return;
  if (argument == nullptr) argument = "";
  keywords.push_back({service, argument});
  // Every keyword is recorded; only this one service also changes a variable.
  if (strcmp(service, "set_cl_tallyguard") == 0) cvars["cl_tallyguard"] = argument;
}

void ReferenceHost::Print(const char* text) {
  // With keep_prints off, neither prints nor print_prefixes grow.
  if (!keep_prints) return;
  prints.push_back(text != nullptr ? text : "");
  print_prefixes.push_back(
      std::string(record.message_prefix, strnlen(record.message_prefix, sizeof record.message_prefix)));
}

void ReferenceHost::Send(int32_t length, const void* frame) {
  const uint8_t* bytes = static_cast<const uint8_t*>(frame);
  frames.emplace_back(bytes, bytes + length);
}

void ReferenceHost::SendOutOfBand(const char* address, int32_t port, int32_t length, const void* data) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Every payload is kept, but only the latest address and port.
  oob_frames.emplace_back(bytes, bytes + length);
  oob_address = address != nullptr ? address : "";
  oob_port = port;
}

void ReferenceHost::GameCommand(const char* keyword, const char* line) {
  game_commands.push_back({keyword != nullptr ? keyword : "", line != nullptr ? line : ""});
}

int32_t ReferenceHost::ScreenInfo(int32_t code, int32_t value) {
  switch (code) {
    case TG_SCREEN_WIDTH:
      return screen_width;
    case TG_SCREEN_HEIGHT:
      return screen_height;
    case TG_SCREEN_HAS_PIXELS:
      return offer_pixels && kAddressesFit ? 1 : 0;
    case TG_SCREEN_BUFFER:
      // Echoes the value, so the module gets back the same 32-bit number it will pass to
      // ReadPixelsEntry.
      return value;  // the buffer's address comes back to ReadPixelsEntry
    case TG_SCREEN_READ_PIXELS: {
      if (!offer_pixels || !kAddressesFit) return 0;
      TgHostReadPixels routine = ReadPixelsEntry;
      // The routine's address is cut to 32 bits, which keeps it whole only where kAddressesFit
      // holds.
      return static_cast<int32_t>(reinterpret_cast<intptr_t>(routine));
    }
    default:
      return 0;
  }
}

void ReferenceHost::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out) {
  // Red tells the column, green the row, blue their sum; bottom row first.
  for (int32_t row = 0; row < height; ++row) {
    // For x=10, y=20, width=2, height=3, the first row written is screen_y=22, giving (10,22,32)
    // then (11,22,33), and the last is row 20. Values wrap, so column 300 gives red 44.
    const int32_t screen_y = y + height - 1 - row;
    for (int32_t column = 0; column < width; ++column, out += 3) {
      out[0] = static_cast<uint8_t>(x + column);
      out[1] = static_cast<uint8_t>(screen_y);
      out[2] = static_cast<uint8_t>(x + column + screen_y);
    }
  }
}

intptr_t ReferenceHost::Query(int32_t code, char* buffer) {
  // A null buffer returns 1 and is not counted.
  if (buffer == nullptr) return 1;
  ++query_counts[code];
  // The input is read up to TG_QUERY_BUFFER_SIZE - 1 bytes, so an unterminated buffer is still
  // bounded.
  const std::string in(buffer, strnlen(buffer, TG_QUERY_BUFFER_SIZE - 1));
  switch (code) {
    case TG_QUERY_CVAR: {
      auto it = cvars.find(in);
      if (it == cvars.end()) {
        buffer[0] = '\0';
        // An unknown name returns 1, while TG_QUERY_NAMED_TEXT returns 0 with empty text; only
        // this query tells missing from empty.
        return 1;
      }
      CopyOut(buffer, it->second);
      return 0;
    }
    case TG_QUERY_NAMED_TEXT: {
      // The game's texts by name ("name", "mapname"): its console variables.
      auto it = cvars.find(in);
      CopyOut(buffer, it != cvars.end() ? it->second : std::string());
      return 0;
    }
    case TG_QUERY_SERVER_ADDRESS:
      CopyOut(buffer, server_address);
      return 0;
    case TG_QUERY_REPORT:
      CopyOut(buffer, report_text);
      return report_result;
    case TG_QUERY_BIND_FIND: {
      // Input is "START TEXT", and the first binding in list order with key >= START wins, not the
      // lowest key. With the harness bindings, "100 +" gives "119", although 115 also qualifies.
      const int start = atoi(in.c_str());
      const size_t space = in.find(' ');
      const std::string text = space == std::string::npos ? "" : in.substr(space + 1);
      for (const Binding& binding : bindings) {
        if (binding.key >= start && ContainsNoCase(binding.command, text)) {
          CopyOut(buffer, std::to_string(binding.key));
          return 0;
        }
      }
      // On failure the buffer keeps the request.
      return 1;
    }
    case TG_QUERY_BIND_TEXT:
    case TG_QUERY_KEY_NAME:
      for (const Binding& binding : bindings) {
        // A key not in the list returns 1 and leaves the buffer unchanged.
        if (binding.key == atoi(in.c_str())) {
          CopyOut(buffer, code == TG_QUERY_BIND_TEXT ? binding.command : binding.name);
          return 0;
        }
      }
      return 1;
    case TG_QUERY_CVAR_SEARCH: {
      auto it = cvars.begin();
      // Resumes at search_position_, clamped to the map's size, so a map that shrank ends the
      // search instead of stepping past its end.
      std::advance(it, static_cast<long>(search_position_ < cvars.size() ? search_position_ : cvars.size()));
      for (; it != cvars.end(); ++it) {
        // Counts every entry passed, matched or not, so the next call starts just after the last
        // match.
        ++search_position_;
        if (ContainsNoCase(it->first, in)) {
          CopyOut(buffer, it->first);
          return 0;
        }
      }
      search_position_ = 0;
      buffer[0] = '\0';
      return 1;
    }
    case TG_QUERY_USER_CVAR:
      if (user_position_ < user_cvars.size()) {
        const auto& entry = user_cvars[user_position_++];
        CopyOut(buffer, std::to_string(entry.second));
        // The flags go into the buffer as decimal text, and the name comes back as a pointer into
        // user_cvars. That pointer stays good only until the list changes, as Publish clears it.
        return reinterpret_cast<intptr_t>(entry.first.c_str());
      }
      user_position_ = 0;
      // At the end the result is 0 and the buffer is untouched.
      return 0;
    case TG_QUERY_CHANGED_CVAR:
      if (changed_position_ < changed_cvars.size()) {
        const auto& entry = changed_cvars[changed_position_++];
        CopyOut(buffer, entry.second);
        return reinterpret_cast<intptr_t>(entry.first.c_str());
      }
      changed_position_ = 0;
      return 0;
    case TG_QUERY_RESOURCE: {
      // The checks ask for the game's folders by name, the resource lookup
      // for entry lines by number.
      const std::string folder_word = TG_GAME_FOLDER_WORD;
      // "<folder word>N" asks for folder N; a number past the list leaves the request in the
      // buffer, and the result is 0 either way.
      if (in.compare(0, folder_word.size(), folder_word) == 0) {
        const size_t n = static_cast<size_t>(atoi(in.c_str() + folder_word.size()));
        if (n < game_folders.size()) CopyOut(buffer, game_folders[n]);
        return 0;
      }
      // Non-numeric input reads as 0, so it returns the first entry line.
      const size_t entry = static_cast<size_t>(atoi(in.c_str()));
      if (entry < resources.size()) CopyOut(buffer, resources[entry]);
      return 0;  // past the end the buffer keeps the number: the list is over
    }
    default:
      // Unknown codes get empty text and 0.
      buffer[0] = '\0';
      return 0;
  }
}
