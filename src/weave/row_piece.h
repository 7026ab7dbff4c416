#ifndef COLWEAVE_WEAVE_ROW_PIECE_H_
#define COLWEAVE_WEAVE_ROW_PIECE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/run_end.h"
#include "control/file_table.h"
#include "files/block_writer.h"
#include "text/columns.h"

namespace colweave {

inline constexpr int kOutputChannel = 12;

// What a row's piece is made of, worked out once from its FileEntry (Of
// sets every field): the slice of the line image (`skip` columns in,
// `slice` long: it ends early at the image's last column and is empty
// when it starts past it), the row's width, its blanks, its pad flag and
// its end line.
struct RowPiece {
  size_t skip;
  size_t slice;
  size_t width;
  size_t spaces;
  bool pad;
  int64_t end_line;

  static RowPiece Of(const FileEntry& row);
};

// A row of the weave: its piece, its entry in the file table (1 to 10),
// and the entry whose file it slices, its own when it reads the file
// itself. Its lines read are table.Row(entry).LinesRead; its file's,
// table.Row(source).LinesRead, are what its end line is held against.
struct WeaveRow {
  RowPiece piece;
  int entry = 0;
  int source = 0;
  bool reads() const { return entry == source; }
};

// Bytes are moved kCopyWidth at a time (block_writer.h).
inline constexpr size_t kWide = kCopyWidth;
inline constexpr char kBlanks[kWide] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// `n` blanks at `to`, in whole blocks: up to kWide - 1 bytes past them are
// written.
inline void BlankWide(char* to, size_t n) {
  for (size_t done = 0; done < n; done += kWide) {
    std::memcpy(to + done, kBlanks, kWide);
  }
}

// Lays the slice of `image` (at most kLineImageWidth characters) that
// `piece` takes, and its blanks, at `at`; kSliceBlocks and kPieceBlocks,
// when not 0, are the piece's own counts of kWide blocks, known to the
// compiler.
//
// Of the slice, `stored` characters come from the line and the rest are
// the image's blanks. The slice goes out in whole blocks, each read from
// no further on than just past the stored characters (the line's slack
// covers the block), then the blanks in whole blocks from the last stored
// character on, over what the slice's blocks put past it. Both counts of
// blocks are the row's own: no branch turns on the lengths of the lines a
// row slices, which follow no pattern. An empty image may hold no pointer
// at all.
template <size_t kSliceBlocks = 0, size_t kPieceBlocks = 0>
inline void LaySlice(const RowPiece& piece, std::string_view image, char* at) {
  const size_t added = piece.slice + piece.spaces;
  const size_t slice_blocks =
      kSliceBlocks != 0 ? kSliceBlocks : (piece.slice + kWide - 1) / kWide;
  const size_t piece_blocks =
      kPieceBlocks != 0 ? kPieceBlocks : (added + kWide - 1) / kWide;
  const size_t skipped = std::min(image.size(), piece.skip);
  const size_t stored = std::min(piece.slice, image.size() - skipped);
  const char* const from = image.empty() ? kBlanks : image.data() + skipped;
  for (size_t block = 0; block < slice_blocks; ++block) {
    const size_t done = block * kWide;
    std::memcpy(at + done, from + std::min(done, stored), kWide);
  }
  for (size_t block = 0; block < piece_blocks; ++block) {
    std::memcpy(at + stored + block * kWide, kBlanks, kWide);
  }
}

// Appends the piece of a row for this pass to the output line of `length`
// characters at `line`, and returns the line's new length. `past_end_line`
// says whether the row's file, after the pass's read, has given more lines
// than the row's end line, and `image` is the stored part of its line
// image (at most kLineImageWidth characters; the rest of the image is
// blanks). A row within its lines gives its slice of the image and then
// its blanks; a row past its end line gives a blank for each of its
// columns and its blanks when its pad flag is "Y", and nothing when it is
// "N". Where `may_pass`, a line that would pass kTextLimit characters
// fails with "Illegal function call"; where not, the rows cannot make
// one. Up to kLineSlack bytes past `image` are read and up to
// kOutputSlack past the new line's end are written.
size_t AppendPiece(const RowPiece& piece, bool past_end_line,
                   std::string_view image, char* line, size_t length,
                   bool may_pass, FailureLocation where);

// AppendPiece where `rule` counts the columns of `current`, the row's
// file's current line: the slice's columns are the bytes the rule finds
// for them (made in `room`, ColumnRule::kImageRoom bytes, where it must
// expand tabs), copied whole, and the blanks for those the line lacks.
size_t AppendMeasuredPiece(const RowPiece& piece, bool past_end_line,
                           const ColumnRule& rule, std::string_view current,
                           char* room, char* line, size_t length, bool may_pass,
                           FailureLocation where);

// The most bytes the piece of `piece` adds to a line under `rule`.
size_t MostBytes(const RowPiece& piece, const ColumnRule& rule);

}  // namespace colweave

#endif  // COLWEAVE_WEAVE_ROW_PIECE_H_
