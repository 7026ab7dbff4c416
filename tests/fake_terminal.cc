/*
 * Answers standard-handle and environment lookups from state a test sets.
 */
#include "fake_terminal.h"

namespace colweave {

StandardHandle FakeTerminal::LookAtStandardHandle(int fd) {
  StandardHandle handle;
  // Only descriptors 0 and 1 can be reported closed.
  handle.closed = (fd == 0 && input_missing) || (fd == 1 && output_missing);
  if (!handle.closed) handle.node = files_.StatDescriptor(fd);
  return handle;
}

std::string FakeTerminal::Environment(const char* name) {
  auto it = environment.find(name);
  // Unset and empty variables look alike to the caller.
  return it == environment.end() ? std::string() : it->second;
}

}  // namespace colweave
