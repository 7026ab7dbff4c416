/*
 * Answers process calls from fields a test sets; taking a byte moves `in_taken`, which timed waits
 * on standard input compare with the size of `in`.
 */
#include "fake_process.h"

namespace colweave {

StandardHandle FakeProcess::LookAtStandardHandle(int fd) {
  StandardHandle handle;
  handle.closed = (fd == 0 && input_missing) || (fd == 1 && output_missing);
  if (handle.closed) return handle;
  // The standard handles are character devices.
  handle.node.kind = NodeKind::CharDevice;
  // The number differs by descriptor, so two handles never share an identity.
  handle.node.identity = {1, static_cast<uint64_t>(fd) + 1};
  return handle;
}

Process::Wait FakeProcess::WaitUntilReady(int fd, bool write,
                                          int milliseconds) {
  ++waits;
  if (on_wait) on_wait();
  // From 2, the first wait leaves 1 and the second reaches 0 and interrupts; with AfterWait that
  // second wait can still return Ready, and the third is broken off.
  const bool ctrl_c = ctrl_c_at_wait > 0 && --ctrl_c_at_wait == 0;
  if (ctrl_c) interrupted = true;
  if (interrupted && !(ctrl_c && ctrl_c_moment == Moment::AfterWait)) {
    return Wait::Interrupted;
  }
  if (fd == 0 && !write && milliseconds >= 0 && in_taken >= in.size()) {
    return Wait::TimedOut;
  }
  return Wait::Ready;
}

std::string FakeProcess::Environment(const char* name) {
  auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

int FakeProcess::TakeStandardInputByte() {
  if (in_taken >= in.size()) return interrupt_after_input ? -3 : -1;
  // The cast keeps byte 0xFF at 255, distinct from -1 for the end.
  return static_cast<unsigned char>(in[in_taken++]);
}

}  // namespace colweave
