#ifndef COLWEAVE_TEXTIO_LINE_SCAN_H_
#define COLWEAVE_TEXTIO_LINE_SCAN_H_

#include <cstddef>

namespace colweave {

// The first byte in [start, stop) that a line reader must look at: NUL,
// LF, CR or `end_of_text` (byte 26, or CR again where 26 is ordinary).
// Returns `stop` when there is none. Scans 32 or 16 bytes at a time, as
// the processor allows.
const char* FindLineByte(const char* start, const char* stop, char end_of_text);

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_LINE_SCAN_H_
