/*
 * Checks how byte strings are recognised as UTF-8 and how they are quoted for messages. The first
 * table gives the length of the sequence at the start of a string, with 0 for anything malformed;
 * the second gives the text shown, where valid printable characters stay and other bytes become
 * \xNN.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/Utf8.h"

namespace {

TEST(Utf8Test, SequenceLengthAcceptsOnlyWellFormedUtf8) {
  const struct {
    std::string Bytes;
    size_t Length;
  } cases[] = {
      {"a", 1},
      {"\x7F", 1},
      {"\xD0\x96", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\x80", 0},              // a continuation byte alone
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE2\x82", 0},  // cut short
      {"\xD0"
       "a",
       0},
      {"\xFF", 0},
  };
  // The second argument is the offset at which the sequence starts.
  for (const auto& c : cases) EXPECT_EQ(Utf8SequenceLength(c.Bytes, 0), c.Length) << c.Bytes;
}

// A backslash is doubled, so that one in the text cannot be mistaken for the start of an escape.
// The case with a zero byte gives its length of 8, since a plain literal would end at that byte.
TEST(Utf8Test, MessagesShowBadBytesAndControlsEscaped) {
  const struct {
    std::string Bytes;
    std::string Quoted;
  } cases[] = {
      {"plain", "plain"},
      {"Кириллица", "Кириллица"},
      {"\xFF\xFE.txt", "\\xFF\\xFE.txt"},
      {"cut \xD0", "cut \\xD0"},
      {"\x1B[31mred", "\\x1B[31mred"},
      {"tab\tnew\nline\x7F", "tab\\x09new\\x0Aline\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // C1 controls, U+0080 to U+009F, byte by byte; U+00A0 is no control.
      {"next\xC2\x85line", "next\\xC2\\x85line"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedForMessage(c.Bytes), c.Quoted);
}

}  // namespace
