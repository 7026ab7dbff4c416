#ifndef COLWEAVE_WEAVE_OUTPUT_BUILDER_H_
#define COLWEAVE_WEAVE_OUTPUT_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.h"
#include "console/diagnostics.h"
#include "control/file_table.h"
#include "files/block_writer.h"
#include "files/channel_table.h"

namespace colweave {

inline constexpr int kOutputChannel = 12;

// What a row's piece is made of, worked out once from its FileEntry: the
// slice of the line image (`skip` columns in, `slice` long: it ends early
// at the image's last column and is empty when it starts past it), the
// row's width, its blanks, its pad flag and its end line.
struct RowPiece {
  size_t skip = 0;
  size_t slice = 0;
  size_t width = 0;
  size_t spaces = 0;
  bool pad = false;
  int64_t end_line = 0;

  static RowPiece Of(const FileEntry& row);
};

// Appends the piece of a row for this pass to the output line of `length`
// characters at `line`, and returns the line's new length. `past_end_line`
// says whether the row's file, after the pass's read, has given more lines
// than the row's end line, and `image` is the stored part of its line
// image (at most kLineImageWidth characters; the rest of the image is
// blanks). A row within its lines gives its slice of the image and then
// its blanks; a row past its end line gives a blank for each of its
// columns and its blanks when its pad flag is "Y", and nothing when it is
// "N". Fails with "Illegal function call" when the line would
// pass kTextLimit characters. Up to kLineSlack bytes past `image` are read
// and up to kOutputSlack past the new line's end are written.
size_t AppendRowPiece(const RowPiece& piece, bool past_end_line,
                      std::string_view image, char* line, size_t length,
                      FailureLocation where);

// How the lines of a batch, made a row at a time, are laid out: each
// piece stored exactly (AVX-512 masks) where it goes in the output; or in
// a room with gaps for the copies that run past a piece, then closed up.
// The bytes are the same.
enum class BatchLaying { kExact, kInRoom };
// Every laying this build has, the best first.
std::span<const BatchLaying> AllBatchLayings();
// The layings this processor runs, the best first: BatchLayingsHere ends
// AllBatchLayings.
std::span<const BatchLaying> BatchLayingsHere();

// Shows "Building output file", opens the output file on channel 12 and
// writes output lines until a line in which no row asks for another, with
// a progress line every 100 lines. Returns the number of lines written;
// the output channel is left open. `diagnostics` is told the output's
// name. Runs take the best laying; tests take each.
int64_t BuildOutput(FileTable& table, ChannelTable& channels, Console& console,
                    Diagnostics& diagnostics, const TypedName& output_name,
                    BatchLaying laying = BatchLayingsHere()[0]);

}  // namespace colweave

#endif  // COLWEAVE_WEAVE_OUTPUT_BUILDER_H_
