#ifndef COLWEAVE_DRIVER_RUN_PROGRAM_H_
#define COLWEAVE_DRIVER_RUN_PROGRAM_H_

#include "driver/command_tail.h"
#include "files/channel_table.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace colweave {

// A whole run in `process`, on `files` and `terminal`, with channels of
// `block_size`
// bytes: the start-up, the phases in their fixed order (banner, the two
// names, the control file, positioning, the output, the closing count),
// and the closing sequence, however the phases end. Returns the exit
// status, for the process to exit with: at the normal end the files only
// read are left to `files` to release (FileSystem::LeaveToExit). The
// options are the command line's (RunOptions).
[[nodiscard]] int RunProgram(Process& process, FileSystem& files,
                             Terminal& terminal, const CommandTail& tail,
                             size_t block_size = kBlockSize,
                             const RunOptions& options = {});

// The program's command line (argv[0] the program's own name): --help or
// --version answered, or else the run its words ask for. Returns the
// status for the process to exit with; a command line that finds no
// memory even to begin ends with the start-up report.
[[nodiscard]] int RunCommandLine(Process& process, FileSystem& files,
                                 Terminal& terminal, int argc,
                                 const char* const* argv);

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_RUN_PROGRAM_H_
