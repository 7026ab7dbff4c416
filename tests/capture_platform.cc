/*
 * Answers calls from the test's own buffers and fault settings first, and passes on to the real
 * platform what they do not cover.
 */
#include "capture_platform.h"

#include <algorithm>

namespace colweave {

int CapturePlatform::ReadStandardInputByte() {
  if (in_pos_ == in.size()) {
    return interrupt_after_input ? kInterrupted : kEndOfInput;
  }
  // The cast gives bytes from 0x80 up as 128 to 255, where a signed char would make them negative.
  return static_cast<unsigned char>(in[in_pos_++]);
}

OpenResult CapturePlatform::Open(const std::string& path, OpenMode mode) {
  // The hook runs even for a path that open_faults then fails.
  if (before_open) before_open(path);
  auto fault = open_faults.find(path);
  if (fault != open_faults.end()) return {-1, fault->second};
  return PosixPlatform::Open(path, mode);
}

NodeInfo CapturePlatform::Stat(const std::string& path) {
  auto fault = stat_faults.find(path);
  if (fault == stat_faults.end()) return PosixPlatform::Stat(path);
  NodeInfo missing;
  missing.cause = fault->second;
  return missing;
}

FileCause CapturePlatform::Lock(int fd, LockMode mode) {
  if (lock_answer != FileCause::None) return lock_answer;
  return PosixPlatform::Lock(fd, mode);
}

IoResult CapturePlatform::Read(int fd, char* buffer, size_t size) {
  if (before_read) before_read(fd);
  return PosixPlatform::Read(fd, buffer, size);
}

IoResult CapturePlatform::Write(int fd, const char* data, size_t size) {
  auto write = [&](size_t n) {
    if (fd != 1) return PosixPlatform::Write(fd, data, n);
    out.append(data, n);  // a device channel on the screen
    return IoResult{n, FileCause::None};
  };
  if (write_budget < 0) return write(size);
  // With a budget of 10, a write of 16 passes on 10 bytes and returns their count together with
  // write_cause; the next write passes on none and fails too.
  size_t allowed = std::min(size, static_cast<size_t>(write_budget));
  IoResult result = write(allowed);
  write_budget -= static_cast<int64_t>(result.count);
  if (result.cause == FileCause::None && allowed < size) {
    result.cause = write_cause;
  }
  return result;
}

}  // namespace colweave
