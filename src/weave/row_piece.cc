#include "weave/row_piece.h"

#include <algorithm>

#include "base/text_limits.h"

namespace colweave {

RowPiece RowPiece::Of(const FileEntry& row) {
  RowPiece piece{};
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

}  // namespace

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

size_t AppendMeasuredPiece(const RowPiece& piece, bool past_end_line,
                           const ColumnRule& rule, std::string_view current,
                           char* room, char* line, size_t length, bool may_pass,
                           FailureLocation where) {
  if (past_end_line) {
    return AppendPiece(piece, true, current, line, length, may_pass, where);
  }
  const ColumnSlice slice = rule.Slice(current, piece.skip, piece.slice, room);
  const size_t added = slice.bytes + slice.fill + piece.spaces;
  if (may_pass && added > kTextLimit - length) FailLineTooLong(where);
  char* const at = line + length;
  // The slice's bytes in whole blocks, read no further than the slack of
  // the line or the room, then the blanks from their end, over what the
  // blocks put past.
  for (size_t done = 0; done < slice.bytes; done += kWide) {
    std::memcpy(at + done, slice.data + done, kWide);
  }
  BlankWide(at + slice.bytes, slice.fill + piece.spaces);
  return length + added;
}

size_t MostBytes(const RowPiece& piece, const ColumnRule& rule) {
  const size_t per_column = rule.options().utf8 ? 4 : 1;
  return std::max(piece.width, per_column * piece.slice) + piece.spaces;
}

}  // namespace colweave
