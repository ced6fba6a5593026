/*
 * Runs the server that follows each player's client module. Control lines ("connect", "join",
 * "leave") create, re-key and remove Player entries keyed by "ip:port", and every other datagram
 * is decoded by the player's ClientPeer into a payload. Payload offers that payload to the update
 * streamer, then the ScreenshotReceiver, then the CheckJudge, prints a line, stores verdicts, and,
 * when the policy acts, turns them into warn, kick or ban outcomes. Tick drives the timed side:
 * probes, stalled screenshots, and ApplyPolicy's check rounds, shots and quiet detection. Console
 * lines pass through Verb, PlayerVerb and ScenarioVerb. Removed players wait in gone_ until the
 * next Tick, so references held during one payload stay valid.
 */
#include "server.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "common/server_control.h"
#include "replies.h"

namespace {

// The shortest spacing between two "who" asks sent to the same unknown address.
constexpr uint32_t kWhoSpacingMs = 1000;
// The most bans told to a shim at a join.
constexpr size_t kMostBansTold = 200;

// Wall-clock seconds, used for store timestamps and ban expiry. The uint32_t now passed around
// elsewhere is a separate millisecond tick.
int64_t WallClock() { return static_cast<int64_t>(time(nullptr)); }

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Digits only and at most most_digits of them, so a later std::stoi cannot overflow. With 6
// digits, "525600" passes and "1234567" does not.
bool WholeNumber(const std::string& word, int most_digits) {
  return !word.empty() && static_cast<int>(word.size()) <= most_digits &&
         word.find_first_not_of("0123456789") == std::string::npos;
}

// The first word and the rest of a line.
void Split(const std::string& line, std::string* first, std::string* rest) {
  // Example: "  ban 3  x" gives first "ban" and rest "3  x". Spaces inside the rest are kept.
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) {
    first->clear();
    rest->clear();
    return;
  }
  const size_t space = line.find(' ', start);
  *first = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
  const size_t next = space == std::string::npos ? std::string::npos : line.find_first_not_of(' ', space);
  *rest = next == std::string::npos ? "" : line.substr(next);
}

// A name as a line shows it: printable, no brackets (the tag's own).
std::string ShownName(const std::string& name) {
  // Brackets are swapped for parentheses so that a name cannot imitate the "[slot name guid]" tag.
  // An empty result is shown as "?".
  std::string shown = server_control::Plain(name, server_control::kMostNameChars);
  for (char& c : shown) c = c == '[' ? '(' : c == ']' ? ')' : c;
  return shown.empty() ? "?" : shown;
}

std::string Seconds(uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

// The text is parsed into a copy that is written back only on success, so a failed parse leaves
// *hello untouched. The GUID is optional and keeps its earlier value when absent.
bool ParseHello(const std::string& text, HelloValues* hello) {
  std::istringstream in(text);
  HelloValues values = *hello;
  if (!(in >> values.server_version >> values.client_version >> values.agent_version >> values.a >> values.b >>
        values.c >> values.d))
    return false;
  std::string guid;
  if (in >> guid) values.guid = guid;
  *hello = values;
  return true;
}

std::string ServerLine(const std::string& text) {
  // If localtime fails, the placeholder clock is printed.
  char clock[16] = "--:--:--";
  const time_t now = time(nullptr);
  if (const tm* local = localtime(&now)) strftime(clock, sizeof clock, "%H:%M:%S", local);
  return std::string("[server] ") + clock + " " + text;
}

std::string Player::ShortGuid() const { return guid.empty() ? "no-guid" : ShownName(guid.substr(0, 8)); }

// Example: "[3 Bob 1a2b3c4d]"; with no GUID, the last part reads "no-guid".
std::string Player::Tag() const { return "[" + std::to_string(slot) + " " + ShownName(name) + " " + ShortGuid() + "]"; }

Server::Server(Setup setup, Catalogue& known_good, Catalogue& cheats, Store& store)
    : setup_(std::move(setup)), known_good_(known_good), cheats_(cheats), store_(store),
      random_(std::random_device{}()) {
  // Shot numbers continue above the highest the store holds, so a name "tgNNNNNN.png" from an
  // earlier run is not reused.
  const uint32_t most = store_.MostShotNumber();
  if (most > shot_number_) shot_number_ = most;
}

void Server::Say(const Player* player, const std::string& text) {
  const std::string line = player != nullptr ? player->Tag() + " " + text : text;
  printf("%s\n", ServerLine(line).c_str());
  if (on_line) on_line(text);
  // The store's fault is collected after every line, so a store failure is printed next to the
  // line that followed it, and play goes on.
  const std::string fault = store_.TakeFault();
  if (!fault.empty()) printf("%s\n", ServerLine("STORE FAULT: " + fault + " (the game goes on)").c_str());
}

void Server::Usage(const std::string& text) { Say(nullptr, "usage: " + text); }

Player* Server::Find(const std::string& ip, uint16_t port) {
  // The key must have the same "ip:port" form that Add and the join move use.
  const auto found = players_.find(ip + ":" + std::to_string(port));
  return found == players_.end() ? nullptr : found->second.get();
}

Player* Server::BySlot(int slot) {
  for (auto& entry : players_)
    if (entry.second->slot == slot) return entry.second.get();
  return nullptr;
}

Player* Server::Focus() { return focus_; }

Player* Server::Add(const std::string& ip, uint16_t port, uint32_t now) {
  // At kMostPlayers, Add returns null; every caller reports or stops on that.
  if (players_.size() >= kMostPlayers) return nullptr;
  auto player = std::make_unique<Player>();
  player->link = std::make_unique<ClientPeer>(setup_.socket, ip, port);
  player->judge = std::make_unique<CheckJudge>(known_good_, cheats_, setup_.policy.judge);
  player->shots = std::make_unique<ScreenshotReceiver>(setup_.policy.shots);
  player->address = ip;
  player->joined_at = now;
  player->last_heard = now;
  // A player of no shim takes the lowest slot free.
  int slot = 0;
  while (BySlot(slot) != nullptr) ++slot;
  player->slot = slot;
  Player* added = player.get();
  players_[ip + ":" + std::to_string(port)] = std::move(player);
  return added;
}

void Server::Remove(Player* player, const std::string& why) {
  // Once: a player kicked while its answer is being judged may be told to
  // go again by the next verdict of the same answer.
  auto it = players_.begin();
  while (it != players_.end() && it->second.get() != player) ++it;
  if (it == players_.end()) return;
  Say(player, "leaves: " + why);
  // Open screenshot requests are ended and counted first, so the totals added below include them.
  for (const std::string& given_up : player->shots->GiveUpAll()) Say(player, given_up);
  store_.EndSession(player->session, why, WallClock());
  if (focus_ == player) focus_ = nullptr;
  frames_ok_gone_ += player->link->frames_ok;
  frames_bad_gone_ += player->link->frames_bad;
  shots_completed += player->shots->completed;
  shots_bad += player->shots->bad;
  shots_given_up += player->shots->given_up;
  // The player is parked in gone_ rather than destroyed, because callers up the stack (Payload's
  // verdict loop, Outcome) may still hold a reference until Tick clears gone_.
  gone_.push_back(std::move(it->second));
  players_.erase(it);
}

void Server::Record(Player& player) {
  // Without an open store nothing is recorded, and session stays 0.
  if (!store_.IsOpen()) return;
  Store::Session session;
  session.id = player.session;
  session.guid = player.guid;
  session.name = player.name;
  session.slot = player.slot;
  session.address = player.address;
  session.link = player.link->Ip() + ":" + std::to_string(player.link->Port());
  session.module = player.module;
  // The hello is stored as the same space-separated text ParseHello reads, so PickUp can restore
  // the link's key after a restart.
  if (player.link->HelloGiven()) {
    const HelloValues& hello = player.link->HelloSent();
    std::ostringstream text;
    text << hello.server_version << ' ' << hello.client_version << ' ' << hello.agent_version << ' ' << hello.a << ' '
         << hello.b << ' ' << hello.c << ' ' << hello.d << ' ' << hello.guid;
    session.hello = text.str();
  }
  // The first record starts a session and keeps its id; later records update that same session.
  if (player.session == 0) {
    player.session = store_.StartSession(session, WallClock());
  } else {
    store_.UpdateSession(session, WallClock());
  }
}

void Server::PickUp(uint32_t now) {
  for (const Store::Session& session : store_.OpenSessions()) {
    // The port is read after the last colon, so an address that contains colons keeps them in ip.
    const size_t colon = session.link.rfind(':');
    if (colon == std::string::npos) continue;
    const std::string ip = session.link.substr(0, colon);
    const long port = strtol(session.link.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535 || Find(ip, static_cast<uint16_t>(port)) != nullptr) continue;
    Player* player = Add(ip, static_cast<uint16_t>(port), now);
    // Add fails only when the player limit is reached; the remaining sessions are then left alone.
    if (player == nullptr) break;
    player->session = session.id;
    player->slot = session.slot;
    player->name = session.name;
    player->guid = session.guid;
    player->address = session.address;
    player->module = session.module;
    HelloValues hello;
    // With a restored hello, the player counts as already greeted with its first round done. No
    // new hello goes out, and the next checks and shot wait a jittered period instead of starting
    // at once.
    if (!session.hello.empty() && ParseHello(session.hello, &hello)) {
      player->link->Hello(hello);  // the key the module holds
      player->hello_sent = true;
      player->first_round_done = true;
      player->next_checks_at = now + Jittered(setup_.policy.every_seconds);
      player->next_shot_at = now + Jittered(setup_.policy.shot_seconds);
    }
    player->by_shim = true;
    // Whoever is there says who it is again (a shim, a game client).
    player->link->SendRaw(server_control::Make("who"));
    Say(player, "taken up again from the store (session " + std::to_string(session.id) + ")");
  }
}

void Server::Take(const uint8_t* data, int length, const char* ip, uint16_t port, uint32_t now) {
  Player* player = Find(ip, port);
  std::string line;
  // Control messages are recognized first, whether or not the address belongs to a known player.
  if (server_control::Read(data, static_cast<size_t>(length), &line)) {
    Control(player, line, ip, port, now);
    return;
  }
  if (player == nullptr) {
    // A link this server does not know (it restarted, say): whoever is
    // there is asked to say who it is, once a second at most.
    const std::string key = std::string(ip) + ":" + std::to_string(port);
    auto found = who_asked_.find(key);
    // This is an unsigned difference, so a wrap of the tick still gives the right age.
    if (found != who_asked_.end() && now - found->second < kWhoSpacingMs) return;
    // The map is cleared whole at 4 × kMostPlayers entries to keep it bounded; an address may then
    // be asked again sooner than the spacing.
    if (who_asked_.size() >= 4 * kMostPlayers) who_asked_.clear();
    who_asked_[key] = now;
    const std::string who = server_control::Make("who");
    PlatformUdpSend(setup_.socket, ip, port, who.data(), static_cast<int>(who.size()));
    return;
  }
  Frame(*player, data, length, now);
}

void Server::Control(Player* player, const std::string& line, const char* ip, uint16_t port, uint32_t now) {
  std::string verb, rest;
  Split(line, &verb, &rest);
  if (verb == "connect") {
    if (player == nullptr) {
      player = Add(ip, port, now);
      if (player == nullptr) {
        Say(nullptr, std::string("refused a player at ") + ip + ": " + std::to_string(kMostPlayers) +
                         " players are followed already");
        return;
      }
      Say(player, std::string("game client connected from ") + ip + ":" + std::to_string(port));
      Record(*player);
    }
    // The link that last said "connect" becomes the player that scenario verbs are sent to.
    focus_ = player;
    player->link->SendRaw(server_control::Make("connected"));  // the hello is heard
    // The module was already known, so this is a reconnection rather than a first arrival.
    if (player->module) {
      // Said again: the game's connection started over (a map change): what
      // was asked may have been lost with it.
      const std::vector<Bytes> unanswered = player->judge->Unanswered();
      // Questions are resent only once the link's ident is known, and asked_at restarts the quiet
      // clock for them.
      if (!unanswered.empty() && player->link->IdentKnown()) {
        Say(player, "link found again: " + std::to_string(unanswered.size()) + " check" +
                        (unanswered.size() == 1 ? "" : "s") + " asked again");
        for (const Bytes& again : unanswered) player->link->Send(again);
        player->asked_at = now;
      }
      return;
    }
    player->module = true;
    player->last_heard = now;
    if (player->by_shim) Say(player, "the module is here");
    Record(*player);
    return;
  }
  if (verb == "join") {
    const std::vector<std::string> words = Words(rest);
    // The slot must have at most 3 digits and be below 256.
    if (words.size() < 3 || !WholeNumber(words[0], 3) || std::stoi(words[0]) >= 256) {
      Say(nullptr, "a join that names no slot, address and GUID is ignored: " + server_control::Plain(line, 100));
      return;
    }
    const int slot = std::stoi(words[0]);
    // Any ":port" part is dropped from the address.
    const std::string address = server_control::Plain(words[1].substr(0, words[1].find(':')), 45);
    const std::string guid = words[2] == "-" ? "" : server_control::Plain(words[2], 32);
    std::string name = rest;
    // Three Splits drop the slot, address and GUID, leaving the rest of the line, inner spaces
    // included, as the name.
    for (int i = 0; i < 3; ++i) Split(name, &verb, &name);
    name = ShownName(name);
    Player* same_slot = BySlot(slot);
    // A move needs all of these: an unknown link, a shim player already in that slot, the same
    // address, and either the same GUID or no GUID given.
    if (player == nullptr && same_slot != nullptr && same_slot->by_shim &&
        (same_slot->guid == guid || guid.empty()) && same_slot->address == address) {
      // The game changed its map: the same player from a new socket.
      auto node = players_.extract(same_slot->link->Ip() + ":" + std::to_string(same_slot->link->Port()));
      node.key() = std::string(ip) + ":" + std::to_string(port);
      players_.insert(std::move(node));
      same_slot->link->MoveTo(ip, port);
      player = same_slot;
      Say(player, std::string("link moved to ") + ip + ":" + std::to_string(port));
    } else if (same_slot != nullptr && same_slot != player) {
      Remove(same_slot, "slot " + std::to_string(slot) + " taken by another player");
    }
    const bool known = player != nullptr;
    if (player == nullptr) player = Add(ip, port, now);
    if (player == nullptr) {
      Say(nullptr, "refused a join: " + std::to_string(kMostPlayers) + " players are followed already");
      return;
    }
    // The join is announced only for a new player or a changed name or GUID, so repeated joins
    // stay quiet.
    const bool changed = !known || player->name != name || player->guid != guid;
    player->slot = slot;
    player->by_shim = true;
    player->name = name;
    player->address = address;
    // An empty GUID never erases one already known.
    if (!guid.empty()) player->guid = guid;
    if (changed) Say(player, "joins from " + address + (guid.empty() ? ", no GUID" : ""));
    player->link->SendRaw(server_control::Make("joined " + std::to_string(slot)));
    Record(*player);
    // The bans are told to the shim first, then enforced against this player's GUID.
    SendBans(*player);
    EnforceBan(*player);
    return;
  }
  if (verb == "leave") {
    if (player != nullptr) Remove(player, "left the game");
    return;
  }
  // Anything else is no control message of ours; it is dropped.
}

void Server::Frame(Player& player, const uint8_t* data, int length, uint32_t now) {
  Bytes payload;
  if (!player.link->Take(data, length, &payload)) {
    Say(&player, "BAD frame of " + std::to_string(length) + " bytes from the client");
    return;
  }
  player.last_heard = now;
  if (!player.module) {
    // A module that speaks without a "connect" (it was said while this
    // server was away).
    player.module = true;
    Record(player);
  }
  Payload(player, payload, now);
}

void Server::Payload(Player& player, const Bytes& payload, uint32_t now) {
  // A 'D','w' payload from the focused player sets link_acknowledged; the same payload from any
  // other player does not.
  if (payload.size() >= 2 && payload[0] == 'D' && payload[1] == 'w' && &player == focus_) link_acknowledged = true;
  if (!payload.empty() && payload[0] == 'J') {
    // A GUID from the module is used only when the join gave none. "?" is what this server itself
    // sends when it knows no GUID.
    if (player.guid.empty() && !player.link->ModuleGuid().empty() && player.link->ModuleGuid() != "?") {
      player.guid = server_control::Plain(player.link->ModuleGuid(), 32);
      Record(player);
      // A banned player has just been kicked, so the payload goes no further.
      if (EnforceBan(player)) return;
    }
    // The module announces itself whenever a frame reaches it with another
    // ident (the server's probes, a frame of the link before): said once.
    const bool told = player.ident_told == player.link->Ident() && player.ident_told_known;
    player.ident_told = player.link->Ident();
    player.ident_told_known = true;
    // A repeated announcement stops here unless the policy acts and no hello has gone out yet.
    if (told && (!setup_.policy_acts || player.hello_sent)) return;
    if (setup_.policy_acts && !player.hello_sent) {
      HelloValues hello = setup_.hello;
      // The four parameters are random and masked to non-negative 31-bit values. Shot later uses c
      // as the value that passes.
      hello.a = static_cast<int32_t>(random_() & 0x7FFFFFFF);
      hello.b = static_cast<int32_t>(random_() & 0x7FFFFFFF);
      hello.c = static_cast<int32_t>(random_() & 0x7FFFFFFF);
      hello.d = static_cast<int32_t>(random_() & 0x7FFFFFFF);
      hello.guid = player.guid.empty() ? "?" : player.guid;
      player.link->Send(player.link->Hello(hello));
      player.hello_sent = true;
      Record(player);
      Say(&player, "-> hello: the link is started");
      // The cvar rules, then the count line that closes the list.
      std::string rules;
      // Example: rules "a" and "b" give "1 a\n1 b\n2", which is then sent with 'K' in front and a
      // zero byte after.
      for (const std::string& rule : setup_.policy.cvar_rules) rules += "1 " + rule + "\n";
      rules += std::to_string(setup_.policy.cvar_rules.size());
      Bytes text(rules.begin(), rules.end());
      text.insert(text.begin(), 'K');
      text.push_back(0);
      player.link->Send(text);
    }
  }
  if (payload.size() >= 2 && payload[0] == 'B' && payload[1] == 'D') {
    // tg_Plist: the players' slots and names, as every player sees them in
    // the game anyway.
    std::map<int, std::string> names;
    // Keying by slot sorts the list by slot; if two players share a slot, the later one
    // overwrites.
    for (const auto& entry : players_) names[entry.second->slot] = ShownName(entry.second->name);
    std::string list = "Players:";
    for (const auto& entry : names) {
      const std::string item = " " + std::to_string(entry.first) + " " + entry.second;
      // The list stops at 1000 characters; an item that would not fit is dropped whole, not cut.
      if (list.size() + item.size() > 1000) break;
      list += item;
    }
    Bytes text(list.begin(), list.end());
    text.insert(text.begin(), 'A');
    text.push_back(0);
    player.link->Send(text);
  }
  // Each payload goes to one handler: an update reply skips the screenshot receiver, and either of
  // those skips the judge.
  const std::string update = updates_.Take(*player.link, payload);
  const std::string upload = update.empty() ? player.shots->Take(payload, now) : "";
  const int before = player.judge->Outstanding();
  const std::string verdict = update.empty() && upload.empty() ? player.judge->Judge(payload) : "";
  // Follow-up requests are sent even when no verdict came.
  for (const Bytes& again : player.judge->TakeFollowUps()) player.link->Send(again);
  // asked_at changes only when a verdict came or the outstanding count moved. It becomes now while
  // checks remain outstanding and 0 when none do.
  if (!verdict.empty() || player.judge->Outstanding() != before) player.asked_at = player.judge->Outstanding() > 0 ? now : 0;
  std::string line;
  if (!verdict.empty()) {
    line = verdict;
  } else if (!update.empty()) {
    line = update;
  } else if (!upload.empty()) {
    // Among screenshot lines, only announcements and completions are printed; per-piece progress
    // lines are not.
    if (payload[0] == 'G' || upload.find("complete") != std::string::npos) line = upload;
  } else {
    line = DescribeReply(payload);
  }
  if (!line.empty()) Say(&player, "<- " + line);
  for (const ScreenshotReceiver::Saved& saved : player.shots->TakeSaved())
    store_.AddScreenshot(player.session, player.guid, saved.file, saved.md5, WallClock());
  for (const CheckJudge::Verdict& judged : player.judge->TakeVerdicts()) {
    store_.AddVerdict(player.session, player.guid, judged, WallClock());
    // checks_off follows the text of the most recent verdict.
    player.checks_off = judged.line.find("checks are off") != std::string::npos;
    if (judged.result == "clean") ++checks_clean;
    if (judged.result == "violation") ++checks_violation;
    if (judged.result == "unknown") ++checks_unknown;
    // Counts and store records are kept even when the policy does not act.
    if (!setup_.policy_acts) continue;
    if (judged.result == "violation") Outcome(player, setup_.policy.on_violation, judged.line, "policy");
    if (judged.result == "unknown") Outcome(player, setup_.policy.on_unknown, judged.line, "policy");
    if (judged.result == "not checked")
      Outcome(player, player.checks_off ? setup_.policy.on_checks_off : setup_.policy.on_not_checked, judged.line,
              "policy");
  }
}

uint32_t Server::Jittered(int seconds) {
  const uint32_t base = static_cast<uint32_t>(seconds) * 1000u;
  // Example: 60 s with 10 percent gives base 60000 and spread 6000, so the result is uniform from
  // 54000 to 66000. A jitter of 0 percent returns the base unchanged.
  const uint32_t spread = base / 100 * static_cast<uint32_t>(setup_.policy.jitter_percent);
  if (spread == 0) return base;
  return base - spread + static_cast<uint32_t>(random_() % (2 * spread + 1));
}

bool Server::Check(Player& player, const std::string& words, uint32_t now) {
  std::string error;
  // An empty payload means the judge rejected the words; its error is printed instead.
  const Bytes payload = player.judge->Request(words, &error);
  if (payload.empty()) {
    Say(&player, error);
    return false;
  }
  Say(&player, "-> check " + words);
  // asked_at is set only if unset, so the quiet clock measures from the oldest unanswered
  // question.
  if (player.asked_at == 0 && player.judge->Outstanding() > 0) player.asked_at = now;
  // A "halt" check marks the player, so a later silence is reported as halted.
  if (words.compare(0, 4, "halt") == 0) player.halted = true;
  player.link->Send(payload);
  return true;
}

void Server::Round(Player& player, uint32_t now) {
  const Policy& policy = setup_.policy;
  const bool first = !player.first_round_done;
  player.first_round_done = true;
  ++player.rounds;
  for (const std::string& check : policy.checks) Check(player, check, now);
  for (const std::string& file : policy.files) {
    // A large file is read whole at connect; later, a range the server
    // picks at random, so that a player cannot know which bytes count.
    uint64_t size = 0;
    // The size used is that of the largest known-good copy of the file.
    for (const Catalogue::Entry* copy : known_good_.Files(file)) size = size > copy->size ? size : copy->size;
    const uint64_t range = static_cast<uint64_t>(policy.range_mb) << 20;
    // The file is read whole on the first round, when it is at most range_above_mb, or when it is
    // no larger than the range. Otherwise a random range is read.
    if (first || size <= (static_cast<uint64_t>(policy.range_above_mb) << 20) || size <= range) {
      Check(player, "file " + file, now);
    } else {
      // Two draws are combined so the offset can exceed 32 bits. Taking it modulo size − range + 1
      // keeps the range inside the file; for 100 MiB with a 4 MiB range, the offset lies between 0
      // and 96 MiB.
      const uint64_t offset = (static_cast<uint64_t>(random_()) << 20 ^ random_()) % (size - range + 1);
      Check(player, "file " + file + " " + std::to_string(offset) + " " + std::to_string(range), now);
    }
  }
  std::string names;
  for (const auto& kind : {std::make_pair("program", &policy.scan_programs), std::make_pair("window", &policy.scan_windows)}) {
    if (kind.second->empty()) continue;
    std::string records = std::string("records ") + kind.first;
    for (const std::string& name : *kind.second) records += " \"" + name + "\"";
    std::string error;
    const Bytes payload = player.judge->Request(records, &error);
    // The records request is sent without a line of its own; if it is refused, the scan is still
    // asked.
    if (!payload.empty()) player.link->Send(payload);
    Check(player, std::string("scan ") + kind.first, now);
  }
  // An every_seconds of 0 leaves next_checks_at at 0, so no further rounds follow.
  player.next_checks_at = policy.every_seconds > 0 ? now + Jittered(policy.every_seconds) : 0;
}

void Server::Shot(Player& player, const std::string& size, uint32_t now) {
  // The check value that passes: the key parameter C itself.
  const int32_t c = player.link->HelloGiven() ? player.link->HelloSent().c : setup_.hello.c;
  std::string text = "0 " + std::to_string(c) + " " + std::to_string(++shot_number_) + " " + size;
  Bytes payload(text.begin(), text.end());
  payload.insert(payload.begin(), 'I');
  payload.push_back(0);
  // The request is registered before the payload is sent, so the announcement that follows finds
  // it.
  player.shots->Requested(shot_number_, now);
  Say(&player, "-> shot " + size + " (tg" + std::to_string(shot_number_) + ")");
  player.link->Send(payload);
}

void Server::Warn(Player& player, const std::string& text, const std::string& by) {
  // The text is made plain and bounded before it reaches the shim, the log and the store.
  const std::string plain = server_control::Plain(text, server_control::kMostTextChars);
  player.link->SendRaw(server_control::Make("print " + plain));
  Say(&player, "warned (" + by + "): " + plain);
  store_.AddAction(player.session, player.guid, "warn", plain, by, WallClock());
}

void Server::Kick(Player& player, const std::string& reason, const std::string& by) {
  const std::string plain = server_control::Plain(reason, server_control::kMostTextChars);
  player.link->SendRaw(server_control::Make("kick " + plain));
  Say(&player, "KICKED (" + by + "): " + plain);
  store_.AddAction(player.session, player.guid, "kick", plain, by, WallClock());
  // A game client of no shim goes at once; a shim's player when the game
  // says it left.
  if (!player.by_shim) Remove(&player, "kicked");
}

void Server::Ban(Player& player, int minutes, const std::string& reason, const std::string& by) {
  const std::string plain = server_control::Plain(reason, server_control::kMostTextChars);
  if (player.guid.empty()) {
    Say(&player, "cannot be banned: no GUID is known; kicked instead");
    Kick(player, plain, by);
    return;
  }
  Store::Ban ban;
  ban.guid = player.guid;
  ban.name = player.name;
  ban.reason = plain;
  // until is in wall-clock seconds.
  ban.until = WallClock() + static_cast<int64_t>(minutes) * 60;
  store_.AddBan(ban, by, WallClock());
  store_.AddAction(player.session, player.guid, "ban " + std::to_string(minutes), plain, by, WallClock());
  for (auto& entry : players_)
    if (entry.second->by_shim) entry.second->link->SendRaw(server_control::Make("ban " + player.guid));
  Say(&player, "BANNED for " + std::to_string(minutes) + " minutes (" + by + "): " + plain);
  Kick(player, "banned for " + std::to_string(minutes) + " minutes: " + plain, by);
}

bool Server::EnforceBan(Player& player) {
  if (player.guid.empty()) return false;
  for (const Store::Ban& ban : store_.Bans(WallClock())) {
    if (ban.guid != player.guid) continue;
    // Minutes are rounded up, so 61 s left shows as 2.
    const int64_t left = (ban.until - WallClock() + 59) / 60;
    Kick(player, "banned for " + std::to_string(left) + " more minutes: " + ban.reason, "ban");
    return true;
  }
  return false;
}

void Server::SendBans(Player& player) {
  size_t told = 0;
  for (const Store::Ban& ban : store_.Bans(WallClock())) {
    // At most kMostBansTold bans are told. EnforceBan still checks every ban in the store.
    if (++told > kMostBansTold) break;
    player.link->SendRaw(server_control::Make("ban " + ban.guid));
  }
}

void Server::Outcome(Player& player, const Action& action, const std::string& what, const std::string& by) {
  // A player already sent away (a direct client kicked by an earlier
  // verdict of the same answer) is not acted against again.
  bool present = false;
  // A linear search over the players, because the key is not at hand.
  for (const auto& entry : players_) present = present || entry.second.get() == &player;
  if (!present) return;
  switch (action.kind) {
    case Action::kLog:
      return;
    case Action::kWarn:
      Warn(player, "Tallyguard: " + what, by);
      return;
    case Action::kKick:
      Kick(player, "Tallyguard: " + what, by);
      return;
    case Action::kBan:
      Ban(player, action.ban_minutes, "Tallyguard: " + what, by);
      return;
  }
}

void Server::ApplyPolicy(Player& player, uint32_t now) {
  const Policy& policy = setup_.policy;
  if (!player.module) {
    // The wait is measured from the join, and the notice is given only once.
    if (player.by_shim && !player.no_module_told && now - player.joined_at >= policy.module_wait_seconds * 1000u) {
      player.no_module_told = true;
      CheckJudge::Verdict verdict;
      verdict.check = "module";
      verdict.result = "no module";
      verdict.line = "no module: nothing from the module " + Seconds(now - player.joined_at) + " after joining";
      store_.AddVerdict(player.session, player.guid, verdict, WallClock());
      Say(&player, verdict.line + (policy.module_required ? "" : "; let in, the module is not required"));
      if (policy.module_required) Outcome(player, policy.on_no_module, "no module", "policy");
    }
    return;
  }
  const uint32_t quiet_ms = static_cast<uint32_t>(policy.quiet_seconds) * 1000u;
  // Waiting for the module: a question not answered, or its ident (it said
  // it is there and then nothing).
  const bool waiting = player.asked_at != 0 || !player.link->IdentKnown();
  // Quiet requires silence from the link for quiet_ms and, if a question is out, that long since
  // it was asked.
  if (waiting && now - player.last_heard >= quiet_ms && (player.asked_at == 0 || now - player.asked_at >= quiet_ms)) {
    // A link silent this long is no one's any more: the player is
    // forgotten (a shim that is still there says join again).
    if (player.quiet_told && now - player.last_heard >= 3 * quiet_ms) {
      Remove(&player, "gone: nothing from the link for " + Seconds(now - player.last_heard));
      return;
    }
    if (player.quiet_told) return;
    player.quiet_told = true;
    const std::string why = player.halted        ? "halted (this server told it to halt)"
                            : player.checks_off ? "switched off (its checks are off)"
                                                : "gone (no answer at all)";
    const std::string line = "quiet: no answer for " + Seconds(now - player.last_heard) + ", the module is " + why;
    CheckJudge::Verdict verdict;
    verdict.check = "module";
    verdict.result = "quiet";
    verdict.line = line;
    store_.AddVerdict(player.session, player.guid, verdict, WallClock());
    Say(&player, line);
    Outcome(player, policy.on_quiet, line, "policy");
    return;
  }
  // quiet_told is reset once the player is no longer waiting or was heard recently, so a new
  // silence is told again.
  if (!waiting || now - player.last_heard < quiet_ms) player.quiet_told = false;
  // No rounds or shots run before the hello is sent and the ident is known.
  if (!player.hello_sent || !player.link->IdentKnown()) return;
  if (!player.first_round_done) {
    Round(player, now);
    if (policy.shot_seconds > 0) player.next_shot_at = now + Jittered(policy.shot_seconds);
    return;
  }
  // The signed difference treats a deadline as reached even across a wrap of the tick.
  if (player.next_checks_at != 0 && static_cast<int32_t>(now - player.next_checks_at) >= 0) Round(player, now);
  if (policy.shot_seconds > 0 && player.next_shot_at != 0 && static_cast<int32_t>(now - player.next_shot_at) >= 0) {
    Shot(player, policy.shot_size, now);
    player.next_shot_at = now + Jittered(policy.shot_seconds);
  }
}

void Server::Tick(uint32_t now) {
  // Players removed since the previous Tick are freed now, when no reference to them is held.
  gone_.clear();
  // By key: a player removed meanwhile (kicked, gone) is passed over.
  std::vector<std::string> links;
  // Keys are copied first because ApplyPolicy may remove players while the loop runs.
  for (auto& entry : players_) links.push_back(entry.first);
  for (const std::string& link : links) {
    const auto found = players_.find(link);
    if (found == players_.end()) continue;
    Player* player = found->second.get();
    if (player->module) player->link->ProbeWhileUnknown(now);
    for (const std::string& given_up :
         player->shots->GiveUpStalled(now, static_cast<uint32_t>(setup_.stall_ms)))
      Say(player, given_up);
    if (setup_.policy_acts) ApplyPolicy(*player, now);
  }
}

void Server::Finish() {
  for (auto& entry : players_) {
    for (const std::string& given_up : entry.second->shots->GiveUpAll()) Say(entry.second.get(), given_up);
    shots_completed += entry.second->shots->completed;
    shots_bad += entry.second->shots->bad;
    shots_given_up += entry.second->shots->given_up;
    // Counters are zeroed after being added, so a later Remove does not count them twice.
    entry.second->shots->completed = entry.second->shots->bad = entry.second->shots->given_up = 0;
  }
}

int Server::OutstandingChecks() const {
  int count = 0;
  for (const auto& entry : players_) count += entry.second->judge->Outstanding();
  return count;
}

int Server::OutstandingShots() const {
  int count = 0;
  for (const auto& entry : players_) count += entry.second->shots->Outstanding();
  return count;
}

int Server::frames_ok() const {
  // The total includes players already removed.
  int count = frames_ok_gone_;
  for (const auto& entry : players_) count += entry.second->link->frames_ok;
  return count;
}

int Server::frames_bad() const {
  int count = frames_bad_gone_;
  for (const auto& entry : players_) count += entry.second->link->frames_bad;
  return count;
}

std::string Server::Describe(const Player& player) const {
  const uint32_t now = PlatformTick();
  std::string state;
  if (!player.module) {
    state = player.no_module_told ? "no module" : "no module yet";
  } else if (player.quiet_told) {
    state = "quiet for " + Seconds(now - player.last_heard);
  } else if (player.checks_off) {
    state = "checks off";
  } else {
    state = "answering (last " + Seconds(now - player.last_heard) + " ago)";
  }
  return player.Tag() + " " + player.address + ", " + state + ", " + std::to_string(player.judge->Outstanding()) +
         " check" + (player.judge->Outstanding() == 1 ? "" : "s") + " waiting, " +
         std::to_string(player.shots->completed) + " screenshot" + (player.shots->completed == 1 ? "" : "s");
}

bool Server::Verb(const std::string& line, uint32_t now) {
  std::string verb, rest;
  Split(line, &verb, &rest);
  if (verb.empty()) return true;
  // "quit" is the only verb that returns false.
  if (verb == "quit") return false;
  // A verb that PlayerVerb does not claim falls through to the verbs below.
  if (PlayerVerb(verb, rest, now)) return true;
  if (verb == "catalogue") {
    std::string error;
    const int added = known_good_.AddFolder(rest, &error);
    // A negative count from AddFolder means it failed, and error says why.
    if (added < 0) {
      Say(nullptr, error);
    } else {
      Say(nullptr, "catalogue: " + std::to_string(added) + " file" + (added == 1 ? "" : "s") + " added from " + rest +
                       ", " + std::to_string(known_good_.Count()) + " in all");
    }
    return true;
  }
  // The scenario's verbs, to the player the scenario speaks to.
  if (focus_ == nullptr) {
    Say(nullptr, "no player to send it to: " + server_control::Plain(line, 200));
    return true;
  }
  return ScenarioVerb(*focus_, verb, rest, line, now);
}

bool Server::PlayerVerb(const std::string& verb, const std::string& rest, uint32_t now) {
  std::vector<std::string> words = Words(rest);
  if (verb == "players") {
    if (players_.empty()) Say(nullptr, "no players");
    std::map<int, const Player*> by_slot;
    for (const auto& entry : players_) by_slot[entry.second->slot] = entry.second.get();
    for (const auto& entry : by_slot) Say(nullptr, Describe(*entry.second));
    return true;
  }
  if (verb == "unban") {
    // The comma expression prints the usage and returns true.
    if (words.size() != 1) return Usage("unban GUID"), true;
    Say(nullptr, store_.RemoveBan(words[0]) ? "unbanned " + ShownName(words[0]) : "no ban of " + ShownName(words[0]));
    for (auto& entry : players_)
      if (entry.second->by_shim) entry.second->link->SendRaw(server_control::Make("unban " + ShownName(words[0])));
    return true;
  }
  if (verb == "bans") {
    const std::vector<Store::Ban> bans = store_.Bans(WallClock());
    if (bans.empty()) Say(nullptr, "no bans");
    for (const Store::Ban& ban : bans)
      Say(nullptr, "ban " + ban.guid + " (" + ban.name + ") for " + std::to_string((ban.until - WallClock() + 59) / 60) +
                       " more minutes: " + ban.reason);
    return true;
  }
  if (verb == "reload") {
    std::string error;
    // On success each player's judge takes the new judge policy; on failure nothing is changed.
    if (!reload || !reload(&error)) {
      Say(nullptr, "reload refused, nothing changed: " + (reload ? error : "no configuration was given"));
      return true;
    }
    for (auto& entry : players_) entry.second->judge->SetPolicy(setup_.policy.judge);
    Say(nullptr, "reloaded: the configuration and " + std::to_string(known_good_.Count()) +
                     " clean files; every player stays");
    return true;
  }
  static const char* const kUsages[][2] = {
      {"player", "player N"},
      {"warn", "warn N TEXT"},
      {"kick", "kick N REASON"},
      {"ban", "ban N MINUTES REASON (MINUTES from 1 to 525600)"},
  };
  const char* usage = nullptr;
  for (const auto& entry : kUsages)
    if (verb == entry[0]) usage = entry[1];
  // "check N ..." and "shot N [W H X Y RATE]": a player's number first.
  const bool numbered = !words.empty() && WholeNumber(words[0], 3);
  // The four table verbs are always claimed. "check" is claimed only with a number first, and
  // "shot" only with a number first unless it has exactly five words, which is the scenario's
  // "shot W H X Y RATE". Everything else returns to Verb.
  if (usage == nullptr && !((verb == "check" || verb == "shot") && numbered && (verb == "check" || words.size() != 5)))
    return false;
  if (!numbered) return Usage(usage), true;
  Player* player = BySlot(std::stoi(words[0]));
  if (player == nullptr) {
    Say(nullptr, "no player in slot " + words[0]);
    return true;
  }
  // This is the text after the slot number, leading spaces removed: "3 cheating here" gives
  // "cheating here".
  std::string text = rest.substr(rest.find(words[0]) + words[0].size());
  text = text.substr(std::min(text.size(), text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                                            : text.find_first_not_of(' ')));
  if (verb == "player") {
    if (words.size() != 1) return Usage(usage), true;
    Say(nullptr, Describe(*player));
    return true;
  }
  if (verb == "warn" || verb == "kick") {
    if (text.empty()) return Usage(usage), true;
    if (verb == "warn") Warn(*player, text, "console");
    if (verb == "kick") Kick(*player, text, "console");
    return true;
  }
  if (verb == "ban") {
    // Minutes must run from 1 to 525600, at most six digits; with three or more words the reason
    // is never empty.
    if (words.size() < 3 || !WholeNumber(words[1], 6) || std::stoi(words[1]) < 1 || std::stoi(words[1]) > 525600)
      return Usage(usage), true;
    std::string minutes, reason;
    // Split drops the minutes word and keeps the reason with its inner spaces.
    Split(text, &minutes, &reason);
    Ban(*player, std::stoi(words[1]), reason, "console");
    return true;
  }
  if (verb == "check") {
    if (!player->module || !player->link->IdentKnown()) {
      Say(player, "not asked: the module has not spoken");
      return true;
    }
    if (text.empty()) return Usage("check N WHAT (file PATH, image NAME code, own, inventory, calls, ...)"), true;
    Check(*player, text, now);
    return true;
  }
  // shot N [W H X Y RATE]
  if (words.size() != 1 && words.size() != 6) return Usage("shot N [WIDTH HEIGHT X Y RATE]"), true;
  for (const std::string& word : words)
    if (!WholeNumber(word, 6)) return Usage("shot N [WIDTH HEIGHT X Y RATE]"), true;
  if (!player->module || !player->link->IdentKnown()) {
    Say(player, "not asked: the module has not spoken");
    return true;
  }
  // With six words, text holds the five numbers after N.
  Shot(*player, words.size() == 1 ? setup_.policy.shot_size : text, now);
  return true;
}

bool Server::ScenarioVerb(Player& player, const std::string& verb, const std::string& rest, const std::string& line,
                          uint32_t now) {
  ClientPeer& peer = *player.link;
  Bytes payload;
  auto text_payload = [](char kind, const std::string& text) {
    Bytes bytes = Unescape(text);
    bytes.insert(bytes.begin(), static_cast<uint8_t>(kind));
    bytes.push_back(0);
    return bytes;
  };
  if (verb == "check") {
    Check(player, rest, now);
    return true;
  }
  if (verb == "hello") {
    // hello edits setup_.hello itself, so later hellos and Shot's fallback use the new values.
    HelloValues& hello = setup_.hello;
    if (!rest.empty() && !ParseHello(rest, &hello)) {
      Say(nullptr, "bad hello: " + rest);
      return true;
    }
    payload = peer.Hello(hello);
    player.hello_sent = true;
    Record(player);
  } else if (verb == "rules") {
    payload = text_payload('K', rest);
  } else if (verb == "ask" && !rest.empty()) {
    // The first character is the kind letter, and the text resumes after the second character: "x
    // foo" gives "xfoo" after 'B'.
    payload = text_payload('B', rest.substr(0, 1) + (rest.size() > 2 ? rest.substr(2) : ""));
  } else if (verb == "say") {
    payload = text_payload('A', rest);
  } else if (verb == "relay" && !rest.empty()) {
    Bytes inner = Unescape(rest);
    inner.push_back(0);
    payload = peer.Relay(inner);
  } else if (verb == "shot") {
    const std::vector<std::string> words = Words(rest);
    int numbers = 0;
    for (const std::string& word : words) numbers += WholeNumber(word, 9);
    if (words.size() != 5 || numbers != 5) {
      Usage("shot WIDTH HEIGHT X Y RATE (five whole numbers), or shot N [WIDTH HEIGHT X Y RATE]");
      return true;
    }
    Shot(player, rest, now);
    return true;
  } else if (verb == "sendlist" && !rest.empty()) {
    payload = text_payload(0x01, rest);
  } else if (verb == "restart") {
    payload = text_payload('O', rest);
  } else if (verb == "raw") {
    // A raw payload is sent as unescaped, with no kind byte and no zero at the end.
    payload = Unescape(rest);
  } else if (verb == "update") {
    std::istringstream words(rest);
    std::string path, name;
    int drop = -1;
    // drop stays at −1 when the line gives no third word.
    words >> path >> name >> drop;
    Say(&player, "-> " + line);
    if (name.empty() || !updates_.Start(peer, path, name, drop)) Say(nullptr, "cannot stream " + path);
    return true;
  } else {
    Say(nullptr, "unknown action: " + server_control::Plain(line, 200));
    return true;
  }
  Say(&player, "-> " + line);
  peer.Send(payload);
  return true;
}
