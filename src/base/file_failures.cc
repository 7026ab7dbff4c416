/*
 * Turns the cause of a failed file call into the way the run ends. A table holds a row per cause
 * and a column per group of calls, and FailureFor picks the cell. FileCallEnd first takes out the
 * two causes that are no numbered failure, then wraps the cell's code with the place, the cause
 * and the channel. FailFileCall throws the result.
 */
#include "base/file_failures.h"

namespace colweave {

namespace {

using FC = FailureCode;

// One row per cause: the failure it means for each kind of call.
struct CauseRow {
  // The table's rows are filled by position, and the four failures share one type: two swapped
  // entries would still compile and report the wrong failure.
  FileCause cause;
  FailureCode open_read;  // and a lookup
  FailureCode open_write;
  FailureCode transfer;  // and a close
  FailureCode device;
};

// One cause can mean different failures by call: NoRoom is FileNotFound when opening to read,
// TooManyFiles when opening to write and DiskFull in a transfer. Each cause has a single row; a
// cause without one gets kOtherCause.
constexpr CauseRow kCauseRows[] = {
    {FileCause::MissingPath, FC::PathNotFound, FC::PathNotFound,
     FC::PathFileAccessError, FC::DeviceIoError},
    {FileCause::MissingFile, FC::FileNotFound, FC::PathNotFound,
     FC::PathFileAccessError, FC::DeviceIoError},
    {FileCause::Refused, FC::PathFileAccessError, FC::PathFileAccessError,
     FC::PathFileAccessError, FC::DeviceIoError},
    {FileCause::Locked, FC::PermissionDenied, FC::PermissionDenied,
     FC::PermissionDenied, FC::DeviceIoError},
    {FileCause::NoHandle, FC::FileNotFound, FC::TooManyFiles,
     FC::PathFileAccessError, FC::DeviceIoError},
    {FileCause::NoRoom, FC::FileNotFound, FC::TooManyFiles, FC::DiskFull,
     FC::DiskFull},
    {FileCause::ReadOnlyMedium, FC::PermissionDenied, FC::PermissionDenied,
     FC::PermissionDenied, FC::DeviceIoError},
    {FileCause::DeviceError, FC::DeviceIoError, FC::DeviceIoError,
     FC::DeviceIoError, FC::DeviceIoError},
    {FileCause::BadName, FC::BadFileName, FC::BadFileName,
     FC::PathFileAccessError, FC::DeviceIoError},
    {FileCause::NoDevice, FC::DeviceUnavailable, FC::DeviceUnavailable,
     FC::DeviceIoError, FC::DeviceIoError},
    {FileCause::NameTaken, FC::PermissionDenied, FC::PermissionDenied,
     FC::PermissionDenied, FC::DeviceIoError},
    {FileCause::FolderGone, FC::PathNotFound, FC::PathNotFound,
     FC::PathNotFound, FC::DeviceIoError},
    {FileCause::FileGone, FC::FileNotFound, FC::FileNotFound, FC::FileNotFound,
     FC::DeviceIoError},
    {FileCause::OutOfMemory, FC::OutOfMemory, FC::OutOfMemory, FC::OutOfMemory,
     FC::OutOfMemory},
};

// Any other refusal: what the opening rules give for a cause they do not
// name.
constexpr CauseRow kOtherCause = {FileCause::Other, FC::FileNotFound,
                                  FC::TooManyFiles, FC::PathFileAccessError,
                                  FC::DeviceIoError};

}  // namespace

// Starts from the fallback row and replaces it when the cause is found. The scan does not stop at
// a match, so if a cause were given two rows the later one would count.
FailureCode FailureFor(FileCall call, FileCause cause) {
  const CauseRow* row = &kOtherCause;
  for (const CauseRow& candidate : kCauseRows) {
    if (candidate.cause == cause) row = &candidate;
  }
  switch (call) {
    case FileCall::Lookup:
    case FileCall::OpenRead:
      return row->open_read;
    case FileCall::OpenWrite:
      return row->open_write;
    case FileCall::Transfer:
    case FileCall::Close:
      return row->transfer;
    case FileCall::DeviceTransfer:
      return row->device;
  }
  // Reached only by a value outside the enumeration, as each named call returns above. Without a
  // default label the compiler can warn when a new kind of call has no case.
  return row->transfer;
}

RunEnd FileCallEnd(FileCall call, FileCause cause, FailureLocation where,
                   int channel) {
  // This and the next test must come before the table, which has no row for either cause: an
  // interrupted transfer would otherwise be reported as PathFileAccessError. Both ends leave the
  // location and channel at their defaults.
  if (cause == FileCause::Interrupted) return RunEnd{EndKind::Break};
  // Only a write meets a reader that has gone.
  if (cause == FileCause::PipeClosed) return RunEnd{EndKind::PipeClosed};
  return RunEnd{
      EndKind::Failure, FailureFor(call, cause), where, cause, EndDetail::None,
      channel};
}

void FailFileCall(FileCall call, FileCause cause, FailureLocation where,
                  int channel) {
  EndRun(FileCallEnd(call, cause, where, channel));
}

}  // namespace colweave
