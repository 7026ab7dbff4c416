/*
 * Runs the command line on the POSIX file system and terminal, then exits with its status.
 */
#include "driver/run_program.h"
#include "platform/posix.h"

int main(int argc, char* argv[]) {
  colweave::PosixFileSystem files;
  colweave::PosixTerminal terminal;
  colweave::ExitProcess(colweave::RunCommandLine(files, terminal, argc, argv));
}
