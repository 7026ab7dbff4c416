#include "driver/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/channel_table.h"
#include "test_support.h"

namespace colweave {
namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += '|';
    text += word;
  }
  return text;
}

// Each argument is one word, taken whole; the words are what the program
// later opens, so a blank inside one must never split it.
TEST(CommandTail, EveryArgumentIsOneWord) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::vector<std::string> words;
  };
  const Case kCases[] = {
      {{"ctl.txt", "out.txt"}, {"ctl.txt", "out.txt"}},
      // A blank inside a name belongs to it, with or without an output.
      {{"my job.ctl"}, {"my job.ctl"}},
      {{"my job.ctl", "out.txt"}, {"my job.ctl", "out.txt"}},
      {{"job.ctl", "out put.txt"}, {"job.ctl", "out put.txt"}},
      // Blanks around an argument never count.
      {{"   ctl.txt  ", "  out.txt   "}, {"ctl.txt", "out.txt"}},
      // Blank-only and empty arguments are no words.
      {{"     ", "", "ctl.txt", " ", "out.txt"}, {"ctl.txt", "out.txt"}},
      {{"", "   "}, {}},
      {{}, {}},
      // Both names in one argument are one name.
      {{"job.ctl out.txt"}, {"job.ctl out.txt"}},
      // A CR or NUL ends the command line: the argument is cut there and
      // the later ones are dropped.
      {{"a.txt\rb.txt", "c.txt"}, {"a.txt"}},
      {{"a.txt", std::string_view("b\0c", 3), "d.txt"}, {"a.txt", "b"}},
      {{"a.txt", " \r", "c.txt"}, {"a.txt"}},
      // Only the blank is trimmed: a tab stays in the word.
      {{"\ta.txt\t"}, {"\ta.txt\t"}},
      {{"caf\xe9", "x"}, {"caf\xe9", "x"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> printable(c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(Escaped(Joined(printable)));
    EXPECT_EQ(Joined(c.words), Joined(CommandTailFrom(c.arguments).words));
  }
}

TEST(CommandTail, ReadsTheArgumentsAfterTheProgramName) {
  const char* argv[] = {"colweave", "my job.ctl", "out.txt"};
  EXPECT_EQ("my job.ctl|out.txt", Joined(ReadCommandTail(3, argv).words));
  EXPECT_TRUE(ReadCommandTail(1, argv).empty());
}

// The words joined with single blanks are one text, with its limit: the
// word that crosses it is cut there, and the words after it are dropped.
TEST(CommandTail, TheJoinedWordsHoldAtMostTheTextLimit) {
  const std::string first(kTextLimit - 10, 'a');
  const CommandTail tail = CommandTailFrom({first, "0123456789xyz", "later"});
  ASSERT_EQ(2u, tail.words.size());
  EXPECT_EQ(first, tail.words[0]);
  EXPECT_EQ("012345678", tail.words[1]);  // 9 characters after the blank
  const std::string whole(kTextLimit, 'b');
  EXPECT_EQ(1u, CommandTailFrom({whole, "x"}).words.size());
}

// --sync and --strict count wherever they stand and once however often;
// after "--" they are names like any other word.
TEST(CommandLine, RunOptionsCountAnywhereBeforeTheEndOfTheOptions) {
  struct Case {
    std::vector<const char*> argv;
    bool sync;
    bool strict;
    const char* arguments;
  };
  const Case kCases[] = {
      {{"colweave", "--sync", "a", "b"}, true, false, "a|b"},
      {{"colweave", "a", "--sync", "b", " --sync "}, true, false, "a|b"},
      {{"colweave", "a", "b"}, false, false, "a|b"},
      {{"colweave", "a", "--", "--sync"}, false, false, "a|--sync"},
      {{"colweave", "--strict", "a", "--strict", "b"}, false, true, "a|b"},
      {{"colweave", "a", "--strict", "--sync", "b"}, true, true, "a|b"},
      {{"colweave", "--", "--strict", "b"}, false, false, "--strict|b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandLine line =
        ReadCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(CommandLine::Answer::Run, line.answer);
    EXPECT_EQ(c.sync, line.options.sync);
    EXPECT_EQ(c.strict, line.options.strict);
    std::vector<std::string> arguments(line.arguments.begin(),
                                       line.arguments.end());
    EXPECT_EQ(c.arguments, Joined(arguments));
  }
}

// --lf, --utf8 and --tabs count wherever they stand; the size of --tabs
// follows its "=" alone, and the later --tabs wins.
TEST(CommandLine, TextOptionsAndTheTabSize) {
  struct Case {
    std::vector<const char*> argv;
    bool lf;
    bool utf8;
    int tab_size;
    const char* arguments;
  };
  const Case kCases[] = {
      {{"colweave", "a", "b"}, false, false, 0, "a|b"},
      {{"colweave", "--lf", "a", "--lf"}, true, false, 0, "a"},
      {{"colweave", "a", "--utf8"}, false, true, 0, "a"},
      {{"colweave", "--tabs", "a"}, false, false, 8, "a"},
      {{"colweave", "--tabs", "4", "a"}, false, false, 8, "4|a"},
      {{"colweave", "--tabs=4", "a", "--tabs"}, false, false, 8, "a"},
      {{"colweave", "--tabs", "a", "--tabs=1"}, false, false, 1, "a"},
      {{"colweave", "--tabs=100", "--utf8", "--lf"}, true, true, 100, ""},
      {{"colweave", "--tabs=007", "a"}, false, false, 7, "a"},
      {{"colweave", "--", "--lf", "--tabs"}, false, false, 0, "--lf|--tabs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandLine line =
        ReadCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(CommandLine::Answer::Run, line.answer);
    EXPECT_EQ(c.lf, line.options.lf);
    EXPECT_EQ(c.utf8, line.options.text.utf8);
    EXPECT_EQ(c.tab_size, line.options.text.tab_size);
    std::vector<std::string> arguments(line.arguments.begin(),
                                       line.arguments.end());
    EXPECT_EQ(c.arguments, Joined(arguments));
  }
}

TEST(GETARG, TakesTheNthWordUpperCased) {
  const CommandTail tail = CommandTailFrom({"ctl.txt", "my out.txt", "c"});
  struct Case {
    int n;
    const char* word;
  };
  const Case kCases[] = {{1, "CTL.TXT"}, {2, "MY OUT.TXT"}, {3, "C"}, {4, ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    std::string word = "unchanged";
    GETARG(tail, c.n, word);
    EXPECT_EQ(c.word, word);
  }
  // Only a to z change: bytes 128 to 255 keep their values.
  std::string word;
  GETARG(CommandTailFrom({"caf\xe9"}), 1, word);
  EXPECT_EQ("CAF\xe9", word);
}

TEST(GETARG, LeavesTheWordAloneForNumbersBelowOne) {
  for (int n : {0, -1}) {
    std::string word = "kept";
    GETARG(CommandTailFrom({"a", "b"}), n, word);
    EXPECT_EQ("kept", word);
  }
}

TEST(CommandWord, GivesTheWordAsWrittenAndUpperCased) {
  const CommandTail tail = CommandTailFrom({"My Job.ctl"});
  const TypedName name = CommandWord(tail, 1);
  EXPECT_EQ("My Job.ctl", name.written);
  EXPECT_EQ("MY JOB.CTL", name.upper);
  for (int n : {2, 0, -1}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(CommandWord(tail, n).written.empty());
    EXPECT_TRUE(CommandWord(tail, n).upper.empty());
  }
}

}  // namespace
}  // namespace colweave
