#ifndef COLWEAVE_BASE_RUN_END_H_
#define COLWEAVE_BASE_RUN_END_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "platform/file_system.h"

namespace colweave {

// The numbered failures a run can end with.
enum class FailureCode : uint8_t {
  None = 0,
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  TypeMismatch = 13,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The text a failure report shows for `code`; "Unprintable error" for a
// code without a row.
std::string_view FailureTexts(FailureCode code);

// The calling point a report names: a fixed pair per call site, printed as
// four upper-case hexadecimal digits, ":", four more.
struct FailureLocation {
  uint16_t base = 0;
  uint16_t offset = 0;
};

// The program unit every report names, eight characters. (The command
// words' unit, GETARG, has no failure of its own.)
inline constexpr std::string_view kMainUnit = "COLWEAVE";
// Every call site of the main program shares this base.
inline constexpr uint16_t kMainBase = 0x1F3A;

// PipeClosed: a write to an output pipe, FIFO or socket found its reader
// gone. The run ends as a filter ends that SIGPIPE kills: silently, and by
// that signal.
enum class EndKind { Normal, Stop, Failure, Break, PipeClosed };

// A circumstance of a failure that its text does not tell, for the line
// on standard error.
enum class EndDetail : uint8_t {
  None,
  InputLineTooLong,   // a line read of kTextLimit characters or more
  OutputLineTooLong,  // an output line past kTextLimit characters
  FileInRun,          // the file is one this run reads or writes
  ConsoleFile,        // standard output goes to the file
  ChannelOpen,        // the channel is open already
  NoStandardInput,    // the run was started without standard input
  NoStandardOutput,   // the run was started without standard output
  NoReply,            // standard input ended before the reply
  ReadOnlyFile,       // the file has no write permission at all
  Directory,          // the name is a directory's
  ForeignLink,        // another user's link in a sticky shared folder
  EmptyName,          // the name is empty
  BlankName,          // the name is blanks only
  OutOfRange,         // a number field's value past -32768 to 32767
  NoNewFileInFolder,  // the output's folder lets no new file be made
  NoRenameInFolder,   // the output's folder lets no name be replaced
};

// Where in the job an end happened, beyond the channel whose file it
// concerns: the control file's line, the number field that failed, and
// for a stop what the check found. Held in place, as a run out of memory
// still throws its end.
struct EndContext {
  int64_t control_line = 0;  // 0: the channel's own, or none
  FixedText<96> field{};     // "start line (columns 21-30) '40000'"
  FixedText<256> finding{};
};

// How a run ends. StopRun, FailRun, BreakRun and EndRun throw one;
// RunProgram catches it and the closing sequence turns it into the report
// and the exit status. Nothing else in the program catches it (tests and
// fuzz targets that drive one part do, to see how it ended).
struct RunEnd {
  EndKind kind = EndKind::Normal;
  FailureCode code = FailureCode::None;
  FailureLocation where{};
  // What the line on standard error says beside the report: the system's
  // cause of a failed file call, a circumstance the failure's text does
  // not tell, the channel whose file failed (0 for none; the channel
  // table names its file) and the rest of the place.
  FileCause cause = FileCause::None;
  EndDetail detail = EndDetail::None;
  int channel = 0;
  EndContext context{};
};

// What a check found that stops the run, and the row it found it in: the
// row's channel, whose file the line on standard error names, and its
// control line (0 for none).
struct Finding {
  std::string_view text{};
  int channel = 0;
  int64_t control_line = 0;
};

[[noreturn]] void StopRun(FailureLocation where, const Finding& finding = {});
[[noreturn]] void FailRun(FailureCode code, FailureLocation where,
                          EndDetail detail = EndDetail::None, int channel = 0);
// A failure in a place no channel names, a number field's.
[[noreturn]] void FailRun(FailureCode code, FailureLocation where,
                          EndDetail detail, const EndContext& context);
[[noreturn]] void BreakRun();
// Ends the run as `end` says.
[[noreturn]] void EndRun(const RunEnd& end);

// The report line for a stop or failure end, without the line breaks
// around it: "File not found in module COLWEAVE at address 1F3A:01D6".
// It holds its bytes itself, so that a run out of memory still reports.
class ReportLine {
 public:
  explicit ReportLine(const RunEnd& end);
  std::string_view text() const { return {bytes_, size_}; }

 private:
  void Append(std::string_view piece);

  char bytes_[96];
  size_t size_ = 0;
};

// 0 for the normal end, 1 for a stop or failure, 130 for a break, and for
// a closed pipe 141, the status of a process that SIGPIPE ends.
int ExitStatus(EndKind kind);

}  // namespace colweave

#endif  // COLWEAVE_BASE_RUN_END_H_
