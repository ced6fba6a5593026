/*
 * Keeps the game server's record in an SQLite file: players and the names they used, sessions from
 * start to end, check verdicts, screenshots, actions and bans. Open must succeed first, because it
 * creates the tables. The reading and writing methods do nothing, or return an empty list, 0 or
 * false, while no database is open. Each statement goes through a small Statement helper that
 * binds values in order and runs them. A failure is not returned but kept in fault_ for TakeFault
 * to hand over. OpenSessions and MostShotNumber give a restart what it needs: the sessions never
 * ended, and the latest screenshot number.
 */
#include "store.h"

#include <sqlite3.h>

#include <cstdlib>

namespace {

const char kSchema[] =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "PRAGMA busy_timeout=2000;"
    "CREATE TABLE IF NOT EXISTS players(guid TEXT PRIMARY KEY, first_seen INTEGER, last_seen INTEGER);"
    "CREATE TABLE IF NOT EXISTS names(guid TEXT, name TEXT, first_seen INTEGER, last_seen INTEGER,"
    " PRIMARY KEY(guid, name));"
    "CREATE TABLE IF NOT EXISTS sessions(id INTEGER PRIMARY KEY, guid TEXT, name TEXT, slot INTEGER,"
    " address TEXT, link TEXT, hello TEXT, module INTEGER, started INTEGER, ended INTEGER, end_reason TEXT);"
    "CREATE TABLE IF NOT EXISTS verdicts(id INTEGER PRIMARY KEY, time INTEGER, session INTEGER, guid TEXT,"
    " check_name TEXT, result TEXT, line TEXT, player_digest TEXT, server_digest TEXT, folder TEXT);"
    "CREATE TABLE IF NOT EXISTS screenshots(id INTEGER PRIMARY KEY, time INTEGER, session INTEGER, guid TEXT,"
    " file TEXT, md5 TEXT);"
    "CREATE TABLE IF NOT EXISTS actions(id INTEGER PRIMARY KEY, time INTEGER, session INTEGER, guid TEXT,"
    " action TEXT, reason TEXT, by TEXT);"
    "CREATE TABLE IF NOT EXISTS bans(guid TEXT PRIMARY KEY, name TEXT, since INTEGER, until INTEGER,"
    " reason TEXT, by TEXT);"
    "CREATE INDEX IF NOT EXISTS verdicts_by_guid ON verdicts(guid, time);"
    "CREATE INDEX IF NOT EXISTS verdicts_by_result ON verdicts(result, time);"
    "CREATE INDEX IF NOT EXISTS sessions_open ON sessions(ended);";

// One statement, bound in order, run to its end (or stepped by the caller).
class Statement {
 public:
  // When preparing fails, ok_ stays false, so every later bind, Run and Row does nothing and
  // reports failure. A chain of calls therefore needs no checks between its steps.
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement& Text(const std::string& text) {
    // at_ starts at 0 and is incremented first, because SQLite numbers its "?" parameters from 1.
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be destroyed before
    // the step runs.
    if (ok_) ok_ = sqlite3_bind_text(statement_, ++at_, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Statement& Int(int64_t value) {
    if (ok_) ok_ = sqlite3_bind_int64(statement_, ++at_, value) == SQLITE_OK;
    return *this;
  }
  // Runs a statement that gives no rows.
  bool Run() { return ok_ && sqlite3_step(statement_) == SQLITE_DONE; }
  // Steps to the next row; false at the end or on a fault.
  bool Row() { return ok_ && sqlite3_step(statement_) == SQLITE_ROW; }
  // A NULL column, such as a text never set, comes back as an empty string rather than a null
  // pointer.
  std::string TextAt(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  int64_t IntAt(int column) { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool ok_ = false;
  int at_ = 0;
};

}  // namespace

bool Store::Available() { return true; }

Store::~Store() { sqlite3_close(db_); }

bool Store::Open(const std::string& path, std::string* error) {
  // A failed open may still leave a handle behind. It is closed and db_ reset to null so that
  // every later call sees no database.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  char* message = nullptr;
  // sqlite3_exec runs the whole schema string one statement after another. The message it
  // allocates must be released with sqlite3_free.
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = path + ": " + (message != nullptr ? message : "cannot be set up");
    sqlite3_free(message);
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

// The swap hands over the latest fault and leaves fault_ empty, so a fault is reported once. Only
// the last one is kept, since each failure overwrites it.
std::string Store::TakeFault() {
  std::string fault;
  fault.swap(fault_);
  return fault;
}

bool Store::Run(const char* sql) {
  if (db_ == nullptr) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  fault_ = sqlite3_errmsg(db_);
  return false;
}

int64_t Store::StartSession(const Session& session, int64_t now) {
  if (db_ == nullptr) return 0;
  // The insert is committed in its own transaction before UpdateSession opens another one.
  Run("BEGIN");
  Statement insert(db_,
                   "INSERT INTO sessions(guid, name, slot, address, link, hello, module, started)"
                   " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  const bool ok = insert.Text(session.guid).Text(session.name).Int(session.slot).Text(session.address)
                      .Text(session.link).Text(session.hello).Int(session.module).Int(now).Run();
  // A failed insert yields id 0. Callers receive that id, and both UpdateSession and EndSession
  // ignore id 0.
  const int64_t id = ok ? sqlite3_last_insert_rowid(db_) : 0;
  Run("COMMIT");
  if (!ok) fault_ = sqlite3_errmsg(db_);
  // The new row is written again through UpdateSession so that the players and names tables take
  // the GUID and name at now. For example, GUID "abc" named "x" adds players(abc, now, now) on its
  // first visit.
  if (id != 0) {
    Session known = session;
    known.id = id;
    UpdateSession(known, now);
  }
  return id;
}

void Store::UpdateSession(const Session& session, int64_t now) {
  if (db_ == nullptr || session.id == 0) return;
  Run("BEGIN");
  bool ok = Statement(db_, "UPDATE sessions SET guid = ?, name = ?, slot = ?, address = ?, link = ?, hello = ?,"
                           " module = ? WHERE id = ?")
                .Text(session.guid).Text(session.name).Int(session.slot).Text(session.address).Text(session.link)
                .Text(session.hello).Int(session.module).Int(session.id).Run();
  // An empty GUID updates only the session row, because players and names are keyed by GUID. ON
  // CONFLICT keeps first_seen and moves only last_seen. The && skips the names insert when the
  // players insert failed.
  if (ok && !session.guid.empty()) {
    ok = Statement(db_, "INSERT INTO players(guid, first_seen, last_seen) VALUES(?, ?, ?)"
                        " ON CONFLICT(guid) DO UPDATE SET last_seen = excluded.last_seen")
             .Text(session.guid).Int(now).Int(now).Run() &&
         Statement(db_, "INSERT INTO names(guid, name, first_seen, last_seen) VALUES(?, ?, ?, ?)"
                        " ON CONFLICT(guid, name) DO UPDATE SET last_seen = excluded.last_seen")
             .Text(session.guid).Text(session.name).Int(now).Int(now).Run();
  }
  // The fault is taken before the ROLLBACK so that the error message still describes the failed
  // statement. All of the update's writes are then undone together.
  if (!ok) fault_ = sqlite3_errmsg(db_);
  Run(ok ? "COMMIT" : "ROLLBACK");
}

void Store::EndSession(int64_t id, const std::string& why, int64_t now) {
  if (db_ == nullptr || id == 0) return;
  // The "ended IS NULL" condition makes a second EndSession leave the first end time and reason as
  // they were.
  if (!Statement(db_, "UPDATE sessions SET ended = ?, end_reason = ? WHERE id = ? AND ended IS NULL")
           .Int(now).Text(why).Int(id).Run())
    fault_ = sqlite3_errmsg(db_);
}

std::vector<Store::Session> Store::OpenSessions() {
  std::vector<Session> sessions;
  if (db_ == nullptr) return sessions;
  // Only sessions with no end are returned, such as those still open when the server stopped.
  Statement rows(db_, "SELECT id, guid, name, slot, address, link, hello, module FROM sessions WHERE ended IS NULL");
  while (rows.Row()) {
    Session session;
    session.id = rows.IntAt(0);
    session.guid = rows.TextAt(1);
    session.name = rows.TextAt(2);
    session.slot = static_cast<int>(rows.IntAt(3));
    session.address = rows.TextAt(4);
    session.link = rows.TextAt(5);
    session.hello = rows.TextAt(6);
    session.module = rows.IntAt(7) != 0;
    sessions.push_back(session);
  }
  return sessions;
}

void Store::AddVerdict(int64_t session, const std::string& guid, const CheckJudge::Verdict& verdict, int64_t now) {
  if (db_ == nullptr) return;
  if (!Statement(db_, "INSERT INTO verdicts(time, session, guid, check_name, result, line, player_digest,"
                      " server_digest, folder) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
           .Int(now).Int(session).Text(guid).Text(verdict.check).Text(verdict.result).Text(verdict.line)
           .Text(verdict.player_digest).Text(verdict.server_digest).Text(verdict.folder).Run())
    fault_ = sqlite3_errmsg(db_);
}

void Store::AddScreenshot(int64_t session, const std::string& guid, const std::string& file, const std::string& md5,
                          int64_t now) {
  if (db_ == nullptr) return;
  if (!Statement(db_, "INSERT INTO screenshots(time, session, guid, file, md5) VALUES(?, ?, ?, ?, ?)")
           .Int(now).Int(session).Text(guid).Text(file).Text(md5).Run())
    fault_ = sqlite3_errmsg(db_);
}

void Store::AddAction(int64_t session, const std::string& guid, const std::string& action, const std::string& reason,
                      const std::string& by, int64_t now) {
  if (db_ == nullptr) return;
  if (!Statement(db_, "INSERT INTO actions(time, session, guid, action, reason, by) VALUES(?, ?, ?, ?, ?, ?)")
           .Int(now).Int(session).Text(guid).Text(action).Text(reason).Text(by).Run())
    fault_ = sqlite3_errmsg(db_);
}

void Store::AddBan(const Ban& ban, const std::string& by, int64_t now) {
  if (db_ == nullptr) return;
  // guid is the primary key, so a new ban replaces the old one for that GUID, including its since
  // time.
  if (!Statement(db_, "INSERT OR REPLACE INTO bans(guid, name, since, until, reason, by) VALUES(?, ?, ?, ?, ?, ?)")
           .Text(ban.guid).Text(ban.name).Int(now).Int(ban.until).Text(ban.reason).Text(by).Run())
    fault_ = sqlite3_errmsg(db_);
}

bool Store::RemoveBan(const std::string& guid) {
  if (db_ == nullptr) return false;
  if (!Statement(db_, "DELETE FROM bans WHERE guid = ?").Text(guid).Run()) {
    fault_ = sqlite3_errmsg(db_);
    return false;
  }
  // sqlite3_changes counts the rows deleted, so the result is false when the GUID had no ban.
  return sqlite3_changes(db_) > 0;
}

std::vector<Store::Ban> Store::Bans(int64_t now) {
  std::vector<Ban> bans;
  if (db_ == nullptr) return bans;
  // Bans whose until is not after now are left out but not deleted. The rest come soonest expiry
  // first.
  Statement rows(db_, "SELECT guid, name, until, reason FROM bans WHERE until > ? ORDER BY until");
  rows.Int(now);
  while (rows.Row()) bans.push_back({rows.TextAt(0), rows.TextAt(1), rows.TextAt(3), rows.IntAt(2)});
  return bans;
}

uint32_t Store::MostShotNumber() {
  if (db_ == nullptr) return 0;
  // Files are named after the request: "...tgNNNNNN.png".
  Statement rows(db_, "SELECT file FROM screenshots ORDER BY id DESC LIMIT 1");
  if (!rows.Row()) return 0;
  const std::string file = rows.TextAt(0);
  // The number is read from after the last "tg", so "shots/tg000123.png" gives 123, and a name
  // with no digits there gives 0. The file comes from the row with the highest id, not from the
  // highest number.
  const size_t at = file.rfind("tg");
  return at == std::string::npos ? 0 : static_cast<uint32_t>(strtoul(file.c_str() + at + 2, nullptr, 10));
}
