// What tgserver keeps across restarts, in an SQLite database: every player
// (GUID, names seen, first and last seen), session, verdict, screenshot,
// action and ban. Each change is its own transaction, so a killed tgserver
// loses at most the answer it was taking. docs/operating.md shows the
// tables and how to read them with sqlite3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"

struct sqlite3;

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Whether this build keeps a store (it needs SQLite).
  static bool Available();
  // Opens (or makes) the database; false with *error when it cannot.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return db_ != nullptr; }
  // The latest fault of a write, once (empty when none): the operator is
  // told, the game goes on.
  std::string TakeFault();

  // Times are seconds since 1970 (UTC).
  struct Session {
    int64_t id = 0;
    std::string guid, name, address, link, hello;
    int slot = -1;
    bool module = false;
  };
  // A session starts: the player and the name are recorded too.
  int64_t StartSession(const Session& session, int64_t now);
  // What became known of a session since (GUID, name, link, hello, module).
  void UpdateSession(const Session& session, int64_t now);
  void EndSession(int64_t id, const std::string& why, int64_t now);
  // Sessions not ended: the players a restarted tgserver may find again.
  std::vector<Session> OpenSessions();

  void AddVerdict(int64_t session, const std::string& guid, const CheckJudge::Verdict& verdict, int64_t now);
  void AddScreenshot(int64_t session, const std::string& guid, const std::string& file, const std::string& md5,
                     int64_t now);
  // by: who acted ("policy", "console").
  void AddAction(int64_t session, const std::string& guid, const std::string& action, const std::string& reason,
                 const std::string& by, int64_t now);

  struct Ban {
    std::string guid, name, reason;
    int64_t until = 0;
  };
  void AddBan(const Ban& ban, const std::string& by, int64_t now);
  // false when no ban of that GUID stood.
  bool RemoveBan(const std::string& guid);
  std::vector<Ban> Bans(int64_t now);
  // The highest screenshot request number recorded (numbers go on from it).
  uint32_t MostShotNumber();

 private:
  bool Run(const char* sql);
  sqlite3* db_ = nullptr;
  std::string fault_;
};
