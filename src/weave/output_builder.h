#ifndef COLWEAVE_WEAVE_OUTPUT_BUILDER_H_
#define COLWEAVE_WEAVE_OUTPUT_BUILDER_H_

#include <cstdint>

#include "console/console.h"
#include "control/file_table.h"
#include "files/channel_table.h"
#include "weave/batch.h"
#include "weave/row_piece.h"

namespace colweave {

// Shows "Building output file", opens the output file on channel 12 and
// writes output lines until a line in which no row asks for another, with
// a progress line every 100 lines. Returns the number of lines written;
// the output channel is left open; its failures name it as written, "-"
// as standard output. Lines are made a batch at a time where the batch can make
// them (batch.h), one at a time, a row after another, where it cannot; a run
// takes the best way of laying a batch, and tests take each. `rule`
// counts the columns of the lines read, and of the progress line's first
// 50.
int64_t BuildOutput(FileTable& table, ChannelTable& channels, Console& console,
                    const TypedName& output_name,
                    const ColumnRule& rule = ColumnRule(),
                    const BatchWay& way = BatchWaysHere()[0]);

}  // namespace colweave

#endif  // COLWEAVE_WEAVE_OUTPUT_BUILDER_H_
