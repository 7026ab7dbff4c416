#ifndef COLWEAVE_TESTS_PLATFORM_PROGRAM_MAIN_H_
#define COLWEAVE_TESTS_PLATFORM_PROGRAM_MAIN_H_

#include "driver/run_program.h"
#include "platform/posix.h"

namespace colweave {

// The program's own main, for the helper programs that replace a system
// call or an allocation function around it.
[[noreturn]] inline void RunTheProgram(int argc, char* argv[]) {
  PosixProcess process;
  PosixFileSystem files(process);
  PosixTerminal terminal(process);
  ExitProcess(RunCommandLine(process, files, terminal, argc, argv));
}

}  // namespace colweave

#endif  // COLWEAVE_TESTS_PLATFORM_PROGRAM_MAIN_H_
