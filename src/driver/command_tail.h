#ifndef COLWEAVE_DRIVER_COMMAND_TAIL_H_
#define COLWEAVE_DRIVER_COMMAND_TAIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/file_names.h"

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
// output is opened.
struct RunOptions {
  bool sync = false;
  bool strict = false;
};

// The program's arguments (argv[0], its own name, left out) taken as the
// GNU tools take options. -h and --help, -V and --version ask for an
// answer wherever they stand, the first of them winning; --sync and
// --strict count wherever they stand, once however often they are given;
// "--" ends the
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
    ExtraOperand,
    NoOutputName
  };
  Answer answer = Answer::Run;
  std::string_view unknown;  // the unknown option, as given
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
