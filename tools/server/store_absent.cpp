// A build without SQLite (the Windows builds, which run tgserver only for
// the module's own tests): nothing is kept, and a store asked for is
// refused at start.
#include "store.h"

bool Store::Available() { return false; }
Store::~Store() = default;
bool Store::Open(const std::string&, std::string* error) {
  *error = "this build of tgserver keeps no store (it was built without SQLite)";
  return false;
}
std::string Store::TakeFault() { return ""; }
bool Store::Run(const char*) { return false; }
int64_t Store::StartSession(const Session&, int64_t) { return 0; }
void Store::UpdateSession(const Session&, int64_t) {}
void Store::EndSession(int64_t, const std::string&, int64_t) {}
std::vector<Store::Session> Store::OpenSessions() { return {}; }
void Store::AddVerdict(int64_t, const std::string&, const CheckJudge::Verdict&, int64_t) {}
void Store::AddScreenshot(int64_t, const std::string&, const std::string&, const std::string&, int64_t) {}
void Store::AddAction(int64_t, const std::string&, const std::string&, const std::string&, const std::string&,
                      int64_t) {}
void Store::AddBan(const Ban&, const std::string&, int64_t) {}
bool Store::RemoveBan(const std::string&) { return false; }
std::vector<Store::Ban> Store::Bans(int64_t) { return {}; }
uint32_t Store::MostShotNumber() { return 0; }
