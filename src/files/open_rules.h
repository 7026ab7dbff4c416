#ifndef COLWEAVE_FILES_OPEN_RULES_H_
#define COLWEAVE_FILES_OPEN_RULES_H_

#include <optional>
#include <vector>

#include "base/run_end.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace colweave {

// The rules that keep every file safe when a channel opens one, each its
// own call, and what they need to know of the run: the files open on a
// channel and read in it, the files behind the standard handles, and the
// locks. Every refusal ends the run at the caller's `where`.
//
// The output's opening (output_open.h) makes its checks in their order.
class OpenRules {
 public:
  OpenRules(FileSystem& files, Process& process)
      : files_(files), process_(process) {}
  OpenRules(const OpenRules&) = delete;
  OpenRules& operator=(const OpenRules&) = delete;

  // Notes the file behind standard output, at the start of the run, before
  // anything is written: it is the console's, and a pipe there has broken
  // pipes ignored. A run started without standard output has no screen.
  void NoteStandardOutput();
  // The console's lines go to standard error from now on: a regular file
  // there is the console's as well.
  void NoteConsoleOnStandardError();
  // Looks at standard input, once: a regular file or a pipe behind it
  // counts as read in this run whether or not anything reads it.
  void NoteStandardInput();
  // Takes the shared lock on the regular file behind standard input, once,
  // before anything reads it (a KYBD: channel, or the reply to a
  // question). Another program's lock fails with "Permission denied".
  void LockStandardInput(FailureLocation where);

  // Channel `channel` writes the file of `identity`, or is closed. (A
  // file read is noted by NoteRead for the whole run.)
  void NoteOpen(int channel, const FileIdentity& identity);
  void NoteClosed(int channel);
  // The file of `identity` is read in this run, open or closed later.
  void NoteRead(const FileIdentity& identity);

  // "File already open" when `identity` is a file open on a channel, read
  // in this run, behind standard input or the console's.
  void RefuseFileInUse(const FileIdentity& identity, FailureLocation where);
  // "File already open" when `identity` is the console's file, behind
  // standard output or, once the console moved there, standard error.
  void RefuseConsoleFile(const FileIdentity& identity, FailureLocation where);
  // RefuseFileInUse for the file `node` describes, then "Path/File access
  // error" for a directory or a file without a write bit.
  void RefuseUnwritable(const NodeInfo& node, FailureLocation where);
  // "-" as the output is the file behind standard output, which may be
  // neither a file this run reads nor the console's on standard error.
  void RefuseStandardOutputAsOutput(FailureLocation where);

  // Both kinds of lock on the file open on `fd`, for the failure of
  // `call` (FileCall) when another program holds one.
  void Lock(int fd, LockMode mode, bool writing, FailureLocation where);

  bool standard_output_missing() const { return standard_output_missing_; }
  bool standard_input_missing() const { return standard_input_missing_; }
  // The regular files behind standard input and standard output.
  const std::optional<FileIdentity>& standard_input_file() const {
    return standard_input_file_;
  }
  const std::optional<FileIdentity>& standard_output_file() const {
    return console_file_;
  }

 private:
  static constexpr int kChannels = 256;

  FileSystem& files_;
  Process& process_;
  std::optional<FileIdentity> open_[kChannels];
  // Every file read in this run, open or closed.
  std::vector<FileIdentity> files_read_;
  std::optional<FileIdentity> standard_input_file_;
  // The regular files behind standard output, and behind standard error
  // once the console writes there.
  std::optional<FileIdentity> console_file_;
  std::optional<FileIdentity> console_error_file_;
  bool standard_input_noted_ = false;
  bool standard_input_locked_ = false;
  bool standard_input_missing_ = false;
  bool standard_output_missing_ = false;
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_OPEN_RULES_H_
