#include <optional>

#include "driver/command_tail.h"
#include "driver/info_options.h"
#include "driver/run_sequence.h"
#include "textio/platform.h"

int main(int argc, char* argv[]) {
  colweave::PosixPlatform platform;
  std::optional<int> answered = colweave::RunInfoOption(platform, argc, argv);
  int status = answered ? *answered
                        : colweave::RunProgram(
                              platform, colweave::ReadCommandTail(argc, argv));
  colweave::ExitProcess(status);
}
