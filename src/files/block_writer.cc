#include "files/block_writer.h"

#include <cstring>
#include <utility>

#include "base/file_failures.h"

namespace colweave {

BlockWriter::BlockWriter(FileSystem& files, const Sink& sink, Block block,
                         size_t block_size, int channel)
    : files_(files),
      sink_(sink),
      block_size_(block_size),
      channel_(channel),
      block_(std::move(block)) {}

BlockWriter::~BlockWriter() {
  if (!open_) return;
  if (replacing_) {
    DropNewFile();
  } else if (sink_.owns_fd) {
    (void)files_.Close(sink_.fd);
  }
}

void BlockWriter::ReplaceAtClose(Replacement replacement) {
  replacing_ = true;
  replaced_ = std::move(replacement);
}

FileCause BlockWriter::Flush(bool whole) {
  if (count_ == 0) return FileCause::None;
  // A file is written in whole blocks, so that every write but the last
  // starts and ends on the file system's pages: a write that ends inside
  // a page of a new file costs the system that page again when the next
  // write fills it. What is past the last whole block waits for the next
  // write, less than a block.
  const size_t size =
      whole || sink_.device ? count_ : count_ - count_ % block_size_;
  IoResult put = files_.Write(sink_.fd, block_.get(), size);
  // After a failed write the rest of the line it met goes with it.
  count_ = put.cause == FileCause::None ? count_ - size : 0;
  if (count_ > 0) std::memmove(block_.get(), block_.get() + size, count_);
  return put.cause;
}

void BlockWriter::ReleaseReplaced() {
  // The old file's lock is released only now; it was never written, so
  // its close loses nothing.
  if (replaced_.old_fd >= 0) (void)files_.Close(replaced_.old_fd);
  files_.CloseFolder(replaced_.folder);
  replacing_ = false;
  open_ = false;
}

void BlockWriter::LeaveReplaced() {
  // The output has its name: the old file and the folder, which were
  // never written, are left to the exit, which closes them as well.
  if (replaced_.old_fd >= 0) files_.LeaveToExit(replaced_.old_fd);
  if (replaced_.folder >= 0) files_.LeaveToExit(replaced_.folder);
  replacing_ = false;
  open_ = false;
}

void BlockWriter::DropNewFile() {
  (void)files_.Close(sink_.fd);
  ReleaseReplaced();
}

void BlockWriter::FlushOrFail(FailureLocation where) {
  const FileCause failed = Flush(false);
  if (failed == FileCause::None) return;
  const FileCall call =
      sink_.device ? FileCall::DeviceTransfer : FileCall::Transfer;
  if (FailureFor(call, failed) == FailureCode::DiskFull) {
    // A file written in place keeps what the system accepted; a new file
    // goes. The writer closes either way.
    if (replacing_) {
      DropNewFile();
    } else {
      if (sink_.owns_fd) (void)files_.Close(sink_.fd);
      open_ = false;
    }
  }
  FailFileCall(call, failed, where, channel_);
}

FileCause BlockWriter::TakeName() {
  const Replacement& to = replaced_;
  // The folder found at the open must still be there, under the name it
  // was found by; the working directory itself has no name to check.
  const NodeInfo folder = to.folder_path == "."
                              ? files_.StatIn(to.folder, "")
                              : files_.Stat(to.folder_path, Follow::Links);
  FileCause failed = FileCause::None;
  if (folder.kind == NodeKind::Missing || folder.removed ||
      folder.identity != to.folder_identity) {
    failed = FileCause::FolderGone;
  }
  const bool replace = to.old_fd >= 0;
  if (failed == FileCause::None && replace) {
    // The name must still lead to the file this run locked: a file that
    // another program put there meanwhile is not replaced.
    const NodeInfo now = files_.StatIn(to.folder, to.name);
    if (now.kind == NodeKind::Missing) {
      failed = FileCause::FileGone;
    } else if (now.identity != to.old_identity) {
      failed = FileCause::NameTaken;
    }
  }
  if (failed != FileCause::None) {
    (void)files_.Close(sink_.fd);
    return failed;
  }
  return files_.TakeName(sink_.fd, to.folder, to.name, replace);
}

FileCause BlockWriter::Close(EndDetail* detail) {
  if (!open_) return FileCause::None;
  FileCause failed = Flush(true);
  if (failed == FileCause::None && sync_) failed = files_.SyncData(sink_.fd);
  if (replacing_) {
    // From FinishNewFile on, the new file's descriptor is the file
    // system's to close.
    if (failed == FileCause::None) {
      failed = files_.FinishNewFile(sink_.fd);
      if (failed == FileCause::None) {
        failed = TakeName();
        if (failed == FileCause::Refused && detail != nullptr) {
          *detail = replaced_.old_fd >= 0 ? EndDetail::NoRenameInFolder
                                          : EndDetail::NoNewFileInFolder;
        }
      }
    } else {
      (void)files_.Close(sink_.fd);
    }
    if (failed == FileCause::None && sync_) {
      failed = files_.SyncFolder(replaced_.folder);
    }
    if (failed == FileCause::None) {
      LeaveReplaced();
    } else {
      ReleaseReplaced();
    }
    return failed;
  }
  if (sink_.owns_fd) {
    const FileCause closed = files_.Close(sink_.fd);
    if (failed == FileCause::None) failed = closed;
  }
  open_ = false;
  return failed;
}

void BlockWriter::Abandon() {
  if (open_ && replacing_) DropNewFile();
}

}  // namespace colweave
