#include "driver/command_tail.h"
#include "driver/run_sequence.h"
#include "textio/platform.h"

int main(int argc, char* argv[]) {
  colweave::PosixPlatform platform;
  int status =
      colweave::RunProgram(platform, colweave::ReadCommandTail(argc, argv));
  colweave::ExitProcess(status);
}
