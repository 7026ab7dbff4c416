#ifndef COLWEAVE_DRIVER_COMMAND_TAIL_H_
#define COLWEAVE_DRIVER_COMMAND_TAIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/file_names.h"
#include "text/columns.h"

namespace colweave {

// The words of the command line, each as the user wrote it. Every argument
// is one word, taken whole: the blanks around it do not count, a blank
// inside it belongs to it, and an argument of blanks only is no word. The
// first CR or NUL ends the command line: its argument is cut there and the
// arguments after it are dropped. The words, joined with single blanks,
// hold at most kTextLimit characters; a word that crosses the limit is cut
// there and the words after it are dropped.
struct CommandTail {
  std::vector<std::string> words;

  bool empty() const { return words.empty(); }
};

CommandTail ReadCommandTail(int argc, const char* const* argv);
// The same rules applied to arguments handed over as texts.
CommandTail CommandTailFrom(const std::vector<std::string_view>& arguments);

// What the options ask of a run: with `sync`, the output's bytes and its
// folder's names reach the device before the run says "Done."; with
// `strict`, a control file that gave a warning stops the run before the
// output is opened; with `lf`, the output's lines, and the console's
// where it is no terminal, end with LF alone; `text` says how the
// columns of the inputs' lines are counted (--utf8, --tabs).
struct RunOptions {
  bool sync = false;
  bool strict = false;
  bool lf = false;
  TextOptions text;
};

// The program's arguments (argv[0], its own name, left out) taken as the
// GNU tools take options. -h and --help, -V and --version ask for an
// answer wherever they stand, the first of them winning; --sync,
// --strict, --lf and --utf8 count wherever they stand, once however often
// they are given; --tabs and --tabs=N (N from 1 to 100, --tabs alone 8)
// the same, the last one winning, and a tab size that is no such N is
// refused, as an answer that wins when it comes first. "--" ends the
// options, so that a later argument that begins with "-" is a name; any
// other argument longer than "-" that begins with it is an unknown
// option, which wins as well when it comes first. Options are taken
// whole ("-hV" and "--hel" are unknown), the blanks around them not
// counting. Every other argument, "-" among them, is kept for the command
// tail, in order. A command line that asks for a run and whose tail holds
// more than two name words is refused for its extra operand, and one
// whose one name word is "-", the control file from standard input, for
// the output name it lacks: a slip at the prompt never reaches a file.
struct CommandLine {
  enum class Answer {
    Run,
    Help,
    Version,
    UnknownOption,
    InvalidTabSize,
    ExtraOperand,
    NoOutputName
  };
  Answer answer = Answer::Run;
  std::string_view unknown;  // the unknown option, or the tab size, as given
  std::string operand;       // the extra operand, the third name word
  RunOptions options;
  std::vector<std::string_view> arguments;
};
CommandLine ReadCommandLine(int argc, const char* const* argv);

// Sets `word` to word n of `tail` with the letters a-z upper-cased, or to
// the empty text when the tail has fewer words. For n of 0 or less `word`
// is left as it was.
void GETARG(const CommandTail& tail, int n, std::string& word);

// Word n of the tail as written and upper-cased; empty past the last word.
TypedName CommandWord(const CommandTail& tail, int n);

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_COMMAND_TAIL_H_
