#include "driver/run_program.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/texts.h"
#include "console/diagnostics.h"
#include "control/control_reader.h"
#include "control/file_table.h"
#include "driver/closing_sequence.h"
#include "driver/info_options.h"
#include "files/file_names.h"
#include "weave/output_builder.h"
#include "weave/positioning.h"

namespace colweave {

namespace {

// The name of the standard streams.
constexpr std::string_view kStandardStreams = "-";

constexpr FailureLocation kUsageStop{kMainBase, 0x0136};
constexpr FailureLocation kStrictStop{kMainBase, 0x0224};
constexpr FailureLocation kAskSite{kMainBase, 0x0198};
constexpr FailureLocation kOpenControlSite{kMainBase, 0x01D6};
constexpr FailureLocation kCloseAllSite{kMainBase, 0x0C12};
// Where the closing closes the channels a run left open.
constexpr FailureLocation kEndActionSite{kMainBase, 0x0C5E};

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Where a run that finds no memory left for what it needs ends, wherever
// it was.
constexpr FailureLocation kOutOfMemorySite{kMainBase, 0x0C80};

// Before anything is written or opened: what standard output is decides
// whether its writes may meet a broken pipe, and its file must be known
// before any file is compared with it.
void StartRun(Process& process, Console& console, ChannelTable& channels) {
  channels.NoteStandardOutput();
  process.CatchInterrupts();
  const std::string no87 = process.Environment("NO87");
  if (!IsBlank(no87)) {
    console.Write(no87);
    console.WriteLineEnd();
  }
}

// The console's lines go to standard error, where standard output takes
// the woven lines.
void MoveConsoleToStandardError(Console& console, ChannelTable& channels,
                                ClosingSequence& closing) {
  console.MoveToStandardError();
  channels.NoteConsoleOnStandardError();
  // Its line ends are standard error's now.
  closing.ReportLackOfMemoryAt(kOutOfMemorySite);
}

// How the lines on standard error name a file: as written, "-" as the
// stream it stands for.
std::string_view ShownName(const TypedName& name, std::string_view stream) {
  return name.written == kStandardStreams ? stream
                                          : std::string_view(name.written);
}

// Returns only at the normal end; every other end is a thrown RunEnd.
void RunSequence(const CommandTail& tail, const RunOptions& options,
                 Process& process, Console& console, ChannelTable& channels,
                 Diagnostics& diagnostics, ClosingSequence& closing) {
  console.PrintString(texts::kBanner, Ending::LineEnd);
  if (tail.empty()) {
    console.PrintString(texts::kUsage, Ending::LineEnd);
    console.PrintString(texts::kSeeDocumentation, Ending::LineEnd);
    StopRun(kUsageStop, {texts::kNoControlFile});
  }

  const TypedName control_name = CommandWord(tail, 1);
  TypedName output_name = CommandWord(tail, 2);
  if (output_name.written.empty()) {
    // The reply may come from a file behind standard input: it is locked
    // before a byte of it is read.
    channels.LockStandardInput(kAskSite);
    output_name =
        TypedName::AsWritten(console.AskText(texts::kAskOutputName, kAskSite));
    // Standard output takes the woven lines from the reply's end on.
    if (output_name.written == kStandardStreams) {
      MoveConsoleToStandardError(console, channels, closing);
    }
  }

  channels.OpenForReading(control_name, kControlChannel, kOpenControlSite,
                          {ShownName(control_name, texts::kStandardInput),
                           ChannelNote::kLineInHand});
  FileTable table;
  ReadControlFile(channels, console, diagnostics, &table);
  // Under --strict a warning is the job's fault: the run stops before a
  // byte of any file changes.
  if (options.strict && diagnostics.warnings() > 0) {
    console.PrintString(texts::kStrictStop, Ending::LineEnd);
    StopRun(kStrictStop,
            {texts::Filled(texts::kStrictFinding,
                           {std::to_string(diagnostics.warnings())}),
             kControlChannel});
  }
  PositionInputs(table, channels, console);
  // The screen as the output shares standard output with the console.
  const DeviceName device = DeviceOf(output_name.written);
  if (device == DeviceName::Screen || device == DeviceName::Console) {
    console.WriteEachLine();
  }
  const ColumnRule rule(options.text);
  int64_t line_count = BuildOutput(table, channels, console, output_name, rule);
  // A Ctrl-C that came before the output takes its name ends the run with
  // the break end, the old output as it was.
  if (process.InterruptNoted()) BreakRun();
  // The console's lines so far go out first: a write of them that waits
  // for its reader is one that the user's Ctrl-C still breaks off, with
  // the old output as it was.
  console.Flush();
  if (std::optional<RunEnd> failed =
          channels.CloseAllBeforeExit(kCloseAllSite)) {
    EndRun(*failed);
  }
  // The output has its name: the run is done, and a Ctrl-C from here on
  // ends nothing but a write of the closing line that waits.
  console.EndBreaking();

  console.PrintString(texts::kDone, Ending::None);
  console.PrintSingle(line_count, Ending::None);
  console.PrintString(texts::kDoneTail, Ending::LineEnd);
}

}  // namespace

namespace {

// A run with no memory even for its console or its command line's words
// writes "Out of memory" on a line of its own and fails; no file is open
// yet, so there is nothing to close.
int ReportNoRoomToStart(Terminal& terminal) {
  (void)terminal.WriteConsole(texts::kNoRoomToStart.data(),
                              texts::kNoRoomToStart.size());
  terminal.WriteStandardError(texts::kNoMemoryLine);
  return ExitStatus(EndKind::Failure);
}

int RunOnConsole(Process& process, FileSystem& files, Terminal& terminal,
                 const CommandTail& tail, size_t block_size,
                 const RunOptions& options) {
  // The console's flags are taken before the missing handles are opened:
  // a closed handle is no terminal, as /dev/null is none.
  Console console(terminal);
  ChannelTable channels(files, process, block_size);
  if (options.sync) channels.SyncOutputs();
  if (options.lf) {
    channels.EndLinesWithLf();
    console.EndLinesWithLf();
  }
  if (options.text.utf8) console.CountCharacters();
  Diagnostics diagnostics(terminal, &console);
  ClosingSequence closing(process, terminal, console, channels, kEndActionSite,
                          &diagnostics);
  closing.ReportLackOfMemoryAt(kOutOfMemorySite);
  try {
    // With "-" as the output, standard output takes the woven lines, and
    // the console writes to standard error from the start. "-" as the
    // control file leaves standard output to the console.
    if (CommandWord(tail, 2).written == kStandardStreams) {
      MoveConsoleToStandardError(console, channels, closing);
    }
    StartRun(process, console, channels);
    RunSequence(tail, options, process, console, channels, diagnostics,
                closing);
  } catch (const RunEnd& end) {
    return closing.Run(end);
  } catch (const std::bad_alloc&) {
    return closing.Run(
        RunEnd{EndKind::Failure, FailureCode::OutOfMemory, kOutOfMemorySite});
  }
  return closing.Run(RunEnd{});
}

}  // namespace

int RunProgram(Process& process, FileSystem& files, Terminal& terminal,
               const CommandTail& tail, size_t block_size,
               const RunOptions& options) {
  try {
    return RunOnConsole(process, files, terminal, tail, block_size, options);
  } catch (const std::bad_alloc&) {
    // No room even for the console: nothing is open yet.
    return ReportNoRoomToStart(terminal);
  }
}

int RunCommandLine(Process& process, FileSystem& files, Terminal& terminal,
                   int argc, const char* const* argv) {
  // What a lack of memory shows before a run can say more.
  process.SetLackOfMemoryReport(texts::kNoRoomToStart, texts::kNoMemoryLine);
  try {
    const CommandLine line = ReadCommandLine(argc, argv);
    if (std::optional<int> answered = RunInfoOption(process, terminal, line)) {
      return *answered;
    }
    return RunProgram(process, files, terminal, CommandTailFrom(line.arguments),
                      kBlockSize, line.options);
  } catch (const std::bad_alloc&) {
    // No room for the command line's words.
    return ReportNoRoomToStart(terminal);
  }
}

}  // namespace colweave
