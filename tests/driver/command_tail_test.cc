#include "driver/command_tail.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace colweave {
namespace {

TEST(CommandTail, UpperCasesOnlyAsciiLettersAndDropsLeadingBlanks) {
  struct Case {
    const char* raw;
    const char* upper;
    const char* typed;
  };
  const Case kCases[] = {
      {"ctl.txt out.txt", "CTL.TXT OUT.TXT", "ctl.txt out.txt"},
      {"   ctl.txt    out.txt   ", "CTL.TXT    OUT.TXT   ",
       "ctl.txt    out.txt   "},
      {"     ", "", ""},
      {"", "", ""},
      {"\tab", "\tAB", "\tab"},
      {"caf\xe9 x", "CAF\xe9 X", "caf\xe9 x"},
      {"a.txt\rb.txt", "A.TXT", "a.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.raw));
    CommandTail tail = CommandTailFromRaw(c.raw);
    EXPECT_EQ(c.upper, tail.upper);
    EXPECT_EQ(c.typed, tail.typed);
  }
}

TEST(CommandTail, JoinsArgumentsWithSingleBlanks) {
  const char* argv[] = {"colweave", "job.ctl", "out put.txt"};
  CommandTail tail = ReadCommandTail(3, argv);
  EXPECT_EQ("JOB.CTL OUT PUT.TXT", tail.upper);
  EXPECT_EQ("job.ctl out put.txt", tail.typed);
}

TEST(GETARG, TakesTheNthBlankSeparatedWord) {
  struct Case {
    const char* tail;
    int n;
    const char* word;
  };
  const Case kCases[] = {
      {"CTL.TXT OUT.TXT", 1, "CTL.TXT"},
      {"CTL.TXT OUT.TXT", 2, "OUT.TXT"},
      {"CTL.TXT OUT.TXT", 3, ""},
      {"CTL.TXT    OUT.TXT   ", 2, "OUT.TXT"},
      {"CTL.TXT    OUT.TXT   ", 3, ""},
      {"CTL.TXT", 2, ""},
      {"A.TXT\tB.TXT", 1, "A.TXT\tB.TXT"},
      {"\tA.TXT B", 1, "\tA.TXT"},
      {"A B C D", 3, "C"},
      {"", 1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.tail) + " #" + std::to_string(c.n));
    std::string word = "unchanged";
    GETARG(c.tail, c.n, word);
    EXPECT_EQ(c.word, word);
  }
}

TEST(GETARG, LeavesTheWordAloneForNumbersBelowOne) {
  for (int n : {0, -1}) {
    std::string word = "kept";
    GETARG("A B", n, word);
    EXPECT_EQ("kept", word);
  }
}

}  // namespace
}  // namespace colweave
