#include "weave/batch.h"

#include <algorithm>
#include <cstring>

#include "platform/processor.h"

namespace colweave {

#if defined(__x86_64__)
// The exact way (batch_exact.cc), where the processor has AVX-512.
extern const BatchWay kExactBatchWay;
#endif

namespace {

// Laid in a room, a batch's lines stand kOutputSlack bytes apart more than
// their length, so that what a piece's copies write past its end stays in
// its own line; then the lines are closed up in the output.
constexpr size_t kBatchRoom = size_t{32} * 1024;

size_t MostInRoom(size_t length) {
  return kBatchRoom / (length + kOutputSlack);
}

// The slices of `lines` lines from `spans`, and the blanks after them, laid
// `stride` bytes apart from `to`.
template <size_t kSliceBlocks, size_t kPieceBlocks>
void LaySlices(const RowPiece& piece, const LineReader::LineSpan* spans,
               size_t lines, size_t stride, char* to) {
  for (size_t i = 0; i < lines; ++i, to += stride) {
    LaySlice<kSliceBlocks, kPieceBlocks>(
        piece,
        std::string_view(spans[i].data,
                         std::min<size_t>(spans[i].length, kLineImageWidth)),
        to);
  }
}

// Lays the pieces of one row in `lines` lines `stride` bytes apart from
// `to`, as AppendPiece would, and returns the characters each piece adds.
size_t LayColumn(const BatchColumn& column, size_t lines, size_t stride,
                 char* to) {
  const RowPiece piece = column.piece;  // in registers across the stores
  if (column.past) {
    if (!piece.pad) return 0;
    const size_t added = piece.width + piece.spaces;
    for (size_t i = 0; i < lines; ++i) BlankWide(to + i * stride, added);
    return added;
  }
  const size_t added = piece.slice + piece.spaces;
  if (column.spans == nullptr) {
    for (size_t i = 0; i < lines; ++i) BlankWide(to + i * stride, added);
    return added;
  }
  // The copies with the row's counts of blocks known to the compiler, for
  // the counts most pieces have.
  const size_t slice_blocks = (piece.slice + kWide - 1) / kWide;
  const size_t piece_blocks = (added + kWide - 1) / kWide;
  const LineReader::LineSpan* spans = column.spans;
  if (slice_blocks == 1 && piece_blocks == 1) {
    LaySlices<1, 1>(piece, spans, lines, stride, to);
  } else if (slice_blocks == 1 && piece_blocks == 2) {
    LaySlices<1, 2>(piece, spans, lines, stride, to);
  } else if (slice_blocks == 2 && piece_blocks == 2) {
    LaySlices<2, 2>(piece, spans, lines, stride, to);
  } else if (slice_blocks == 2 && piece_blocks == 3) {
    LaySlices<2, 3>(piece, spans, lines, stride, to);
  } else {
    LaySlices<0, 0>(piece, spans, lines, stride, to);
  }
  return added;
}

void LayInRoom(const BatchColumn* columns, int count, size_t made,
               size_t length, size_t stride, char* out) {
  const size_t room_stride = length + kOutputSlack;
  alignas(64) char room[kBatchRoom];
  size_t at = 0;
  for (int r = 0; r < count; ++r) {
    at += LayColumn(columns[r], made, room_stride, room + at);
  }
  for (size_t i = 0; i < made; ++i, out += stride) {
    std::memcpy(out, room + i * room_stride, length);
  }
}

constexpr BatchWay kInRoomBatchWay = {"laid in a room", MostInRoom, LayInRoom};

// Whether a row has passed its end line: it then gives blanks or nothing.
bool PastEndLine(const WeaveRow& row, const FileTable& table) {
  return table.Row(row.source).LinesRead > row.piece.end_line;
}

// The most lines a batch's room holds the measured slices of. (This and
// MeasureSlices stay out of LayBatch, whose look-ahead loop would lose
// registers to them.)
[[gnu::noinline]] size_t MostMeasured(std::span<const WeaveRow> rows,
                                      const BatchColumn* columns,
                                      const bool* measured) {
  size_t bytes = 0;  // of a line's measured slices
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!columns[r].past && measured[rows[r].source - 1]) {
      bytes += columns[r].piece.slice;
    }
  }
  return bytes == 0 ? kMostInBatch
                    : (kSliceRoom - ColumnRule::kImageRoom) / bytes;
}

// Each of `made` lines' slices, for a row whose lines are measured (the
// rule's columns each a byte), laid in the batch's room where a line's
// tabs are expanded, or left in the line where it has none before the
// slice's end: the slice is then all of its line that the ways see.
[[gnu::noinline]] void MeasureSlices(std::span<const WeaveRow> rows,
                                     const bool* measured, size_t made,
                                     const BatchText& text,
                                     BatchColumn* columns) {
  char* room = text.room->bytes;
  LineReader::LineSpan(*const slices)[kMostInBatch] = text.room->slices;
  for (size_t r = 0; r < rows.size(); ++r) {
    BatchColumn& column = columns[r];
    if (column.past || !measured[rows[r].source - 1]) continue;
    RowPiece& piece = column.piece;
    room = text.rule->TabSlices({column.spans, made}, piece.skip, piece.slice,
                                room, slices[r]);
    column.spans = slices[r];
    piece.skip = 0;
  }
}

}  // namespace

std::span<const BatchWay> AllBatchWays() {
#if defined(__x86_64__)
  static const BatchWay kWays[] = {kExactBatchWay, kInRoomBatchWay};
#else
  static const BatchWay kWays[] = {kInRoomBatchWay};
#endif
  return kWays;
}

std::span<const BatchWay> BatchWaysHere() {
  const std::span<const BatchWay> all = AllBatchWays();
#if defined(__x86_64__)
  if (!HasAvx512()) return all.subspan(1);
#endif
  return all;
}

size_t BatchLength(std::span<const WeaveRow> rows, const FileTable& table) {
  size_t length = 0;
  for (const WeaveRow& row : rows) {
    const RowPiece& piece = row.piece;
    if (!PastEndLine(row, table)) {
      length += piece.slice + piece.spaces;
    } else if (piece.pad) {
      length += piece.width + piece.spaces;
    }
  }
  return length;
}

// LayBatch, where kMeasures says whether a block that holds bytes the
// rule looks at may be batched; where it may not, and a reading row's
// block holds one, `wants_measuring` is set and nothing is read. Apart,
// the batches that need no measuring keep the look-ahead's registers.
template <bool kMeasures>
size_t LayBatchOf(std::span<const WeaveRow> rows, FileTable& table,
                  std::span<LineReader* const> readers, size_t most,
                  size_t length, BlockWriter& output, const BatchText& text,
                  const BatchWay& way, bool* wants_measuring) {
  const int count = static_cast<int>(rows.size());
  bool reads[kMaxEntries];  // a row that takes lines from its reader
  // A reading row whose block holds bytes the rule looks at: its lines
  // are measured.
  bool measured[kMaxEntries];
  bool measures = false;
  BatchColumn columns[kMaxEntries];
  bool asks = false;  // a row asks for another line after each line
  size_t lines = std::min(most, way.most(length));
  for (int r = 0; r < count; ++r) {
    const WeaveRow& row = rows[r];
    const int64_t left = row.piece.end_line - table.Row(row.source).LinesRead;
    const bool ended = readers[row.source - 1]->at_end();
    if (left == 0 && !ended) return 0;  // the next line passes it
    columns[r].piece = row.piece;
    columns[r].past = PastEndLine(row, table);
    reads[r] = row.reads() && !ended;
    if constexpr (kMeasures) {
      measured[r] = reads[r] && !readers[row.source - 1]->block_plain();
      measures = measures || measured[r];
    } else if (reads[r] && !readers[row.source - 1]->block_plain()) {
      *wants_measuring = true;
      return 0;
    }
    // A file that has ended gives no more lines to count.
    if (left > 0 && !ended && static_cast<uint64_t>(left) < lines) {
      lines = static_cast<size_t>(left);
    }
    asks = asks || (!columns[r].past && !ended);
  }
  if (!asks) return 0;
  if (kMeasures && measures) {
    lines = std::min(lines, MostMeasured(rows, columns, measured));
  }
  // The lines each reading row takes, a pass at a time, up to the first
  // pass in which one of them does not lie whole in its block.
  LineReader::LineSpan spans[kMaxEntries][kMostInBatch];
  size_t made = 0;
  auto look_ahead = [&] {
    for (int r = 0; r < count; ++r) {
      if (reads[r] &&
          !readers[r]->PeekLine(made > 0 ? &spans[r][made - 1] : nullptr,
                                &spans[r][made])) {
        return false;
      }
    }
    return true;
  };
  while (made < lines && look_ahead()) ++made;
  if (made == 0) return 0;
  for (int r = 0; r < count; ++r) {
    if (!reads[r]) continue;
    readers[r]->TakePeekedLines(spans[r][made - 1], kLineImageWidth);
    table.Row(rows[r].entry).LinesRead += static_cast<int64_t>(made);
  }
  for (int r = 0; r < count; ++r) {
    const int source = rows[r].source - 1;
    columns[r].spans = reads[source] ? spans[source] : nullptr;
  }
  if (kMeasures && measures) {
    MeasureSlices(rows, measured, made, text, columns);
  }
  way.lay(columns, count, made, length, length + output.line_end_size(),
          output.LineRoom());
  return made;
}

size_t LayBatch(std::span<const WeaveRow> rows, FileTable& table,
                std::span<LineReader* const> readers, size_t most,
                size_t length, BlockWriter& output, const BatchText& text,
                const BatchWay& way) {
  // Most batches have no reading row in a block that holds bytes the rule
  // looks at, or have them all in such blocks: the first row's block
  // says which way to try first, and the bytes' way says when a later
  // row's block has one. Only a rule whose columns are each a byte then
  // measures.
  const bool measures = !text.rule->bytes() && text.rule->byte_columns();
  bool wants_measuring = false;
  if (!measures || rows.empty() || readers[rows[0].source - 1]->block_plain()) {
    const size_t made = LayBatchOf<false>(rows, table, readers, most, length,
                                          output, text, way, &wants_measuring);
    if (!wants_measuring || !measures) return made;
  }
  return LayBatchOf<true>(rows, table, readers, most, length, output, text, way,
                          &wants_measuring);
}

}  // namespace colweave
