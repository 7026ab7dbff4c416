#ifndef COLWEAVE_TEXTIO_RUN_END_H_
#define COLWEAVE_TEXTIO_RUN_END_H_

#include <cstdint>
#include <string>
#include <string_view>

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

enum class EndKind { Normal, Stop, Failure, Break };

// How a run ends. StopRun, FailRun, BreakRun and EndRun throw one;
// RunProgram catches it and the closing sequence turns it into the report
// and the exit status. Nothing else in the program catches it (tests and
// fuzz targets that drive one part do, to see how it ended).
struct RunEnd {
  EndKind kind = EndKind::Normal;
  FailureCode code = FailureCode::None;
  FailureLocation where{};
};

[[noreturn]] void StopRun(FailureLocation where);
[[noreturn]] void FailRun(FailureCode code, FailureLocation where);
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

// 0 for the normal end, 1 for a stop or failure, 130 for a break.
int ExitStatus(EndKind kind);

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_RUN_END_H_
