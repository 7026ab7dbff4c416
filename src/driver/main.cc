#include <new>
#include <optional>

#include "driver/command_tail.h"
#include "driver/info_options.h"
#include "driver/run_program.h"
#include "textio/platform.h"

int main(int argc, char* argv[]) {
  try {
    colweave::PosixPlatform platform;
    std::optional<int> answered = colweave::RunInfoOption(platform, argc, argv);
    int status = answered
                     ? *answered
                     : colweave::RunProgram(
                           platform, colweave::ReadCommandTail(argc, argv));
    colweave::ExitProcess(status);
  } catch (const std::bad_alloc&) {
    // Too little memory to begin a run at all: the start-up report.
    colweave::ExitWithStartUpReport(colweave::kNoRoomToStartReport);
  }
}
