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

void BlockWriter::ReplaceAtClose(std::string path, int old_fd,
                                 FileIdentity old_identity) {
  replacing_ = true;
  final_path_ = std::move(path);
  old_fd_ = old_fd;
  old_identity_ = old_identity;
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

void BlockWriter::DropNewFile() {
  (void)files_.Close(sink_.fd);
  if (old_fd_ >= 0) (void)files_.Close(old_fd_);
  replacing_ = false;
  open_ = false;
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
  const bool replace = old_fd_ >= 0;
  if (replace) {
    // The name must still lead to the file this run locked: a file that
    // another program put there meanwhile is not replaced.
    const NodeInfo now = files_.Stat(final_path_, Follow::NoLinks);
    if (now.kind == NodeKind::Missing || now.identity != old_identity_) {
      return FileCause::NameTaken;
    }
  }
  return files_.TakeName(sink_.fd, final_path_, replace);
}

FileCause BlockWriter::Close() {
  if (!open_) return FileCause::None;
  FileCause failed = Flush(true);
  if (replacing_) {
    if (failed == FileCause::None) failed = TakeName();
    if (failed != FileCause::None) {
      DropNewFile();
      return failed;
    }
    failed = files_.Close(sink_.fd);
    // The old file's lock is released only once the name is taken; it
    // was never written, so its close loses nothing.
    if (old_fd_ >= 0) (void)files_.Close(old_fd_);
    replacing_ = false;
  } else if (sink_.owns_fd) {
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
