#include "weave/output_builder.h"

#include <algorithm>
#include <cstring>

#include "base/texts.h"
#include "platform/processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave {

namespace {

constexpr std::string_view kProgressColon = ": ";
constexpr size_t kProgressTextWidth = 50;
constexpr int64_t kProgressEvery = 100;

constexpr FailureLocation kOpenOutputSite{kMainBase, 0x0954};
constexpr FailureLocation kAtEndSite{kMainBase, 0x09A1};
constexpr FailureLocation kReadSite{kMainBase, 0x09C8};
constexpr FailureLocation kAppendSite{kMainBase, 0x0A3E};
constexpr FailureLocation kMoreAtEndSite{kMainBase, 0x0A77};
constexpr FailureLocation kWriteSite{kMainBase, 0x0ABD};

// Bytes are moved kCopyWidth at a time (block_writer.h).
constexpr size_t kWide = kCopyWidth;

constexpr char kBlanks[kWide] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void BlankWide(char* to, size_t n) {
  for (size_t done = 0; done < n; done += kWide) {
    std::memcpy(to + done, kBlanks, kWide);
  }
}

#if defined(__x86_64__)
constexpr BatchLaying kLayings[] = {BatchLaying::kExact, BatchLaying::kInRoom};
#else
constexpr BatchLaying kLayings[] = {BatchLaying::kInRoom};
#endif

}  // namespace

std::span<const BatchLaying> AllBatchLayings() { return kLayings; }

std::span<const BatchLaying> BatchLayingsHere() {
  return AllBatchLayings().subspan(
      kLayings[0] == BatchLaying::kExact && !HasAvx512() ? 1 : 0);
}

RowPiece RowPiece::Of(const FileEntry& row) {
  RowPiece piece;
  piece.skip = static_cast<size_t>(row.StartColumn) - 1;
  // At least 1: the control file's checks saw to it.
  const int columns = row.EndColumn - row.StartColumn + 1;
  piece.width = static_cast<size_t>(columns);
  piece.slice = piece.skip < kLineImageWidth
                    ? std::min(piece.width, kLineImageWidth - piece.skip)
                    : 0;
  piece.spaces = static_cast<size_t>(row.NumSpaces);
  piece.pad = row.PadWhenDone == 'Y';
  piece.end_line = row.EndLine;
  return piece;
}

namespace {

[[noreturn, gnu::cold]] void FailLineTooLong(FailureLocation where) {
  FailRun(FailureCode::IllegalFunctionCall, where, EndDetail::OutputLineTooLong,
          kOutputChannel);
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
void LaySlice(const RowPiece& piece, std::string_view image, char* at) {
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

// AppendRowPiece, which tests the line's length only when `may_pass`.
size_t AppendPiece(const RowPiece& piece, bool past_end_line,
                   std::string_view image, char* line, size_t length,
                   bool may_pass, FailureLocation where) {
  char* const at = line + length;
  if (past_end_line) {
    // Pad "Y" keeps the row's place blank; "N" lets the rows after it
    // move left.
    if (!piece.pad) return length;
    const size_t added = piece.width + piece.spaces;
    if (may_pass && added > kTextLimit - length) FailLineTooLong(where);
    BlankWide(at, added);
    return length + added;
  }
  const size_t added = piece.slice + piece.spaces;
  if (may_pass && added > kTextLimit - length) FailLineTooLong(where);
  LaySlice(piece, image, at);
  return length + added;
}

}  // namespace

size_t AppendRowPiece(const RowPiece& piece, bool past_end_line,
                      std::string_view image, char* line, size_t length,
                      FailureLocation where) {
  return AppendPiece(piece, past_end_line, image, line, length, true, where);
}

namespace {

// Each row's piece, and the reader its line comes from, once.
struct Row {
  RowPiece piece;
  int64_t* lines_read;        // its own count, when it reads its file
  const int64_t* file_lines;  // its file's count
  LineReader* file;           // its file's reader
  bool reads;                 // the file's first row: it reads the file
  int source;                 // that row, in the run's rows
};

// The most lines of a batch: a progress line may follow any of them.
constexpr size_t kMostInBatch = static_cast<size_t>(kProgressEvery);
// A batch is laid out a row at a time. Laid in a room, its lines stand
// kOutputSlack bytes apart more than their length, so that what a piece's
// copies write past its end stays in its own line; then the lines are
// closed up in the output.
constexpr size_t kBatchRoom = size_t{32} * 1024;

// Whether a row has passed its end line: it then gives blanks or nothing.
bool PastEndLine(const Row& row) {
  return *row.file_lines > row.piece.end_line;
}

// The length of each line of a batch, as LayBatch makes them now.
size_t BatchLength(const Row* rows, int count) {
  size_t length = 0;
  for (int r = 0; r < count; ++r) {
    const RowPiece& piece = rows[r].piece;
    if (!PastEndLine(rows[r])) {
      length += piece.slice + piece.spaces;
    } else if (piece.pad) {
      length += piece.width + piece.spaces;
    }
  }
  return length;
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
// `to`, as AppendPiece would: from the lines `spans` or, when it is null,
// from a file that has ended. Returns the characters each piece adds.
size_t LayColumn(const RowPiece& row_piece, bool past_end_line,
                 const LineReader::LineSpan* spans, size_t lines, size_t stride,
                 char* to) {
  const RowPiece piece = row_piece;  // in registers across the stores
  if (past_end_line) {
    if (!piece.pad) return 0;
    const size_t added = piece.width + piece.spaces;
    for (size_t i = 0; i < lines; ++i) BlankWide(to + i * stride, added);
    return added;
  }
  const size_t added = piece.slice + piece.spaces;
  if (spans == nullptr) {
    for (size_t i = 0; i < lines; ++i) BlankWide(to + i * stride, added);
    return added;
  }
  const size_t slice_blocks = (piece.slice + kWide - 1) / kWide;
  const size_t piece_blocks = (added + kWide - 1) / kWide;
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

#if defined(__x86_64__)

// The exact laying: each piece's bytes are stored 64 at a time, the last
// of them under a mask, so that no store runs past the piece, and a
// batch's lines are laid where they go in the output. A masked load
// reads none of the bytes it leaves out: a slice takes its stored
// characters and the blanks after them in one load.
#define COLWEAVE_EXACT __attribute__((target("avx512f,avx512bw,bmi2")))

// A mask of the first `n` bytes of 64, n at most 64.
COLWEAVE_EXACT inline uint64_t FirstBytes(size_t n) {
  return _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n));
}

COLWEAVE_EXACT inline void BlanksExactly(char* to, size_t n, __m512i blanks) {
  size_t done = 0;
  for (; done + 64 <= n; done += 64) _mm512_storeu_si512(to + done, blanks);
  _mm512_mask_storeu_epi8(to + done, FirstBytes(n - done), blanks);
}

// LayColumn, with each piece stored exactly.
COLWEAVE_EXACT size_t LayColumnExactly(const RowPiece& row_piece,
                                       bool past_end_line,
                                       const LineReader::LineSpan* spans,
                                       size_t lines, size_t stride, char* to) {
  const RowPiece piece = row_piece;  // in registers across the stores
  const __m512i blanks = _mm512_set1_epi8(' ');
  if (past_end_line || spans == nullptr) {
    if (past_end_line && !piece.pad) return 0;
    const size_t added =
        (past_end_line ? piece.width : piece.slice) + piece.spaces;
    for (size_t i = 0; i < lines; ++i) {
      BlanksExactly(to + i * stride, added, blanks);
    }
    return added;
  }
  const size_t added = piece.slice + piece.spaces;
  for (size_t i = 0; i < lines; ++i, to += stride) {
    const size_t length = std::min<size_t>(spans[i].length, kLineImageWidth);
    const size_t skipped = std::min(length, piece.skip);
    const size_t stored = std::min(piece.slice, length - skipped);
    const char* const from = spans[i].data + skipped;
    if (added <= 64) {  // the row's own test: most pieces, in one store
      _mm512_mask_storeu_epi8(
          to, FirstBytes(added),
          _mm512_mask_loadu_epi8(blanks, FirstBytes(stored), from));
      continue;
    }
    for (size_t done = 0; done < added; done += 64) {
      const size_t taken =
          stored > done ? std::min<size_t>(stored - done, 64) : 0;
      _mm512_mask_storeu_epi8(
          to + done, FirstBytes(std::min<size_t>(added - done, 64)),
          _mm512_mask_loadu_epi8(blanks, FirstBytes(taken),
                                 from + std::min(done, stored)));
    }
  }
  return added;
}

#undef COLWEAVE_EXACT

#endif

// Makes up to `most` output lines of `length` characters at the output's
// line room, exactly as the passes of the row loop below would make them
// one at a time, and returns how many: as many as every row can give with
// no read and no test of a line's length, and with a row asking for
// another line after each line but the last. That holds while each
// reading row's next line lies whole in its block (or its file has ended)
// and no row reaches its end line in the batch, a row past its end line
// giving blanks or nothing; 0 when the next line must be made the other
// way. The end test after the last line is the caller's.
size_t LayBatch(Row* rows, int count, size_t most, size_t length,
                BatchLaying laying, BlockWriter& output) {
  const size_t stride = length + kOutputSlack;
  bool reads[kMaxEntries];  // a row that takes lines from its reader
  bool past[kMaxEntries];
  bool asks = false;  // a row asks for another line after each line
  size_t lines = laying == BatchLaying::kExact
                     ? most
                     : std::min(most, kBatchRoom / stride);
  for (int r = 0; r < count; ++r) {
    const Row& row = rows[r];
    const int64_t left = row.piece.end_line - *row.file_lines;
    const bool ended = rows[row.source].file->at_end();
    if (left == 0 && !ended) return 0;  // the next line passes it
    past[r] = PastEndLine(row);
    reads[r] = row.reads && !ended;
    // A file that has ended gives no more lines to count.
    if (left > 0 && !ended && static_cast<uint64_t>(left) < lines) {
      lines = static_cast<size_t>(left);
    }
    asks = asks || (!past[r] && !ended);
  }
  if (!asks) return 0;
  // The lines each reading row takes, a pass at a time, up to the first
  // pass in which one of them does not lie whole in its block.
  LineReader::LineSpan spans[kMaxEntries][kMostInBatch];
  size_t made = 0;
  auto look_ahead = [&] {
    for (int r = 0; r < count; ++r) {
      if (reads[r] &&
          !rows[r].file->PeekLine(made > 0 ? &spans[r][made - 1] : nullptr,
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
    rows[r].file->TakePeekedLines(spans[r][made - 1], kLineImageWidth);
    *rows[r].lines_read += static_cast<int64_t>(made);
  }
#if defined(__x86_64__)
  if (laying == BatchLaying::kExact) {
    char* out = output.LineRoom();
    size_t at = 0;
    for (int r = 0; r < count; ++r) {
      const int source = rows[r].source;
      at += LayColumnExactly(rows[r].piece, past[r],
                             reads[source] ? spans[source] : nullptr, made,
                             length + 2, out + at);
    }
    return made;
  }
#endif
  alignas(64) char room[kBatchRoom];
  size_t at = 0;
  for (int r = 0; r < count; ++r) {
    const int source = rows[r].source;
    at += LayColumn(rows[r].piece, past[r],
                    reads[source] ? spans[source] : nullptr, made, stride,
                    room + at);
  }
  char* out = output.LineRoom();
  for (size_t i = 0; i < made; ++i, out += length + 2) {
    std::memcpy(out, room + i * stride, length);
  }
  return made;
}

}  // namespace

// Kept out of its one caller: inlined there, the row loop shares the
// registers of the whole run's sequence and keeps more of its state on the
// stack (bench/NOTES.md has the cost).
[[gnu::noinline]] int64_t BuildOutput(FileTable& table, ChannelTable& channels,
                                      Console& console,
                                      Diagnostics& diagnostics,
                                      const TypedName& output_name,
                                      BatchLaying laying) {
  console.PrintString(texts::kBuilding, Ending::LineEnd);
  Row rows[kMaxEntries];
  const int count = table.EntryCount;
  // The longest line the rows can make, of every row's columns and blanks:
  // only when it passes the limit need a line's length be tested.
  size_t longest = 0;
  for (int i = 1; i <= count; ++i) {
    FileEntry& entry = table.Row(i);
    Row& row = rows[i - 1];
    row.piece = RowPiece::Of(entry);
    row.reads = entry.SourceIndex == i;
    row.source = entry.SourceIndex - 1;
    row.lines_read = &entry.LinesRead;
    row.file_lines = &table.Row(entry.SourceIndex).LinesRead;
    row.file = &channels.Reader(entry.SourceIndex, kAtEndSite);
    longest += row.piece.width + row.piece.spaces;
  }
  const bool may_pass = longest > kTextLimit;
  const std::string_view shown = output_name.written == "-"
                                     ? texts::kStandardOutput
                                     : std::string_view(output_name.written);
  diagnostics.SetFile(shown);
  diagnostics.NoteChannel(kOutputChannel, shown, 0);
  channels.OpenForWriting(output_name, kOutputChannel, kOpenOutputSite);
  diagnostics.SetFile({});
  BlockWriter& output = channels.Writer(kOutputChannel, kWriteSite);
  // Lines are made a batch at a time where LayBatch can, each as long as
  // the rows' pieces in a batch make it; never where a line may pass the
  // limit, nor on a device, which takes each line as it is made.
  const bool batches = !may_pass && !output.device();
  int64_t line_count = 0;
  bool more_lines;
  do {
    char* line = output.LineRoom();
    size_t length = 0;
    size_t made = 0;
    if (batches) {
      length = BatchLength(rows, count);
      const size_t most = std::min(
          output.LinesUntilFlush(length),
          kMostInBatch - static_cast<size_t>(line_count % kProgressEvery));
      made = LayBatch(rows, count, most, length, laying, output);
    }
    if (made > 0) {
      output.EndLines(made, length, kWriteSite);
      line += (made - 1) * (length + 2);
      line_count += static_cast<int64_t>(made);
      more_lines = false;
      for (Row* row = rows; row != rows + count; ++row) {
        if (*row->file_lines < row->piece.end_line &&
            row->file->HasLine(kMoreAtEndSite)) {
          more_lines = true;
        }
      }
    } else {
      length = 0;
      more_lines = false;
      for (Row* row = rows; row != rows + count; ++row) {
        // A row that shares an earlier row's file slices the line that row
        // read earlier in this pass.
        if (row->reads &&
            row->file->NextLine(kLineImageWidth, kAtEndSite, kReadSite)) {
          ++*row->lines_read;
        }
        const int64_t lines_read = *row->file_lines;
        const bool past_end_line = lines_read > row->piece.end_line;
        length =
            AppendPiece(row->piece, past_end_line, row->file->CurrentLine(),
                        line, length, may_pass, kAppendSite);
        // A row asks for another output line while its end line is still
        // ahead and its file has a line. The end test comes second: a row
        // at or past its end line never reads ahead on a keyboard or a
        // FIFO.
        if (lines_read < row->piece.end_line &&
            row->file->HasLine(kMoreAtEndSite)) {
          more_lines = true;
        }
      }
      output.EndLine(length, kWriteSite);
      ++line_count;
    }
    if (line_count % kProgressEvery == 0) {
      // The line's bytes stay in the block until the next line is built.
      console.PrintString(texts::kLineNumber, Ending::None);
      console.PrintGrouped(line_count);
      console.PrintString(kProgressColon, Ending::None);
      console.PrintString(
          std::string_view(line, std::min(length, kProgressTextWidth)),
          Ending::LineEnd);
    }
  } while (more_lines);
  return line_count;
}

}  // namespace colweave
