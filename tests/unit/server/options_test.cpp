// The tools' command-line numbers: whole numbers in the option's range, or
// the option is refused (tgserver then stops with its usage).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"

namespace {

// Reads "--n VALUE" into a Number; false when refused.
template <typename Number>
bool Read(const char* value, Number* out) {
  std::vector<std::string> words = {"tool", "--n", value};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  OptionReader in(static_cast<int>(argv.size()), argv.data());
  return in.Next() && in.Is("--n") && in.Int(out);
}

}  // namespace

TEST(OptionNumbers, OnlyWholeNumbersInRangeAreTaken) {
  struct Case {
    const char* text;
    bool port_ok;  // as a uint16_t
    uint16_t port;
    bool int_ok;  // as an int
    int value;
  } cases[] = {
      {"0", true, 0, true, 0},
      {"27970", true, 27970, true, 27970},
      {"65535", true, 65535, true, 65535},
      {"65536", false, 0, true, 65536},
      {"99999", false, 0, true, 99999},
      {"-1", false, 0, true, -1},
      {"abc", false, 0, false, 0},
      {"12x", false, 0, false, 0},
      {" 12", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"+5", false, 0, false, 0},
      {"2147483648", false, 0, false, 0},
      {"99999999999999999999999", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    uint16_t port = 7;
    EXPECT_EQ(Read(c.text, &port), c.port_ok) << c.text;
    if (c.port_ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
    int value = 7;
    EXPECT_EQ(Read(c.text, &value), c.int_ok) << c.text;
    if (c.int_ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint16_t missing = 0;
  std::vector<std::string> words = {"tool", "--n"};
  std::vector<char*> argv = {&words[0][0], &words[1][0]};
  OptionReader in(2, argv.data());
  EXPECT_TRUE(in.Next());
  EXPECT_FALSE(in.Int(&missing));
}
