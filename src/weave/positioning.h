#ifndef COLWEAVE_WEAVE_POSITIONING_H_
#define COLWEAVE_WEAVE_POSITIONING_H_

#include "console/console.h"
#include "control/file_table.h"
#include "files/channel_table.h"

namespace colweave {

// Reads and drops the lines before each file's start line, counting them
// in the first row's LinesRead, in table order; rows that share a file
// skip nothing more. A file too short for its start line gets "Start line
// past end of file." with its name and start line, and the stop end,
// whose finding names the row.
void PositionInputs(FileTable& table, ChannelTable& channels, Console& console);

}  // namespace colweave

#endif  // COLWEAVE_WEAVE_POSITIONING_H_
