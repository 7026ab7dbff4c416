#ifndef COLWEAVE_FILES_OPENED_FILE_H_
#define COLWEAVE_FILES_OPENED_FILE_H_

#include <utility>

#include "platform/file_system.h"

namespace colweave {

// A descriptor just opened, closed again unless a channel takes it, so
// that an open that ends the run halfway leaves no descriptor behind. A
// new file closed so goes with its hidden name.
class OpenedFile {
 public:
  OpenedFile(FileSystem& files, int fd) : files_(files), fd_(fd) {}
  ~OpenedFile() {
    if (fd_ >= 0) (void)files_.Close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  FileSystem& files_;
  int fd_;
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_OPENED_FILE_H_
