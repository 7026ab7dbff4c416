#include "capture_platform.h"

#include <algorithm>

namespace colweave {

IoResult CapturePlatform::Write(int fd, const char* data, size_t size) {
  if (write_budget < 0) return PosixPlatform::Write(fd, data, size);
  size_t allowed = std::min(size, static_cast<size_t>(write_budget));
  IoResult result = PosixPlatform::Write(fd, data, allowed);
  write_budget -= static_cast<int64_t>(result.count);
  if (result.error == 0 && allowed < size) result.error = write_error;
  return result;
}

}  // namespace colweave
