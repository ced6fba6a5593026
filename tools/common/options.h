// The tools' command lines: options of the form "--name value" and flags of
// the form "--name", read one after another.
//   OptionReader options(argc, argv);
//   while (options.Next()) {
//     if (options.Is("--port") && options.Int(&port)) ...
//     else if (options.Is("--stdin")) ...
//     else return Usage();
//   }
#pragma once

#include <limits>
#include <string>

class OptionReader {
 public:
  OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Moves to the next option; false after the last.
  bool Next() {
    if (at_ + 1 >= argc_) return false;
    name_ = argv_[++at_];
    return true;
  }
  bool Is(const char* name) const { return name_ == name; }

  // Takes the word after the option as its value; false when there is none.
  bool Text(std::string* out) {
    if (at_ + 1 >= argc_) return false;
    *out = argv_[++at_];
    return true;
  }
  // Takes the word after the option as a whole number that Number holds:
  // decimal digits (a sign only where Number has one), nothing else; false
  // for "abc", "12x" or a value out of Number's range, never wrapped.
  template <typename Number>
  bool Int(Number* out) {
    std::string text;
    if (!Text(&text)) return false;
    const size_t first = text[0] == '-' && std::numeric_limits<Number>::is_signed ? 1 : 0;
    if (text.size() == first || text.size() - first > 18 ||
        text.find_first_not_of("0123456789", first) != std::string::npos)
      return false;
    const long long value = std::stoll(text);
    if (value < static_cast<long long>(std::numeric_limits<Number>::min()) ||
        value > static_cast<long long>(std::numeric_limits<Number>::max()))
      return false;
    *out = static_cast<Number>(value);
    return true;
  }

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
  std::string name_;
};
