#include "driver/run_program.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  colweave::PosixPlatform platform;
  colweave::ExitProcess(colweave::RunCommandLine(platform, argc, argv));
}
