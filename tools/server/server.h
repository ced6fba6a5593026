// tgserver's players: every player of the game server followed on its own
// (link, ident and GUID, name, slot, checks and screenshots, verdicts, the
// time of its last answer), the policy carried out for each, the
// operator's verbs, and the record kept in the store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue.h"
#include "checks.h"
#include "peer.h"
#include "policy.h"
#include "screenshots.h"
#include "store.h"
#include "updates.h"

// The hello's values from "VERSION CLIENT AGENT A B C D [GUID]"; false
// when a number is missing.
bool ParseHello(const std::string& text, HelloValues* hello);
// A line as tgserver prints it: "[server] HH:MM:SS text".
std::string ServerLine(const std::string& text);

struct Player {
  int slot = -1;
  std::string name = "?";
  std::string address;  // the player's own address, without its port
  std::string guid;     // the game's GUID of the player, else the one the module holds
  bool by_shim = false;    // a game server's shim announced the player (and carries out actions)
  bool module = false;     // the module has spoken
  bool hello_sent = false;
  std::unique_ptr<ClientPeer> link;
  std::unique_ptr<CheckJudge> judge;
  std::unique_ptr<ScreenshotReceiver> shots;
  uint32_t joined_at = 0;
  uint32_t last_heard = 0;   // the latest frame of the module
  uint32_t asked_at = 0;     // the first question not answered since (0: none)
  uint32_t next_checks_at = 0, next_shot_at = 0;
  bool first_round_done = false;
  bool halted = false;      // this server told the module to halt
  bool checks_off = false;  // the module's latest answer: its checks are off
  bool no_module_told = false, quiet_told = false;
  int rounds = 0;
  uint32_t ident_told = 0;  // the module's ident as last printed
  bool ident_told_known = false;
  int64_t session = 0;
  // The player's line tag: "[slot name guid]".
  std::string Tag() const;
  std::string ShortGuid() const;
};

class Server {
 public:
  struct Setup {
    PlatformSocket socket = kNoSocket;
    Policy policy;
    bool policy_acts = false;  // a configuration: the policy is carried out for every player
    HelloValues hello;         // the scenario's hello values
    int stall_ms = 60000;
  };
  Server(Setup setup, Catalogue& known_good, Catalogue& cheats, Store& store);

  // One datagram from ip:port at now.
  void Take(const uint8_t* data, int length, const char* ip, uint16_t port, uint32_t now);
  // Time-driven work: probes, the policy's rounds, quiet players, screenshots given up.
  void Tick(uint32_t now);
  // One verb from the console or the scenario; false for "quit".
  bool Verb(const std::string& line, uint32_t now);
  // The players found again in the store (a restart): they are asked to
  // announce themselves, and their links are taken up again.
  void PickUp(uint32_t now);
  // Stops: every screenshot still awaited is given up.
  void Finish();

  // For the scenario's holds: the player the scenario speaks to (the latest
  // whose module spoke), everything outstanding, and each line printed.
  Player* Focus();
  int OutstandingChecks() const;
  int OutstandingShots() const;
  std::function<void(const std::string&)> on_line;
  // A hello is to be repeated until the module acknowledges the link: set
  // when an acknowledgement ('Dw') arrives.
  bool link_acknowledged = false;
  HelloValues& ScenarioHello() { return setup_.hello; }
  void SetPolicy(const Policy& policy) { setup_.policy = policy; }
  const Policy& GetPolicy() const { return setup_.policy; }
  // reload: the configuration and the clean copies read again (nothing
  // changes when they cannot be).
  std::function<bool(std::string* error)> reload;

  // Totals for the closing lines.
  int frames_ok() const;
  int frames_bad() const;
  int checks_clean = 0, checks_violation = 0, checks_unknown = 0;
  int shots_completed = 0, shots_bad = 0, shots_given_up = 0;

  static const size_t kMostPlayers = 256;

 private:
  Player* Find(const std::string& ip, uint16_t port);
  Player* BySlot(int slot);
  Player* Add(const std::string& ip, uint16_t port, uint32_t now);
  void Remove(Player* player, const std::string& why);
  void Control(Player* player, const std::string& line, const char* ip, uint16_t port, uint32_t now);
  void Frame(Player& player, const uint8_t* data, int length, uint32_t now);
  void Payload(Player& player, const Bytes& payload, uint32_t now);
  void ApplyPolicy(Player& player, uint32_t now);
  void Round(Player& player, uint32_t now);
  void Shot(Player& player, const std::string& size, uint32_t now);
  // A check asked of the player; false (with a line) when the words make none.
  bool Check(Player& player, const std::string& words, uint32_t now);
  void Outcome(Player& player, const Action& action, const std::string& what, const std::string& by);
  void Kick(Player& player, const std::string& reason, const std::string& by);
  void Ban(Player& player, int minutes, const std::string& reason, const std::string& by);
  void Warn(Player& player, const std::string& text, const std::string& by);
  void SendBans(Player& player);
  // Kicks the player when its GUID is banned; true when it was.
  bool EnforceBan(Player& player);
  void Record(Player& player);
  void Say(const Player* player, const std::string& text);
  void Usage(const std::string& text);
  bool PlayerVerb(const std::string& verb, const std::string& rest, uint32_t now);
  bool ScenarioVerb(Player& player, const std::string& verb, const std::string& rest, const std::string& line,
                    uint32_t now);
  uint32_t Jittered(int seconds);
  std::string Describe(const Player& player) const;

  Setup setup_;
  Catalogue& known_good_;
  Catalogue& cheats_;
  Store& store_;
  std::map<std::string, std::unique_ptr<Player>> players_;  // by "ip:port" of the link
  std::vector<std::unique_ptr<Player>> gone_;
  std::map<std::string, uint32_t> who_asked_;  // unknown links asked who they are, and when  // players removed while one of their lines was being handled
  Player* focus_ = nullptr;
  UpdateSender updates_;
  uint32_t shot_number_ = 100;
  std::mt19937 random_;
  int frames_ok_gone_ = 0, frames_bad_gone_ = 0;
};
