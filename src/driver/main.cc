#include "driver/run_program.h"
#include "textio/platform.h"

int main(int argc, char* argv[]) {
  colweave::PosixPlatform platform;
  colweave::ExitProcess(colweave::RunCommandLine(platform, argc, argv));
}
