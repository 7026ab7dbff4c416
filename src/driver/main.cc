/*
 * Runs the command line on the POSIX process, files and terminal and exits with its status.
 */
#include "driver/run_program.h"
#include "platform/posix.h"

int main(int argc, char* argv[]) {
  colweave::PosixProcess process;
  colweave::PosixFileSystem files(process);
  colweave::PosixTerminal terminal(process);
  colweave::ExitProcess(
      colweave::RunCommandLine(process, files, terminal, argc, argv));
}
