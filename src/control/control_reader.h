#ifndef COLWEAVE_CONTROL_CONTROL_READER_H_
#define COLWEAVE_CONTROL_CONTROL_READER_H_

#include "console/console.h"
#include "console/diagnostics.h"
#include "control/file_table.h"
#include "files/channel_table.h"

namespace colweave {

inline constexpr int kControlChannel = 11;

// Reads the control file open on channel 11 to its end: shows "Input Echo"
// and every line as read, turns every line that does not begin with "*"
// into a row of `table`, opens each new file on the row's channel, and
// closes channel 11. A row that breaks a rule gets its message lines and
// the stop end; nothing of the output exists yet at that point.
//
// The fields stand in the fixed columns of control_columns.h; the pad flag
// is "Y" when its first non-blank character is Y or y.
//
// Each end carries its place: a check's stop its finding, the row's
// channel and control line; a number field's failure the field and its
// line; an input's open the name and line it keeps with its channel. Two
// things that are no failure get a warning on `diagnostics`: a number field
// that holds a character its number does not take (other than a blank, tab, CR
// or LF), and a row whose end line is below its start line and 1, which gives
// no line.
void ReadControlFile(ChannelTable& channels, Console& console,
                     Diagnostics& diagnostics, FileTable* table);

}  // namespace colweave

#endif  // COLWEAVE_CONTROL_CONTROL_READER_H_
