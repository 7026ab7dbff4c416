#ifndef COLWEAVE_TESTS_FAKE_PROCESS_H_
#define COLWEAVE_TESTS_FAKE_PROCESS_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "platform/process.h"

namespace colweave {

// A process held in memory: its standard handles, standard input's bytes,
// the user's Ctrl-C and the waits it breaks off. The fake file system and
// the fake terminal are given it, as the real ones are the real process.
//
// Standard input, output and error are character devices (none is a
// terminal unless the fake terminal says so), unless a test starts the
// run without one. Standard input's bytes are `in`, read by KYBD:
// channels and by replies alike.
class FakeProcess : public Process {
 public:
  // Standard input, and how much of it has been taken. It ends with the
  // user's Ctrl-C instead of its end when `interrupt_after_input`. A read
  // of it delivers one line at most when `in_by_lines`, as a terminal or
  // a pipe fed a line at a time does.
  std::string in;
  size_t in_taken = 0;
  bool interrupt_after_input = false;
  bool in_by_lines = false;

  // The user's Ctrl-C, as the signal handler notes it: no read or write
  // is begun once it has come.
  bool interrupted = false;
  // The user's Ctrl-C at a chosen wait: the wait `ctrl_c_at_wait` counts
  // down to (1 is the next one) meets it at `ctrl_c_moment`. Before the
  // wait and in it, the wait is broken off; after it, the wait has seen
  // its descriptor ready, and the Ctrl-C is there for whatever comes next.
  enum class Moment { BeforeWait, InWait, AfterWait };
  int ctrl_c_at_wait = 0;
  Moment ctrl_c_moment = Moment::BeforeWait;
  int waits = 0;                  // waits begun
  std::function<void()> on_wait;  // called as each wait begins

  // Standard input and output as if the program were started without
  // them.
  bool input_missing = false;
  bool output_missing = false;
  std::map<std::string, std::string> environment;

  StandardHandle LookAtStandardHandle(int fd) override;
  void CatchInterrupts() override {}
  void IgnoreBrokenPipes() override {}
  bool InterruptNoted() override { return interrupted; }
  void EndByBrokenPipe() override { ended_by_broken_pipe = true; }
  bool ended_by_broken_pipe = false;
  // Ready at once: a fake descriptor always has its bytes or room, but
  // standard input with a time limit, which is ready only while it has
  // bytes left.
  Wait WaitUntilReady(int fd, bool write, int milliseconds = -1) override;
  void SetLackOfMemoryReport(std::string_view, std::string_view) override {}
  void NoteHeldConsoleText(const std::string*) override {}
  std::string Environment(const char* name) override;
  std::string ProgramPath() override { return "/usr/local/bin/colweave"; }

  // The next byte of standard input for a reply: 0-255, or -1 at its end
  // (-3 when the user's Ctrl-C ends it).
  int TakeStandardInputByte();
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_FAKE_PROCESS_H_
