/*
 * Answers the command lines that ask for something other than a run and returns their exit status;
 * a run gets nullopt. RunInfoOption picks the case from the answer that ReadCommandLine settled:
 * help and version go out through Answer, refusals through Refuse. The help text is put together
 * on demand from a fixed head, one line for each row of the column table, a fixed tail and the
 * documentation path, which DocumentationFolder works out from where the program stands.
 */
#include "driver/info_options.h"

#include <string>
#include <string_view>

#include "base/texts.h"
#include "control/control_columns.h"

namespace colweave {

namespace {

constexpr std::string_view kHelpHead =
    "Usage: colweave [OPTION]... CONTROLFILE [OUTFILE]\n"
    "Weave column slices of up to 10 text files into one text file, as the\n"
    "fixed columns of CONTROLFILE say; OUTFILE is asked for when not given.\n"
    "With - as CONTROLFILE the control file comes from standard input; with\n"
    "- as OUTFILE the woven lines go to standard output, and the console's\n"
    "lines to standard error.\n"
    "\n"
    "CONTROLFILE has one line per input; a line that begins with * is a\n"
    "comment.\n";

// The last line is left open on purpose: the documentation path is appended to it.
constexpr std::string_view kHelpTail =
    "\n"
    "Lines read end at CR LF, at a CR or at an LF; the output file has CR LF\n"
    "line ends. A tab is one column and a byte one character unless the\n"
    "options below say otherwise; line numbers end at 32767.\n"
    "\n"
    "Options:\n"
    "  --lf           end the output's lines with LF alone, and the console's\n"
    "                 where it is no terminal\n"
    "  --tabs[=N]     expand each tab of an input line to the next stop of N\n"
    "                 columns (1 to 100; 8 when N is not given)\n"
    "  --utf8         count the columns of input lines in UTF-8 characters\n"
    "  --strict       stop the run before the output is opened when the\n"
    "                 control file gave a warning\n"
    "  --sync         flush the output and its folder to the device before\n"
    "                 \"Done.\"\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end the options: an argument after it that begins\n"
    "                 with - is a name\n"
    "\n"
    "Stops, failures and warnings are said on standard error too, as\n"
    "\"colweave: WHERE: WHAT\".\n"
    "\n"
    "Exit status:\n"
    "  0    the output file is written\n"
    "  1    the usage, a check message or a failure report stopped the run\n"
    "  130  Ctrl-C broke the run off\n"
    "  141  the reader of the output pipe went (SIGPIPE)\n"
    "\n"
    "Manual: man colweave\n"
    "The whole format and every message: ";

// COLWEAVE_VERSION must be a string literal, because it is joined to its neighbours at compile
// time.
constexpr std::string_view kVersion =
    "colweave " COLWEAVE_VERSION
    "\n"
    "Copyright (C) 2026 The COLWEAVE developers.\n"
    "License MIT <https://opensource.org/licenses/MIT>: free to use, change "
    "and share.\n";

// "  columns 21-30  start line: ..." for one row of the column table.
std::string ColumnLine(const ControlColumns& columns) {
  std::string first = std::to_string(columns.first);
  // Both ends are inclusive, hence the minus 1: a first column of 21 and a width of 10 give 21-30.
  std::string last = std::to_string(columns.first + columns.width - 1);
  std::string line = "  columns ";
  // Right-aligns the first column in two places, so 1 gets one blank and 21 none. The column
  // number must have at most two digits, or the unsigned count would wrap.
  line.append(2 - first.size(), ' ');
  line += first + "-" + last + "  ";
  line += columns.meaning;
  line += '\n';
  return line;
}

// The values follow the field order of InstallLayout: the two folders below the prefix, then the
// configured fallback.
constexpr InstallLayout kInstallLayout = {COLWEAVE_BIN_DIR, COLWEAVE_DOC_SUBDIR,
                                          COLWEAVE_DOC_DIR};

// Writes an answer; when it cannot be written, says so on standard error,
// as other tools do, and the status is 1.
int Answer(Terminal& terminal, std::string_view text) {
  std::string why;
  if (terminal.WriteAnswer(text, &why)) return 0;
  terminal.WriteStandardError(std::string(texts::kProgram) +
                              std::string(texts::kWriteError) + why + "\n");
  return 1;
}

// A command line refused: why, and the way to the help, on standard error;
// the status is 1.
int Refuse(Terminal& terminal, std::string_view why) {
  terminal.WriteStandardError(std::string(texts::kProgram) + std::string(why) +
                              "\n" + std::string(texts::kTryHelp) + "\n");
  return 1;
}

}  // namespace

std::optional<int> RunInfoOption(Process& process, Terminal& terminal,
                                 const CommandLine& line) {
  switch (line.answer) {
    case CommandLine::Answer::Run:
      return std::nullopt;
    case CommandLine::Answer::UnknownOption:
      return Refuse(terminal,
                    texts::Filled(texts::kUnknownOption, {line.unknown}));
    case CommandLine::Answer::InvalidTabSize:
      return Refuse(terminal,
                    texts::Filled(texts::kInvalidTabSize, {line.unknown}));
    case CommandLine::Answer::ExtraOperand:
      return Refuse(terminal,
                    texts::Filled(texts::kExtraOperand, {line.operand}));
    case CommandLine::Answer::NoOutputName:
      return Refuse(terminal, texts::kNoOutputName);
    case CommandLine::Answer::Version:
      return Answer(terminal, kVersion);
    // Help leaves the switch because its text has to be built first; the other cases return at
    // once.
    case CommandLine::Answer::Help:
      break;
  }
  {
    std::string help(kHelpHead);
    // Taking the lines from the table keeps the help in step with the columns it defines.
    for (const ControlColumns& columns : kControlColumns) {
      help += ColumnLine(columns);
    }
    help += kHelpTail;
    help += DocumentationFolder(process.ProgramPath(), kInstallLayout);
    help += "/COLWEAVE.DOC\n";
    return Answer(terminal, help);
  }
}

std::string DocumentationFolder(std::string_view program_path,
                                const InstallLayout& layout) {
  // The leading slash makes the match cover a whole folder name: "/opt/sbin" does not end with
  // "/bin".
  const std::string bin_suffix = "/" + std::string(layout.bin_dir);
  // The prefix can be swapped only when both folders are relative. The empty tests come first
  // because front() on an empty view is undefined.
  const bool relative = !layout.bin_dir.empty() && !layout.doc_dir.empty() &&
                        layout.bin_dir.front() != '/' &&
                        layout.doc_dir.front() != '/';
  const size_t slash = program_path.rfind('/');
  if (relative && slash != std::string_view::npos) {
    const std::string_view folder = program_path.substr(0, slash);
    if (folder.ends_with(bin_suffix)) {
      // For "/opt/x/bin/colweave" with a bin_dir of "bin", the folder is "/opt/x/bin" and the
      // prefix "/opt/x", to which doc_dir is joined. For "/bin/colweave" the prefix is empty and
      // the result starts at the root.
      std::string prefix(folder.substr(0, folder.size() - bin_suffix.size()));
      return prefix + "/" + std::string(layout.doc_dir);
    }
  }
  // Reached when the path holds no slash, when the folder does not match, or when the layout is
  // not relative.
  return std::string(layout.configured_doc_dir);
}

}  // namespace colweave
