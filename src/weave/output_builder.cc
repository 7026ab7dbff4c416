#include "weave/output_builder.h"

#include <algorithm>
#include <memory>
#include <span>

#include "base/texts.h"

namespace colweave {

namespace {

constexpr std::string_view kProgressColon = ": ";
constexpr size_t kProgressTextWidth = 50;
constexpr int64_t kProgressEvery = static_cast<int64_t>(kMostInBatch);

constexpr FailureLocation kOpenOutputSite{kMainBase, 0x0954};
constexpr FailureLocation kAtEndSite{kMainBase, 0x09A1};
constexpr FailureLocation kReadSite{kMainBase, 0x09C8};
constexpr FailureLocation kAppendSite{kMainBase, 0x0A3E};
constexpr FailureLocation kMoreAtEndSite{kMainBase, 0x0A77};
constexpr FailureLocation kWriteSite{kMainBase, 0x0ABD};

// Whether `row` asks for another output line: while its end line is still
// ahead and its file has a line. The end test comes second: a row at or
// past its end line never reads ahead on a keyboard or a FIFO.
bool AsksForMore(const WeaveRow& row, const FileTable& table,
                 LineReader& file) {
  return table.Row(row.source).LinesRead < row.piece.end_line &&
         file.HasLine(kMoreAtEndSite);
}

// A room for each row, where a measured piece's tabs are expanded, and
// one where a batch's are.
struct Rooms {
  char room[kMaxEntries][ColumnRule::kImageRoom];
  BatchRoom batch;
};

// One output line, a row after another: each reading row takes its next
// line, and each row lays its piece and asks whether there is more, in
// the rows' order, so that rows on one stream (KYBD:) take its lines in
// that order. Returns whether a row asked for another line; `length` is
// the line's. kMeasured: the rule counts columns other than as bytes, and
// each line read that may hold bytes it measures is given its image first.
template <bool kMeasured>
bool LayLine(std::span<const WeaveRow> rows, FileTable& table,
             std::span<LineReader* const> readers, const ColumnRule& rule,
             Rooms* rooms, bool may_pass, BlockWriter& output, size_t* length) {
  char* const line = output.LineRoom();
  *length = 0;
  bool more = false;
  for (const WeaveRow& row : rows) {
    LineReader& file = *readers[row.source - 1];
    // A row that shares an earlier row's file slices the line that row
    // read earlier in this pass.
    if (row.reads() && file.NextLine(rule.LineWidth(), kAtEndSite, kReadSite)) {
      ++table.Row(row.entry).LinesRead;
    }
    const bool past_end_line =
        table.Row(row.source).LinesRead > row.piece.end_line;
    // A line in a block with nothing to measure is laid as bytes: its
    // image is its first kLineImageWidth bytes, though the reader took
    // more for the rule.
    if (kMeasured && !file.line_plain()) {
      *length = AppendMeasuredPiece(
          row.piece, past_end_line, rule, file.CurrentLine(),
          rooms->room[row.entry - 1], line, *length, may_pass, kAppendSite);
    } else {
      *length = AppendPiece(row.piece, past_end_line,
                            file.CurrentLine().substr(0, kLineImageWidth), line,
                            *length, may_pass, kAppendSite);
    }
    more = AsksForMore(row, table, file) || more;
  }
  output.EndLine(*length, kWriteSite);
  return more;
}

}  // namespace

// Kept out of its one caller: inlined there, the row loop shares the
// registers of the whole run's sequence and keeps more of its state on the
// stack (bench/NOTES.md has the cost).
[[gnu::noinline]] int64_t BuildOutput(FileTable& table, ChannelTable& channels,
                                      Console& console,
                                      const TypedName& output_name,
                                      const ColumnRule& rule,
                                      const BatchWay& way) {
  console.PrintString(texts::kBuilding, Ending::LineEnd);
  const int count = table.EntryCount;
  WeaveRow row_table[kMaxEntries];
  LineReader* readers[kMaxEntries] = {};
  // The longest line the rows can make, of every row's columns and blanks:
  // only when it passes the limit need a line's length be tested.
  size_t longest = 0;
  for (int n = 1; n <= count; ++n) {
    const FileEntry& entry = table.Row(n);
    row_table[n - 1] = {RowPiece::Of(entry), n, entry.SourceIndex};
    if (entry.SourceIndex == n) {
      readers[n - 1] = &channels.Reader(n, kAtEndSite);
      // A batch takes a block's lines as bytes only where the block holds
      // none that the rule would measure.
      readers[n - 1]->TestBlocksWith(rule);
    }
    longest += MostBytes(row_table[n - 1].piece, rule);
  }
  const std::span<const WeaveRow> rows(row_table, static_cast<size_t>(count));
  const bool may_pass = longest > kTextLimit;

  const std::string_view shown = output_name.written == "-"
                                     ? texts::kStandardOutput
                                     : std::string_view(output_name.written);
  channels.OpenForWriting(output_name, kOutputChannel, kOpenOutputSite,
                          {shown});
  BlockWriter& output = channels.Writer(kOutputChannel, kWriteSite);
  // A batch at a time where the batch can, never where a line may pass
  // the limit, nor on a device, which takes each line as it is made.
  const bool batches = !may_pass && !output.device();

  std::unique_ptr<Rooms> rooms;
  if (!rule.bytes()) rooms = std::make_unique_for_overwrite<Rooms>();

  int64_t line_count = 0;
  bool more = true;
  while (more) {
    const char* line = output.LineRoom();
    size_t length = batches ? BatchLength(rows, table) : 0;
    const size_t made =
        batches
            ? LayBatch(
                  rows, table, readers,
                  std::min(output.LinesUntilFlush(length),
                           kMostInBatch - static_cast<size_t>(line_count %
                                                              kProgressEvery)),
                  length, output, {&rule, rooms ? &rooms->batch : nullptr}, way)
            : 0;
    if (made > 0) {
      output.EndLines(made, length, kWriteSite);
      line += (made - 1) * (length + output.line_end_size());
      line_count += static_cast<int64_t>(made);
      more = false;
      for (const WeaveRow& row : rows) {
        more = AsksForMore(row, table, *readers[row.source - 1]) || more;
      }
    } else {
      more = rule.bytes()
                 ? LayLine<false>(rows, table, readers, rule, nullptr, may_pass,
                                  output, &length)
                 : LayLine<true>(rows, table, readers, rule, rooms.get(),
                                 may_pass, output, &length);
      ++line_count;
    }
    if (line_count % kProgressEvery == 0) {
      // The line's bytes stay in the block until the next line is built.
      console.PrintString(texts::kLineNumber, Ending::None);
      console.PrintGrouped(line_count);
      console.PrintString(kProgressColon, Ending::None);
      console.PrintString(
          std::string_view(
              line, rule.BytesOfColumns({line, length}, kProgressTextWidth)),
          Ending::LineEnd);
    }
  }
  return line_count;
}

}  // namespace colweave
