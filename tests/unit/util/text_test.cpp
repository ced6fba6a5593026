/*
 * Table-driven tests cover the text and tick helpers: the wrapping millisecond difference, digit
 * and hex readers, in-place trimming, search with and without case, size-bounded formatting,
 * appending and copying, case-free comparison, HTML escaping and a strict unsigned reader. The
 * cases pin down edge behaviour: null and empty input, cutting at a buffer size, and 32-bit
 * wrap-around.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/elapsed.h"
#include "util/text.h"

// The difference later - earlier is taken modulo 2^32, so 256 - 4294967040 gives 512. A gap of
// -5000 or less maps to 2^31 plus the gap. For example, 1000 - 6000 = -5000 gives 2147483648 -
// 5000 = 2147478648.
TEST(ElapsedMs, FollowsTheTickRule) {
  struct Case {
    uint32_t later, earlier;
    int32_t expected;
  } cases[] = {
      {5000, 1000, 4000},
      {1000, 1000, 0},
      {1000, 3000, 0},                   // up to 5 s ahead counts as now
      {1000, 5999, 0},                   // -4999
      {1000, 6000, 2147478648},          // -5000: very old
      {1000, 7000, 2147477648},
      {256, 4294967040u, 512},           // across the wrap of the counter
      {0, 0xFFFFFFFFu, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedMs(c.later, c.earlier), c.expected) << c.later << " " << c.earlier;
}

// Reading stops at the first character that is neither a digit nor a minus, and yields 0 if there
// is none. "4294967297" is 2^32 + 1, so it comes out as 1.
TEST(ReadDigits, SkipsMinusSignsAndStopsAtOtherCharacters) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"--12a3", 12}, {"-5", 5}, {"1-2", 12}, {" 5", 0}, {"x9", 0}, {"", 0},
      {"2147483647", 2147483647}, {"4294967297", 1},  // 32-bit wrap-around
      {"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDigits(c.text), c.expected) << c.text;
  EXPECT_EQ(ReadDigits(nullptr), 0);
}

// A positive limit caps how many digits are read, so "FFFF" with limit 2 gives 0xFF = 255. Limits
// of 0 and -1 read on until the first non-hex character, so "1aG" gives 0x1a = 26.
TEST(ReadHex, ReadsEitherCaseUpToTheLimit) {
  struct Case {
    const char* text;
    int limit;
    int32_t expected;
  } cases[] = {
      {"1aG", 0, 26}, {"FFFF", 2, 255}, {"ffff", 0, 65535}, {"", 0, 0}, {"g1", 0, 0},
      {"DEADBEEF", 0, static_cast<int32_t>(0xDEADBEEFu)}, {"123", -1, 0x123},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadHex(c.text, c.limit), c.expected) << c.text;
}

// Trimming edits a writable buffer in place and returns the trimmed text. An all-blank input and a
// null pointer both give "".
TEST(TrimChars, RemovesSetCharactersAtBothEndsOnly) {
  char word[] = "  two words  ";
  EXPECT_STREQ(TrimChars(word, " "), "two words");
  char blanks[] = "    ";
  EXPECT_STREQ(TrimChars(blanks, " "), "");
  char mixed[] = "\t\"quoted\" \t";
  EXPECT_STREQ(TrimChars(mixed, " \t\""), "quoted");
  EXPECT_STREQ(TrimChars(nullptr, " "), "");
}

// The third argument 0 ignores case and 1 matches it. An empty or null needle returns the start of
// the text, while a null or too-short text gives nullptr.
TEST(FindText, SearchesWithAndWithoutCase) {
  const char* text = "Hello World";
  EXPECT_EQ(FindText(text, "world", 0), text + 6);
  EXPECT_EQ(FindText(text, "world", 1), nullptr);
  EXPECT_EQ(FindText(text, "World", 1), text + 6);
  EXPECT_EQ(FindText(text, "", 0), text);
  EXPECT_EQ(FindText(text, nullptr, 1), text);
  EXPECT_EQ(FindText("", "a", 0), nullptr);
  EXPECT_EQ(FindText(nullptr, "a", 0), nullptr);
  const char* both = "xAb ab";  // the earlier of the two letter cases wins
  EXPECT_EQ(FindText(both, "ab", 0), both + 1);
  EXPECT_EQ(FindText("abc", "abcd", 0), nullptr);
}

TEST(FormatText, CutsAtTheBufferSize) {
  char buffer[4];
  // The return value is the length the whole text would have had (6), while the buffer keeps only
  // size - 1 characters plus the terminator. A size of 1 leaves just "".
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s", "abcdef"), 6);
  EXPECT_STREQ(buffer, "abc");
  char one[1];
  FormatText(one, sizeof one, "%d", 12345);
  EXPECT_STREQ(one, "");
}

TEST(AppendText, AppendsWithinTheSizeAndNeverBeyond) {
  char full[6] = "abcde";
  // When the buffer is already full (five characters in six bytes), nothing is added and 5 comes
  // back. A partial append fills up to size - 1, so "ab" plus "cdefgh" gives "abcde".
  EXPECT_EQ(AppendText(full, sizeof full, "%s", "xyz"), 5);
  EXPECT_STREQ(full, "abcde");
  char part[6] = "ab";
  AppendText(part, sizeof part, "%s", "cdefgh");
  EXPECT_STREQ(part, "abcde");
  char empty[8] = "";
  AppendText(empty, sizeof empty, "%d-%d", 1, 2);
  EXPECT_STREQ(empty, "1-2");
}

// Trailing zeros and the decimal point are removed only after the decimal point is printed. For
// example, 1200.0 with 2 decimals goes from "1200.00" to "1200".
TEST(FormatDecimal, DropsTrailingZerosAndPoint) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {2.5, 3, "2.5"}, {3.0, 3, "3"}, {10.5, 2, "10.5"}, {0.0, 2, "0"}, {-1.25, 3, "-1.25"},
      {100.0, 0, "100"},  // no decimal point: the zeros of the number stay
      {1200.0, 2, "1200"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    EXPECT_STREQ(FormatDecimal(c.value, buffer, sizeof buffer, c.decimals), c.expected) << c.value;
  }
}

// The check on buffer[7] shows that copying "hi" with n = 7 also writes a terminator at index 7,
// not only after "hi". A null source gives "".
TEST(CopyBounded, CopiesAtMostNAndTerminates) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  CopyBounded(buffer, "hello", 3);
  EXPECT_STREQ(buffer, "hel");
  CopyBounded(buffer, "hi", 7);
  EXPECT_STREQ(buffer, "hi");
  EXPECT_EQ(buffer[7], '\0');
  CopyBounded(buffer, nullptr, 3);
  EXPECT_STREQ(buffer, "");
}

// SameLettersN compares only the first n characters, so "tg_Vers" matches "TG_VER" over 6. "tg"
// against "tg_" over 3 differs because one text ends early. PluralS gives "" only for 1.
TEST(SameLetters, ComparesRegardlessOfCase) {
  EXPECT_TRUE(SameLetters("tg_Ver", "TG_VER"));
  EXPECT_FALSE(SameLetters("tg_Ver", "tg_Vers"));
  EXPECT_TRUE(SameLettersN("tg_Vers", "TG_VER", 6));
  EXPECT_FALSE(SameLettersN("tg", "tg_", 3));
  EXPECT_STREQ(PluralS(1), "");
  EXPECT_STREQ(PluralS(0), "s");
  EXPECT_STREQ(PluralS(2), "s");
}

// &, <, >, double and single quotes become entities, and CR, LF and DEL become '?'. An entity that
// does not fit whole is dropped along with the rest. "ab<" fits in 7 bytes as six characters plus
// the terminator.
TEST(EscapeHtml, WritesMarkupAsTextAndNeverCutsAnEntity) {
  struct Case {
    const char* text;
    int size;
    const char* escaped;
  };
  const Case cases[] = {
      {"<script>alert('x')</script>", 64, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"<img src=x onerror=\"a&b\">", 64, "&lt;img src=x onerror=&quot;a&amp;b&quot;&gt;"},
      {"two\r\nlines\x7F", 64, "two??lines?"},
      {"plain name", 64, "plain name"},
      {"a<b", 5, "a"},  // "&lt;" needs four more bytes than the one left
      {"ab<", 7, "ab&lt;"},
      {nullptr, 8, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    // The output is pre-filled with 'X' so that a missing terminator would show up as extra
    // characters.
    memset(out, 'X', sizeof out);
    EscapeHtml(c.text, out, c.size);
    EXPECT_STREQ(out, c.escaped) << (c.text != nullptr ? c.text : "(none)");
  }
}

// ReadCount returns 1 only when the whole text is decimal digits whose value fits in 32 unsigned
// bits; leading zeros are allowed. A sign, a blank, a 0x prefix, empty text, null or overflow
// gives 0 and leaves the value at 0.
TEST(Text, ReadCountTakesOnlyPlainDecimalsThatFit) {
  struct Case {
    const char* text;
    int ok;
    uint32_t value;
  } cases[] = {{"0", 1, 0},           {"4294967295", 1, 4294967295u}, {"0000000007", 1, 7}, {"4294967296", 0, 0},
               {"99999999999", 0, 0}, {"-5", 0, 0},                   {"+5", 0, 0},         {" 5", 0, 0},
               {"5 ", 0, 0},          {"0x10", 0, 0},                 {"", 0, 0},           {nullptr, 0, 0}};
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ReadCount(c.text, &value), c.ok) << (c.text ? c.text : "(none)");
    EXPECT_EQ(value, c.value) << (c.text ? c.text : "(none)");
  }
}
