#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "test_support.h"

namespace colweave {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  Console console{terminal};
};

// A console whose standard input is a terminal: replies are typed.
class TypingTest : public ::testing::Test {
 protected:
  TypingTest() { terminal.input_is_terminal = true; }

  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  Console console{terminal};
};

// A reply read from a pipe or a file is no typing, but the user's Ctrl-C
// while the program waits for it is still the break end.
TEST_F(ConsoleTest, CtrlCWhileARedirectedReplyIsReadIsTheBreakEnd) {
  process.in = "out";
  process.interrupt_after_input = true;
  ExpectEnd(EndKind::Break, FailureCode::None,
            [&] { (void)console.AskText("Q: ", kTestSite); });
}

TEST_F(ConsoleTest, RedirectedLineEndsAreCrLfAlsoInsideTexts) {
  console.PrintString("a\nb\rc", Ending::LineEnd);
  console.Flush();
  EXPECT_EQ("a\r\nb\r\nc\r\n", terminal.out);
}

// A screen is written as each line ends. A file or pipe takes the lines
// in a few writes, and always the lines before a question, then the
// question; standard error, which may be the woven lines' stream, and a
// console that shares its stream with them, take each line as it ends.
TEST_F(ConsoleTest, OnlyARedirectedConsoleHoldsItsLines) {
  struct Case {
    const char* name;
    bool screen;
    std::function<void(Console&)> before;
    bool held;
  };
  const Case kCases[] = {
      {"a file or pipe", false, [](Console&) {}, true},
      {"a screen", true, [](Console&) {}, false},
      {"standard error", false, [](Console& c) { c.MoveToStandardError(); },
       false},
      {"the woven lines' stream", false, [](Console& c) { c.WriteEachLine(); },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTerminal fresh_terminal{process, files};
    fresh_terminal.output_is_terminal = c.screen;
    Console fresh(fresh_terminal);
    c.before(fresh);
    fresh.PrintString("one", Ending::LineEnd);
    const std::string& shown = fresh_terminal.console_on_error
                                   ? fresh_terminal.err
                                   : fresh_terminal.out;
    EXPECT_EQ(c.held ? "" : "one\r\n", shown);
    fresh.Flush();
    EXPECT_EQ("one\r\n", shown);
  }
  // What is held never outgrows the room taken at the start: a long run of
  // lines goes out in writes of a few kilobytes, whole.
  const std::string line(79, 'x');
  for (int i = 0; i < 200; ++i) console.PrintString(line, Ending::LineEnd);
  EXPECT_GT(terminal.out.size(), size_t{8000});
  EXPECT_LT(terminal.out.size(), size_t{200 * 81});
  console.Flush();
  EXPECT_EQ(size_t{200 * 81}, terminal.out.size());
  EXPECT_LE(terminal.largest_console_write, size_t{4096});
  EXPECT_LE(terminal.console_writes, 200 * 81 / (4096 - 512) + 1);
  // The lines before a question go out before it is asked.
  terminal.out.clear();
  process.in = "out\n";
  console.PrintString("before", Ending::LineEnd);
  EXPECT_EQ("out", console.AskText("Q: ", kTestSite));
  EXPECT_EQ("before\r\nQ: ", terminal.out);
  // Nor where one text is longer than the room, with no line end in it.
  FakeTerminal long_terminal{process, files};
  Console long_console(long_terminal);
  const std::string text(10000, 'y');
  long_console.PrintString(text, Ending::None);
  long_console.Flush();
  EXPECT_EQ(text, long_terminal.out);
  EXPECT_LE(long_terminal.largest_console_write, size_t{4096});
}

TEST_F(ConsoleTest, LabelAndIntegerShareTheLine) {
  console.PrintString("Start column: ", Ending::None);
  console.PrintInteger(5, Ending::LineEnd);
  console.PrintString("Num spaces: ", Ending::None);
  console.PrintInteger(-2, Ending::LineEnd);
  console.PrintString("Done. ", Ending::None);
  console.PrintSingle(int64_t{1234}, Ending::None);
  console.PrintString(" lines in output file.", Ending::LineEnd);
  console.Flush();
  EXPECT_EQ(
      "Start column:  5 \r\nNum spaces: -2 \r\n"
      "Done.  1234  lines in output file.\r\n",
      terminal.out);
}

// The 80-column fit rule, one case a row: what is printed, on a redirected
// output or on a screen, and what the console shows.
TEST_F(ConsoleTest, AnItemThatWouldPassColumn80MovesWhole) {
  struct Case {
    const char* name;
    bool screen;
    std::function<void(Console&)> print;
    std::string shown;
    bool characters = false;  // --utf8
    bool lf = false;          // --lf
  };
  const std::string x75(75, 'x'), x73(73, 'x'), y100(100, 'y');
  std::string accents50, accents85;
  for (int i = 0; i < 85; ++i) (i < 50 ? accents50 : accents85) += "\xC3\xA9";
  accents85 = accents50 + accents85;
  const Case kCases[] = {
      {"an item that would pass column 80 moves whole", false,
       [&](Console& c) {
         c.PrintString(x75, Ending::None);
         c.PrintInteger(-32768, Ending::LineEnd);  // 7 characters
       },
       x75 + "\r\n-32768 \r\n"},
      {"an item that just fits stays; one more character moves", false,
       [&](Console& c) {
         c.PrintString(x73, Ending::None);
         c.PrintInteger(-32768, Ending::None);
         c.PrintString("z", Ending::None);
       },
       x73 + "-32768 \r\nz"},
      {"a long item at column 0 is written whole, not wrapped", false,
       [&](Console& c) {
         c.PrintString(y100, Ending::None);
         c.PrintString("z", Ending::LineEnd);
       },
       y100 + "\r\nz\r\n"},
      // On a screen a full line wraps by itself, and the column counts on
      // from the wrap: an item that fits there stays, one that does not
      // moves.
      {"on a screen the column counts from its own wrap", true,
       [&](Console& c) {
         c.PrintString(std::string(85, 'x'), Ending::None);
         c.PrintInteger(-32768, Ending::None);  // columns 6-12
         c.PrintString(std::string(68, 'y'), Ending::None);
         c.PrintInteger(-32768, Ending::LineEnd);
       },
       std::string(85, 'x') + "-32768 " + std::string(68, 'y') +
           "\r\n-32768 \r\n"},
      {"the grouped field of a progress line takes no fit rule", false,
       [&](Console& c) {
         c.PrintString("Line number ", Ending::None);
         c.PrintGrouped(100);
         c.PrintString(": ", Ending::None);
         c.PrintString("abc", Ending::LineEnd);
       },
       "Line number         100: abc\r\n"},
      {"under --utf8 fifty accented letters take fifty columns", false,
       [&](Console& c) {
         c.PrintString(std::string(30, 'x'), Ending::None);
         c.PrintString(accents50, Ending::None);
         c.PrintString("z", Ending::None);
       },
       std::string(30, 'x') + accents50 + "\r\nz", true},
      {"without it they take a column a byte", false,
       [&](Console& c) {
         c.PrintString(std::string(30, 'x'), Ending::None);
         c.PrintString(accents50, Ending::None);
         c.PrintString("z", Ending::None);
       },
       std::string(30, 'x') + "\r\n" + accents50 + "\r\nz"},
      {"on a screen the wrap counts characters under --utf8", true,
       [&](Console& c) {
         c.PrintString(accents85, Ending::None);
         c.PrintInteger(-32768, Ending::None);  // columns 6-12
       },
       accents85 + "-32768 ", true},
      {"--lf ends a line off a terminal with LF", false,
       [&](Console& c) { c.PrintString("a\rb", Ending::LineEnd); }, "a\nb\n",
       false, true},
      {"--lf leaves CR LF on a terminal", true,
       [&](Console& c) { c.PrintString("a", Ending::LineEnd); }, "a\r\n", false,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    terminal.out.clear();
    terminal.output_is_terminal = c.screen;
    Console fresh(terminal);
    if (c.characters) fresh.CountCharacters();
    if (c.lf) fresh.EndLinesWithLf();
    c.print(fresh);
    fresh.Flush();
    EXPECT_EQ(c.shown, terminal.out);
  }
}

TEST_F(ConsoleTest, TabsMoveToTheNextMultipleOfEight) {
  struct Case {
    const char* text;
    int column;
  };
  const Case kCases[] = {
      {"\t", 8}, {"abc\t", 8}, {"12345678\t", 16}, {"a\t\tb", 17}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.text));
    terminal.out.clear();
    console.PrintString(c.text, Ending::None);
    // What fills the line from the tab's column on fits it exactly: one
    // character more moves to the next line.
    const std::string rest(static_cast<size_t>(80 - c.column), 'f');
    console.PrintString(rest, Ending::None);
    console.PrintString("g", Ending::LineEnd);
    console.Flush();
    EXPECT_EQ(c.text + rest + "\r\ng\r\n", terminal.out);
  }
}

TEST_F(ConsoleTest, AskTextRepeatsTheQuestionAfterABadReply) {
  process.in = "a,b\n\"x\" y\r\n  my file  \n";
  EXPECT_EQ("my file", console.AskText("Enter output file name: ", kTestSite));
  console.Flush();
  EXPECT_EQ(
      "Enter output file name: \r\n\r\nRedo from start\r\n"
      "Enter output file name: \r\n\r\nRedo from start\r\n"
      "Enter output file name: \r\n",
      terminal.out);
  // A reply read from a pipe or a file is no typing: nothing is echoed.
  EXPECT_EQ("", terminal.echoed);
}

TEST_F(ConsoleTest, AskTextFailsAtTheEndOfInput) {
  process.in = "partial";
  ExpectFailure(FailureCode::InputPastEndOfFile,
                [&] { (void)console.AskText("Q: ", kTestSite); });
}

TEST_F(ConsoleTest, AskTextKeepsAt255Characters) {
  process.in = std::string(300, 'n') + "\n";
  EXPECT_EQ(std::string(255, 'n'), console.AskText("Q: ", kTestSite));
}

TEST_F(TypingTest, TheLineEditorTakesTheKeysOfAConsole) {
  const std::string kLeft = "\x1b[D";
  const std::string kRight = "\x1b[C";
  const std::string kUp = "\x1b[A";
  const std::string kHome = "\x1b[H";
  const std::string kEnd = "\x1b[F";
  const std::string kIns = "\x1b[2~";
  const std::string kDel = "\x1b[3~";
  const std::string kPageUp = "\x1b[5~";
  const std::string kCtrlLeft = "\x1b[1;5D";
  const std::string kCtrlDel = "\x1b[3;5~";
  const std::string kEsc = "\x1b";
  const std::string kBackspace = "\x7f";
  const std::string kCtrlH = "\b";
  const std::string kCtrlU = "\x15";
  const std::string kEnter = "\r";
  const std::string kEAcute = "\xc3\xa9";
  const std::string kEuro = "\xe2\x82\xac";
  const std::string kSmile = "\xf0\x9f\x98\x80";
  // U+07FF, U+0800, U+FFFD and U+10000: the edges of the lead bytes of
  // two, three and four bytes.
  const std::string kLeadEdges =
      "\xdf\xbf"
      "\xe0\xa0\x80"
      "\xef\xbf\xbd"
      "\xf0\x90\x80\x80";
  struct Case {
    std::string keys;
    std::string reply;
  };
  const Case kCases[] = {
      {"ab" + kBackspace + "c" + kEnter, "ac"},
      {"ab" + kCtrlH + "c" + kEnter, "ac"},
      {"abc" + kLeft + kLeft + "x" + kEnter, "axbc"},
      {"abc" + kLeft + kLeft + kBackspace + kEnter, "bc"},
      {"abc" + kHome + kDel + kEnter, "bc"},
      {"abc" + kDel + kEnter, "abc"},             // nothing under the cursor
      {"abc" + kHome + kCtrlDel + kEnter, "bc"},  // moves like Del
      {"abc" + kIns + kHome + "xy" + kEnter, "xyc"},
      {"ab" + kIns + kIns + kHome + "x" + kEnter, "xab"},  // inserting again
      {"abc" + kIns + kLeft + "xyz" + kEnter, "abxyz"},    // overwrite runs on
      {"abc\x1bOH\x1bOF" + std::string("d") + kEnter, "abcd"},
      {"abc\x1b[1~z\x1b[4~!" + kEnter, "zabc!"},
      {"abc\x1b[7~z\x1b[8~!" + kEnter, "zabc!"},
      {"abc\x01z\x05!" + kEnter, "zabc!"},       // Ctrl-A, Ctrl-E
      {"abc\x02\x02\x06z" + kEnter, "abzc"},     // Ctrl-B, Ctrl-F
      {"a" + kCtrlLeft + "b" + kEnter, "ba"},    // moves like Left
      {"a" + kUp + "b\x1bOBc" + kEnter, "abc"},  // Up, Down: no use
      {"a" + kPageUp + "b" + kEnter, "ab"},
      {"xyz" + kEsc + "ok" + kEnter, "ok"},  // the key after Esc counts
      {"xyz" + kEsc + kEnter, ""},           // Enter after Esc too
      {"xyz" + kEsc + kLeft + "a" + kEnter, "a"},
      {"ab" + kCtrlU + "c" + kEnter, "c"},
      {kBackspace + "\x01q" + kEnter, "q"},
      {kEAcute + kLeft + "x" + kEnter, "x" + kEAcute},  // moves as one
      {"a" + kEuro + "b" + kLeft + kLeft + kBackspace + kEnter, kEuro + "b"},
      {"a" + kSmile + kLeft + "x" + kEnter, "ax" + kSmile},  // four bytes
      // A lead byte with no continuation is a key, and the next one counts.
      // In overwrite mode each key takes one character's place, whatever
      // its bytes.
      {"abcde" + kHome + kIns + kLeadEdges + kEnter, kLeadEdges + "e"},
      {"abc" + kHome + kIns + kEAcute.substr(0, 1) + "x" + kEnter, "\xc3xc"},
      {kRight + kLeft + kEnd + "a" + kEnter, "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.keys));
    process.in += c.keys;
    EXPECT_EQ(c.reply, console.AskText("? ", kTestSite));
  }
  // The typing is echoed to the screen only; standard output gets the
  // prompt and the line end.
  EXPECT_EQ(std::string::npos, terminal.out.find("ac"));
  EXPECT_NE(std::string::npos, terminal.echoed.find("ab\b \bc"));
}

TEST_F(TypingTest, TheLineEditorKeepsAt255Characters) {
  process.in = std::string(300, 'n') + "\x1b[H" + "\x1b[2~" + "yy\r";
  EXPECT_EQ("yy" + std::string(253, 'n'), console.AskText("Q: ", kTestSite));
  EXPECT_EQ(std::string(45, '\a'), std::string(terminal.echoed.begin() + 255,
                                               terminal.echoed.begin() + 300));
}

// The terminal stops echoing before the question shows, so that keys
// typed the moment it appears are not echoed twice; Ctrl-C becomes a key
// only once the question is written, so that a write that waits can be
// broken off; and the terminal echoes again before the line end that
// closes the reply.
TEST_F(TypingTest, KeyEntrySpansTheQuestionAndTheReply) {
  process.in = "out\r";
  EXPECT_EQ("out", console.AskText("Q: ", kTestSite));
  EXPECT_EQ(std::optional<size_t>(0), terminal.key_entry_began);
  EXPECT_EQ(std::optional<size_t>(3), terminal.signal_keys_taken);
  EXPECT_EQ(std::optional<size_t>(3), terminal.key_entry_ended);
  console.Flush();
  EXPECT_EQ("Q: \r\n", terminal.out);
}

// The break end drops the keys typed after the Ctrl-C, so that they do
// not reach the shell.
TEST_F(TypingTest, CtrlCWhileTypingIsTheBreakEnd) {
  const char* const kKeys[] = {"abc\x03", "abc\x1b\x03"};
  for (const char* keys : kKeys) {
    SCOPED_TRACE(Escaped(keys));
    process.in = keys;
    const int discards = terminal.discards;
    ExpectEnd(EndKind::Break, FailureCode::None,
              [&] { (void)console.AskText("Q: ", kTestSite); });
    EXPECT_EQ(discards + 1, terminal.discards);
  }
}

TEST_F(TypingTest, CtrlCTakesTheCursorToTheEndFirst) {
  process.in = "abc\x1b[D\x1b[D\x03";
  ExpectEnd(EndKind::Break, FailureCode::None,
            [&] { (void)console.AskText("Q: ", kTestSite); });
  EXPECT_EQ("abc\b\bbc", terminal.echoed);
}

// A key sequence that the end of input cuts short ends the reply as the
// end of input does; the bytes 0x20 to 0x2F inside one belong to it, and
// only the byte after them names the key.
TEST_F(TypingTest, KeySequencesRunToTheirFinalByte) {
  process.in =
      "ab\x1b[ Dc\r"
      "ab\x1b[1;2 !Dc\r";
  EXPECT_EQ("acb", console.AskText("Q: ", kTestSite));
  EXPECT_EQ("acb", console.AskText("Q: ", kTestSite));
  for (const char* keys : {"abc\x1b[", "abc\x1b[2", "abc\x1bO"}) {
    SCOPED_TRACE(Escaped(keys));
    process.in += keys;
    ExpectFailure(FailureCode::InputPastEndOfFile,
                  [&] { (void)console.AskText("Q: ", kTestSite); });
  }
}

// Ctrl-D on an empty reply is the end of input; after some typing it is
// a key without use, and the typing goes on.
TEST_F(TypingTest, CtrlDEndsOnlyAnEmptyReply) {
  process.in =
      "ab\x04"
      "c\r\x04";
  EXPECT_EQ("abc", console.AskText("Q: ", kTestSite));
  EXPECT_EQ("ab\ac\r\n", terminal.echoed);
  ExpectFailure(FailureCode::InputPastEndOfFile,
                [&] { (void)console.AskText("Q: ", kTestSite); });
}

TEST(ParseTextItem, FollowsTheItemRules) {
  struct Case {
    const char* reply;
    std::optional<std::string> item;
  };
  const Case kCases[] = {
      {"  ctl.txt  ", "ctl.txt"},
      {"\"my file\"", "my file"},
      {"\"a,b", "a,b"},
      {"a\"b", "a\"b"},
      {"", ""},
      {"   ", ""},
      {"\t\n name", "name"},
      {"name\t", "name\t"},  // trailing tabs stay
      {"\"q\"  \t", "q"},
      {"a,b", std::nullopt},
      {"a,", std::nullopt},
      {"\"q\" x", std::nullopt},
      {"\"q\",", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.reply));
    EXPECT_EQ(c.item, ParseTextItem(c.reply));
  }
}

}  // namespace
}  // namespace colweave
