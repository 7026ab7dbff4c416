#ifndef COLWEAVE_BASE_TEXTS_H_
#define COLWEAVE_BASE_TEXTS_H_

#include <string>
#include <string_view>

// Every text a user sees, word for word, in one place: the console's
// lines (messages, labels, the question, the closing line's words, the
// ends' reports), the failure texts, and the words of the lines on
// standard error. "{}" stands where a number, a character or a name is
// put in (Filled). Each of them stands in COLWEAVE.DOC and in the manual
// page too: a test reads every text of this file and looks for it there.
namespace colweave::texts {

// The console.
inline constexpr std::string_view kBanner =
    "COLWEAVE  Weaves column slices of up to 10 text files into one file";
inline constexpr std::string_view kUsage =
    "Usage: COLWEAVE controlfile  outfile";
inline constexpr std::string_view kSeeDocumentation =
    "See COLWEAVE.DOC for documentation";
inline constexpr std::string_view kAskOutputName = "Enter output file name: ";
inline constexpr std::string_view kRedoFromStart = "Redo from start";
inline constexpr std::string_view kInputEcho = "Input Echo";
inline constexpr std::string_view kBuilding = "Building output file";
inline constexpr std::string_view kLineNumber = "Line number ";
inline constexpr std::string_view kDone = "Done. ";
inline constexpr std::string_view kStrictStop =
    "Warnings given: --strict stops the run.";
inline constexpr std::string_view kDoneTail = " lines in output file.";

// The check messages and their labels.
inline constexpr std::string_view kSameFileLines[] = {
    "When using the same file more than once, the start line must",
    "be the same for every instance of the file.  Fix it and try again.",
    "If you want the start lines to be different, copy the file to",
    "another file and use different file names.",
};
inline constexpr std::string_view kColumnMessage =
    "End column < start column OR start column < 1.  Fix and retry.";
inline constexpr std::string_view kSpacesMessage =
    "Num spaces < 0.  Fix and retry.";
inline constexpr std::string_view kTooManyMessage =
    "More than 10 input entries in the control file.  Fix and retry.";
inline constexpr std::string_view kPastEndMessage =
    "Start line past end of file.";
inline constexpr std::string_view kFileNameLabel = "File name: ";
inline constexpr std::string_view kStartColumnLabel = "Start column: ";
inline constexpr std::string_view kEndColumnLabel = "End column: ";
inline constexpr std::string_view kNumSpacesLabel = "Num spaces: ";
inline constexpr std::string_view kStartLineLabel = "Start line: ";

// The ends of a run.
inline constexpr std::string_view kStop = "STOP";
inline constexpr std::string_view kInModule = " in module ";
inline constexpr std::string_view kAtAddress = " at address ";
inline constexpr std::string_view kBreak = "*Break*";
inline constexpr std::string_view kPausePrompt =
    "Hit any key to return to system";
inline constexpr std::string_view kUnprintable = "Unprintable error";
// The failure texts, by failure code (run_end.h).
struct FailureText {
  int code;
  std::string_view text;
};
inline constexpr FailureText kFailureTexts[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {13, "Type mismatch"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};
inline constexpr std::string_view kOutOfMemory = "Out of memory";
// What a run with no memory to begin with shows on the console, and the
// line it writes on standard error.
inline constexpr std::string_view kNoRoomToStart = "\r\nOut of memory\r\n";
inline constexpr std::string_view kNoMemoryLine = "colweave: Out of memory\n";

// The lines on standard error: "colweave: WHERE: WHAT".
inline constexpr std::string_view kProgram = "colweave: ";
inline constexpr std::string_view kWarning = "warning: ";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kNoControlFile = "no control file named";
inline constexpr std::string_view kStrictFinding =
    "stopped: {} warning(s) under --strict";
inline constexpr std::string_view kUnknownOption = "unknown option '{}'";
inline constexpr std::string_view kExtraOperand = "extra operand '{}'";
inline constexpr std::string_view kInvalidTabSize = "invalid tab size '{}'";
inline constexpr std::string_view kNoOutputName =
    "no output name: with '-' as the control file, name the output too";
inline constexpr std::string_view kTryHelp =
    "Try 'colweave --help' for more information.";
inline constexpr std::string_view kWriteError = "write error: ";
inline constexpr std::string_view kStandardInput = "standard input";
inline constexpr std::string_view kStandardOutput = "standard output";
// What a check found.
inline constexpr std::string_view kSameFileFinding =
    "start line {} differs from {}, the start line of line {} for the same "
    "file";
inline constexpr std::string_view kEndColumnFinding =
    "end column {} is below start column {}";
inline constexpr std::string_view kStartColumnFinding =
    "start column {} is below 1";
inline constexpr std::string_view kSpacesFinding = "num spaces {} is below 0";
inline constexpr std::string_view kTooManyFinding =
    "more than 10 input entries";
inline constexpr std::string_view kPastEndFinding =
    "start line {} is past the end of the file, which has {} lines";
// A field, and the warnings.
inline constexpr std::string_view kField = "{} (columns {}-{}) '{}'";
inline constexpr std::string_view kNumberEnds =
    "the number ends at '{}': the field gives {}";
inline constexpr std::string_view kNoLinesBelowStart =
    "end line {} is below start line {}: the row gives no line";
inline constexpr std::string_view kNoLinesBelowOne =
    "end line {} is below 1: the row gives no line";
inline constexpr std::string_view kFullNameHint =
    "the name fills all 20 columns of its field: a longer one is cut there";
// The circumstances of a failure that its text does not tell.
inline constexpr std::string_view kInputLineTooLong =
    "a line of 32,767 characters or more";
inline constexpr std::string_view kOutputLineTooLong =
    "an output line of more than 32,767 characters";
inline constexpr std::string_view kFileInRun =
    "this run reads or writes that file";
inline constexpr std::string_view kConsoleFile =
    "standard output goes to that file";
inline constexpr std::string_view kChannelOpen = "its channel is open already";
inline constexpr std::string_view kNoStandardInput =
    "the run has no standard input";
inline constexpr std::string_view kNoStandardOutput =
    "the run has no standard output";
inline constexpr std::string_view kNoReply =
    "standard input ended before a reply";
inline constexpr std::string_view kReadOnlyFile =
    "the file has no write permission";
inline constexpr std::string_view kDirectory = "it is a directory";
inline constexpr std::string_view kForeignLink =
    "another user's symbolic link in a folder that everyone may write";
inline constexpr std::string_view kEmptyName = "the name is empty";
inline constexpr std::string_view kBlankName = "the name is blanks only";
inline constexpr std::string_view kOutOfRange =
    "a field holds -32768 to 32767, so line numbers end at 32767";
inline constexpr std::string_view kNoNewFileInFolder =
    "the folder '{}' lets no new file be made in it";
inline constexpr std::string_view kNoRenameInFolder =
    "the folder '{}' lets no file in it be replaced";
// Hints after a failure to open an input named in the control file.
inline constexpr std::string_view kTabInName =
    "a tab in column {}: the fields are fixed columns, filled with blanks";
inline constexpr std::string_view kDashInControlFile =
    "KYBD: reads standard input in a control file";
// What the system said of a failed file call.
inline constexpr std::string_view kNoPermission = "no permission";
inline constexpr std::string_view kLocked = "locked by another program";
inline constexpr std::string_view kTooManyOpen = "too many open files";
inline constexpr std::string_view kNoSpace = "no space left on the device";
inline constexpr std::string_view kReadOnlyMedium = "read-only file system";
inline constexpr std::string_view kInputOutputError = "input/output error";
inline constexpr std::string_view kNameTooLong = "name too long";
inline constexpr std::string_view kNoDevice = "no such device";
inline constexpr std::string_view kNameTaken =
    "another program made a file of that name during the run";
inline constexpr std::string_view kFolderGone =
    "its folder was moved or removed during the run";
inline constexpr std::string_view kFileGone =
    "the file was removed during the run";

// `pattern` with each "{}" replaced by the next of `values`.
std::string Filled(std::string_view pattern,
                   std::initializer_list<std::string_view> values);

}  // namespace colweave::texts

#endif  // COLWEAVE_BASE_TEXTS_H_
