/*
 * Keeps the identities of the files a run reads, writes or has behind its standard handles, and
 * ends the run when an open would clash with one of them. The Note calls gather these identities
 * and the Refuse calls compare against them, so a clash is found by the file itself, whatever name
 * led to it. A channel's entry goes when the channel closes, while a file read stays listed to the
 * end. Refusals see only what was noted before them, except that standard input is looked at on
 * demand.
 */
#include "files/open_rules.h"

#include "base/file_failures.h"

namespace colweave {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

[[noreturn]] void FailAlreadyOpen(EndDetail detail, FailureLocation where) {
  FailRun(FailureCode::FileAlreadyOpen, where, detail);
}

}  // namespace

void OpenRules::NoteStandardOutput() {
  const StandardHandle output = process_.LookAtStandardHandle(kStandardOutput);
  standard_output_missing_ = output.closed;
  if (output.node.kind == NodeKind::Regular) {
    console_file_ = output.node.identity;
  }
  // A pipe, or what the system would not tell.
  if (output.node.kind == NodeKind::Pipe ||
      (output.node.kind == NodeKind::Missing && !output.closed)) {
    process_.IgnoreBrokenPipes();
  }
}

void OpenRules::NoteConsoleOnStandardError() {
  const StandardHandle error = process_.LookAtStandardHandle(kStandardError);
  if (error.node.kind == NodeKind::Regular) {
    console_error_file_ = error.node.identity;
  }
}

void OpenRules::NoteStandardInput() {
  // Several methods call this first, so the flag keeps the handle from being looked at, and its
  // file listed, more than once.
  if (standard_input_noted_) return;
  const StandardHandle input = process_.LookAtStandardHandle(kStandardInput);
  standard_input_missing_ = input.closed;
  // A pipe or FIFO behind standard input may not be written either: the
  // run would wait for ever on its own reading end.
  if (input.node.kind == NodeKind::Regular ||
      input.node.kind == NodeKind::Pipe) {
    files_read_.push_back(input.node.identity);
  }
  // A pipe is left out here, so LockStandardInput takes no lock for one.
  if (input.node.kind == NodeKind::Regular) {
    standard_input_file_ = input.node.identity;
  }
  standard_input_noted_ = true;
}

void OpenRules::LockStandardInput(FailureLocation where) {
  NoteStandardInput();
  if (!standard_input_file_ || standard_input_locked_) return;
  Lock(kStandardInput, LockMode::Shared, false, where);
  standard_input_locked_ = true;
}

void OpenRules::NoteOpen(int channel, const FileIdentity& identity) {
  // Channels 0 to 255 have a slot; a number outside, such as 256, is ignored.
  if (channel >= 0 && channel < kChannels) open_[channel] = identity;
}

void OpenRules::NoteClosed(int channel) {
  if (channel >= 0 && channel < kChannels) open_[channel].reset();
}

void OpenRules::NoteRead(const FileIdentity& identity) {
  files_read_.push_back(identity);
}

void OpenRules::RefuseFileInUse(const FileIdentity& identity,
                                FailureLocation where) {
  // Puts standard input's file into files_read_ before the search below, even if nothing has read
  // it yet.
  NoteStandardInput();
  for (const std::optional<FileIdentity>& open : open_) {
    if (open && *open == identity) FailAlreadyOpen(EndDetail::FileInRun, where);
  }
  for (const FileIdentity& read : files_read_) {
    if (read == identity) FailAlreadyOpen(EndDetail::FileInRun, where);
  }
  RefuseConsoleFile(identity, where);
}

void OpenRules::RefuseConsoleFile(const FileIdentity& identity,
                                  FailureLocation where) {
  // A file that takes the console's lines and is read or written on a
  // channel too would read its own output, or take the console's lines
  // in the middle of the woven ones.
  if ((console_file_ && *console_file_ == identity) ||
      (console_error_file_ && *console_error_file_ == identity)) {
    FailAlreadyOpen(EndDetail::ConsoleFile, where);
  }
}

void OpenRules::RefuseUnwritable(const NodeInfo& node, FailureLocation where) {
  // Comes first, so a read-only file that is also in use fails as already open, not as an access
  // error.
  RefuseFileInUse(node.identity, where);
  if (node.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where, EndDetail::Directory);
  }
  if (node.read_only) {
    FailRun(FailureCode::PathFileAccessError, where, EndDetail::ReadOnlyFile);
  }
}

void OpenRules::RefuseStandardOutputAsOutput(FailureLocation where) {
  // Empty unless standard output is a regular file, so a terminal or pipe passes unchecked.
  // RefuseFileInUse would not do here: it ends in RefuseConsoleFile, which matches this very file.
  if (!console_file_) return;
  NoteStandardInput();
  for (const FileIdentity& read : files_read_) {
    // With one file as both input and output, as in "< a > a", the run ends here.
    if (read == *console_file_) FailAlreadyOpen(EndDetail::FileInRun, where);
  }
  if (console_error_file_ && *console_error_file_ == *console_file_) {
    FailAlreadyOpen(EndDetail::ConsoleFile, where);
  }
}

void OpenRules::Lock(int fd, LockMode mode, bool writing,
                     FailureLocation where) {
  const FileCause locked = files_.Lock(fd, mode);
  if (locked != FileCause::None) {
    // `writing` only picks which call the failure names; the lock's kind comes from `mode` alone.
    FailFileCall(writing ? FileCall::OpenWrite : FileCall::OpenRead, locked,
                 where);
  }
}

}  // namespace colweave
