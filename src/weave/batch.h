#ifndef COLWEAVE_WEAVE_BATCH_H_
#define COLWEAVE_WEAVE_BATCH_H_

#include <cstddef>
#include <span>

#include "control/file_table.h"
#include "files/block_writer.h"
#include "files/line_reader.h"
#include "weave/row_piece.h"

namespace colweave {

// One row's part of a batch, as a way of laying lays it: its piece,
// whether it is past its end line (it then gives blanks or nothing), and
// the lines it slices, one a line of the batch, or nullptr for a file
// that has ended (it then gives its slice's blanks).
// Its fields are set where a batch is made: an array of them is not
// filled in first.
struct BatchColumn {
  RowPiece piece;
  bool past;
  const LineReader::LineSpan* spans;
};

// A way of laying out a batch's lines, a row at a time, each way giving
// the same bytes: `lay` lays `made` lines of `length` characters from the
// rows' columns, one after another `stride` bytes apart from `out` (the
// line and its line end), and may write up to kOutputSlack bytes past the
// last; `most` is the most lines it lays at once.
struct BatchWay {
  const char* name;
  size_t (*most)(size_t length);
  void (*lay)(const BatchColumn* columns, int count, size_t made, size_t length,
              size_t stride, char* out);
};
// Every way this build has, the best first, and the ways this processor
// runs, the best first: BatchWaysHere ends AllBatchWays.
std::span<const BatchWay> AllBatchWays();
std::span<const BatchWay> BatchWaysHere();

// The most lines of a batch: a progress line may follow any of them.
inline constexpr size_t kMostInBatch = 100;

// Where a batch's slices are measured: the bytes of the slices it lays,
// and the spans that give them to the ways, a line of each row.
inline constexpr size_t kSliceRoom = size_t{32} * 1024;
struct BatchRoom {
  char bytes[kSliceRoom];
  LineReader::LineSpan slices[kMaxEntries][kMostInBatch];
};
// The rule that counts the lines' columns, and the room where a batch
// measures them (nullptr where the rule takes every byte as a column).
struct BatchText {
  const ColumnRule* rule;
  BatchRoom* room;
};

// Makes up to `most` output lines of `length` characters at the output's
// line room, exactly as the weave's passes would make them one at a time,
// and returns how many: as many as every row can give with no read and no
// test of a line's length, with a row asking for another line after each
// line but the last. That holds while each reading row's next line lies
// whole in its block, a block whose columns are its bytes
// (LineReader::block_plain), or its file has ended, and no row reaches
// its end line within the batch; 0 when the next line must be made the other
// way. Each reading row's reader has taken its lines, and its LinesRead
// counts them.
//
// The caller's to see to:
//   - the output is no device, which takes each line as it is made;
//   - no line the rows make can pass kTextLimit characters;
//   - `length` is BatchLength, what the rows' pieces make a line now;
//   - `most` is at most kMostInBatch, the lines until the next progress
//     line, and the lines the output takes before its block is handed to
//     the system (BlockWriter::LinesUntilFlush);
//   - `readers` holds the reader of each row's file, by entry;
//   - ending the lines (BlockWriter::EndLines), and the end test after
//     the batch's last line.
size_t LayBatch(std::span<const WeaveRow> rows, FileTable& table,
                std::span<LineReader* const> readers, size_t most,
                size_t length, BlockWriter& output, const BatchText& text,
                const BatchWay& way = BatchWaysHere()[0]);

// The length of every line a batch makes now.
size_t BatchLength(std::span<const WeaveRow> rows, const FileTable& table);

}  // namespace colweave

#endif  // COLWEAVE_WEAVE_BATCH_H_
