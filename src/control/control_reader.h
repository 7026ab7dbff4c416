#ifndef COLWEAVE_CONTROL_CONTROL_READER_H_
#define COLWEAVE_CONTROL_CONTROL_READER_H_

#include "control/file_table.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace colweave {

inline constexpr int kControlChannel = 11;

// Reads the control file open on channel 11 to its end: shows "Input Echo"
// and every line as read, turns every line that does not begin with "*"
// into a row of `table`, opens each new file on the row's channel, and
// closes channel 11. A row that breaks a rule gets its message lines and
// the stop end; nothing of the output exists yet at that point.
//
// Fixed columns: 1-20 file name, 21-30 start line, 31-40 end line, 41-50
// start column, 51-60 end column, 61-70 blanks after the slice, 71-80 pad
// flag ("Y" in any case, blanks around it, keeps the place blank).
void ReadControlFile(ChannelTable& channels, Console& console,
                     FileTable* table);

}  // namespace colweave

#endif  // COLWEAVE_CONTROL_CONTROL_READER_H_
