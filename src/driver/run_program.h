#ifndef COLWEAVE_DRIVER_RUN_PROGRAM_H_
#define COLWEAVE_DRIVER_RUN_PROGRAM_H_

#include <string_view>

#include "driver/command_tail.h"
#include "textio/channels.h"
#include "textio/platform.h"

namespace colweave {

// A whole run on `platform`, with channels of `block_size` bytes: the
// start-up, the phases in their fixed order (banner, the two names, the
// control file, positioning, the output, the closing count), and the
// closing sequence, however the phases end. Returns the exit status, for
// the process to exit with: at the normal end the files only read are
// left to `platform` to release (Platform::LeaveToExit).
[[nodiscard]] int RunProgram(Platform& platform, const CommandTail& tail,
                             size_t block_size = kBlockSize);

// The start-up report of a run that has no room even to begin, written
// whole on standard output before the exit with status 1.
inline constexpr std::string_view kNoRoomToStartReport =
    "\r\nOut of memory\r\n";

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_RUN_PROGRAM_H_
