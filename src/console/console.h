#ifndef COLWEAVE_CONSOLE_CONSOLE_H_
#define COLWEAVE_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_end.h"
#include "platform/terminal.h"
#include "text/columns.h"

namespace colweave {

enum class Ending { None, LineEnd };

inline constexpr int kConsoleWidth = 80;

// Everything the program shows on the console, standard output or, when
// that takes the woven lines, standard error, and the one question it
// asks. It keeps the console's column itself, so that numbers and short texts
// are never broken across two lines of an 80-column console.
//
// Output is gathered and handed to the system at every line end where the
// console is a terminal or standard error, and otherwise a few kilobytes at
// a time; always before a reply is read and when Flush asks. Every line end is
// CR LF, or LF where asked and the console is no terminal. While the run goes
// on, a write that the user's Ctrl-C cut short, waiting for its reader, ends
// the run with the break end.
class Console {
 public:
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Whether standard input and standard output are terminals, asked of
  // the system the first time it matters: a run that never wraps a line,
  // asks nothing and pauses for nothing never asks.
  bool InputIsConsole() { return IsTerminal(0, &input_is_console_); }
  bool OutputIsConsole() {
    return IsTerminal(terminal_.ConsoleDescriptor(), &output_is_console_);
  }

  // From now on the console's lines go to standard error, and it is asked
  // whether that is a terminal. What is gathered goes out first.
  void MoveToStandardError();
  // From now on every line goes out as it ends, as on a terminal: the
  // console's stream takes the woven lines too, and the two keep their
  // order.
  void WriteEachLine() {
    Flush();
    hold_ = false;
  }
  // From now on a line ends with LF alone where the console is no
  // terminal (--lf): a terminal takes CR LF still.
  void EndLinesWithLf() { lf_ = true; }
  // From now on the console's columns are UTF-8 characters (--utf8): a
  // well-formed sequence takes one, in the column count and the fit rule.
  void CountCharacters() { columns_ = ColumnRule({0, true}); }
  // The line end the console writes: CR LF, or LF.
  std::string_view LineEnd() {
    return lf_ && !OutputIsConsole() ? "\n" : "\r\n";
  }

  // At the end of the run: a write that the user's Ctrl-C cut short ends
  // nothing any more.
  void EndBreaking() { breakable_ = false; }

  void PrintString(std::string_view text, Ending ending);
  void PrintInteger(int16_t value, Ending ending);
  // A count in the free format (FreeFormatText).
  void PrintSingle(int64_t value, Ending ending);
  // The "###,###,###" field, without the fit rule and without an ending.
  void PrintGrouped(int64_t value);

  // Writes `prompt`, reads one reply line and returns its text item,
  // asking again after "Redo from start" while the reply breaks the item
  // rules. The end of standard input fails with "Input past end of file"
  // at `where`; Ctrl-C while typing on the console ends the run with the
  // break end.
  std::string AskText(std::string_view prompt, FailureLocation where);

  // Writes text as it stands, without the fit rule.
  void Write(std::string_view text);
  void WriteLineEnd();
  // Hands everything gathered so far to the system.
  void Flush();
  // What is gathered and not yet handed over.
  const std::string& held() const { return pending_; }

 private:
  void ApplyFitRule(size_t length);
  // Reads the reply line; nullopt at the end of standard input.
  std::optional<std::string> ReadReply();
  // The reply typed on the console, key by key (KeyReader) into the line
  // editor (ReplyEditor), with its echo: Enter ends it, Ctrl-C ends the
  // run with the break end, Ctrl-D on an empty reply is the end of input.
  std::optional<std::string> EditReply();
  void Echo(const std::string& text);
  bool IsTerminal(int fd, std::optional<bool>* known) {
    if (!known->has_value()) *known = terminal_.IsTerminal(fd);
    return **known;
  }

  Terminal& terminal_;
  std::optional<bool> input_is_console_;
  std::optional<bool> output_is_console_;
  bool breakable_ = true;
  bool lf_ = false;
  bool hold_ = true;
  ColumnRule columns_;
  int column_ = 0;
  std::string pending_;
};

// The text item of a reply: leading blanks, tabs and line feeds skipped;
// a quoted item up to the next double quote, after which only blanks, tabs
// and line feeds may follow; otherwise everything up to the end, which must
// hold no comma, without its trailing blanks. nullopt when the reply breaks
// these rules ("Redo from start").
std::optional<std::string> ParseTextItem(std::string_view reply);

}  // namespace colweave

#endif  // COLWEAVE_CONSOLE_CONSOLE_H_
