#ifndef COLWEAVE_BASE_FILE_FAILURES_H_
#define COLWEAVE_BASE_FILE_FAILURES_H_

#include "base/run_end.h"
#include "platform/file_system.h"

namespace colweave {

// The kinds of file call whose failures the reports tell apart.
enum class FileCall {
  Lookup,          // finding a name's file (a stat, a directory listing)
  OpenRead,        // opening a file for reading
  OpenWrite,       // opening or creating the output, locking, emptying it
  Transfer,        // reading or writing a file's blocks
  DeviceTransfer,  // reading or writing a device channel's bytes
  Close,
};

// The failure that a call of kind `call` failing for `cause` means.
// `cause` is not None and not Interrupted.
FailureCode FailureFor(FileCall call, FileCause cause);

// The end of the run for a failed call: the break end when the user's
// Ctrl-C interrupted it, the closed pipe's when a write found its reader
// gone, the failure FailureFor gives otherwise, on the file of `channel`
// (0 for none) and naming `cause`.
RunEnd FileCallEnd(FileCall call, FileCause cause, FailureLocation where,
                   int channel = 0);
// Ends the run with FileCallEnd.
[[noreturn]] void FailFileCall(FileCall call, FileCause cause,
                               FailureLocation where, int channel = 0);

}  // namespace colweave

#endif  // COLWEAVE_BASE_FILE_FAILURES_H_
