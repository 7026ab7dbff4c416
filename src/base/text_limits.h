#ifndef COLWEAVE_BASE_TEXT_LIMITS_H_
#define COLWEAVE_BASE_TEXT_LIMITS_H_

#include <cstddef>

namespace colweave {

// Bytes moved per call to the system, chosen by the block-size sweep of
// bench/run.sh, which weighs speed against the resident memory of eleven
// channels (bench/NOTES.md has its figures). Nothing but the timing of a
// "Disk full" depends on it.
inline constexpr size_t kBlockSize = size_t{64} * 1024;
inline constexpr size_t kMinBlockSize = 512;
// The longest text the program handles: a line read holds fewer
// characters than this, an output line at most this many.
inline constexpr size_t kTextLimit = 32767;
// The width a line is usually taken at: the 512 columns of a line image.
inline constexpr size_t kLineImageWidth = 512;
// Marks the end of the text in a file read (not on a device).
inline constexpr char kEndOfText = 26;

}  // namespace colweave

#endif  // COLWEAVE_BASE_TEXT_LIMITS_H_
