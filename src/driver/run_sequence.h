#ifndef COLWEAVE_DRIVER_RUN_SEQUENCE_H_
#define COLWEAVE_DRIVER_RUN_SEQUENCE_H_

#include "driver/command_tail.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/platform.h"

namespace colweave {

// The phases of a run in their fixed order: banner, the two names (asking
// for a missing output name), the control file, positioning, the output,
// the closing count. Returns only at the normal end; every other end is a
// thrown RunEnd.
void RunSequence(const CommandTail& tail, Console& console,
                 ChannelTable& channels);

// A whole run from start-up to the closing sequence, on `platform`, with
// channels of `block_size` bytes. Returns the exit status.
[[nodiscard]] int RunProgram(Platform& platform, const CommandTail& tail,
                             size_t block_size = kBlockSize);

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_RUN_SEQUENCE_H_
