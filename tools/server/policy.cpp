/*
 * Converts outcome actions between their configuration words and the Action struct. ActionText
 * turns back into text what ReadAction accepts.
 */
#include "policy.h"

#include <string>

bool ReadAction(const std::string& text, Action* out) {
  if (text == "log") return *out = Action{Action::kLog, 0}, true;
  if (text == "warn") return *out = Action{Action::kWarn, 0}, true;
  if (text == "kick") return *out = Action{Action::kKick, 0}, true;
  if (text.compare(0, 4, "ban ") != 0) return false;
  // The minutes start at the first non-space after "ban ". If only spaces follow, the string is
  // empty and is refused below.
  const std::string minutes = text.substr(text.find_first_not_of(' ', 4) == std::string::npos ? text.size()
                                                                                             : text.find_first_not_of(' ', 4));
  // Digits only and at most six of them, so stoi cannot overflow. For example "ban  90" gives 90,
  // while "ban 9x" and "ban -5" are refused.
  if (minutes.empty() || minutes.size() > 6 || minutes.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(minutes);
  if (value < 1 || value > 525600) return false;
  *out = Action{Action::kBan, value};
  return true;
}

std::string ActionText(const Action& action) {
  // kLog, and any kind not listed, yields "log".
  switch (action.kind) {
    case Action::kWarn:
      return "warn";
    case Action::kKick:
      return "kick";
    case Action::kBan:
      return "ban " + std::to_string(action.ban_minutes);
    case Action::kLog:
      break;
  }
  return "log";
}
