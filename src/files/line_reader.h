#ifndef COLWEAVE_FILES_LINE_READER_H_
#define COLWEAVE_FILES_LINE_READER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/run_end.h"
#include "base/text_limits.h"
#include "files/block_arena.h"
#include "index/line_byte_index.h"
#include "platform/file_system.h"
#include "text/columns.h"

namespace colweave {

// Bytes past the end of a current line that may be read and mean nothing:
// room for copies made 32 bytes at a time (block_writer.h checks it
// against them).
inline constexpr size_t kLineSlack = 32;

// The lines of one file or device, read a block at a time. Lines end at
// CR, at LF, at CR LF (one line end, even split across two blocks), at
// the end of the file or, but on a device, at a byte 26, after which
// nothing is read; a byte 0 is dropped. Every failure ends the run at the
// caller's `where`, naming the reader's channel; a read the user's Ctrl-C
// cut short ends it with the break end.
//
// The current line is valid until the reader's next call that may read:
// HasLine, NextLine, ReadLine or SkipLine. A reader copies its current
// line out of its block before it reads the block again, so that the end
// test after a line leaves the line as it was.
class LineReader {
 public:
  // What a reader reads. A device (the keyboard, a character special
  // file) takes a byte 26 as an ordinary byte, is read as far as a line
  // needs, and has its lines copied. `size` is a regular file's length at
  // the open, 0 when it has none (or the system does not tell).
  struct Source {
    int fd = -1;
    bool device = false;
    uint64_t size = 0;
  };

  // The bytes of a reader's block at `block_size`: the block, the NUL
  // after it, and room after that for what may be read past a line and
  // past the block.
  static constexpr size_t BlockBytes(size_t block_size) {
    return block_size + 1 + std::max(kLineSlack, LineByteIndex::kScanSlack);
  }
  // A reader of `source` in blocks of `block_size` bytes, from `block`
  // (BlockBytes(block_size)); nullptr when there is no memory for its line
  // index.
  static std::unique_ptr<LineReader> Make(FileSystem& files,
                                          const Source& source, Block block,
                                          size_t block_size, int channel);
  // A reader for another channel on the stream that `stream` reads, as
  // KYBD: channels share standard input: its lines come from `stream` in
  // the order the readers ask, each copied to this reader's own.
  static std::unique_ptr<LineReader> Sharing(LineReader& stream, int channel);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True while a byte is left before the end of the file or a byte 26.
  [[nodiscard]] bool HasLine(FailureLocation where) {
    if (position_ < byte_test_end_ && block_[position_] != kEndOfText)
      return true;
    return HasLineAfterRefill(where);
  }
  // The end test and, when there is a line, its read: the whole line is
  // consumed and its first `width` characters become the current line.
  // False at the end, with an empty current line and nothing read. The
  // end test fails at `end_where`, the read at `read_where`.
  [[nodiscard]] bool NextLine(size_t width, FailureLocation end_where,
                              FailureLocation read_where) {
    // Most lines lie whole in the block and end in LF or CR LF: such a
    // line is taken in one look at its end. A byte 26 or NUL first, a line
    // end past the block, a CR last in it, a long line or a device take
    // the way below, which sees each of them.
    LineSpan span;
    if (PeekLine(nullptr, &span)) {
      TakePeekedLines(span, width);
      return true;
    }
    return NextLineTheLongWay(width, end_where, read_where);
  }
  // The current line: the first characters of the last line NextLine
  // took; kLineSlack bytes past its end may be read.
  std::string_view CurrentLine() const { return line_; }

  // A line that lies whole in the block: its characters, `length` of them
  // (kLineSlack bytes past them may be read), and the place of the line
  // after it.
  using LineSpan = LineBytes;
  // The line that NextLine would take next, or the one after the line
  // `after` that this call gave, when it lies whole in the block and ends
  // in LF or CR LF; false for any other. Nothing is taken, and nothing is
  // read: the span is valid until the reader's next call that may read.
  [[nodiscard]] bool PeekLine(const LineSpan* after, LineSpan* span) const {
    const size_t from = after != nullptr ? after->next : position_;
    if (from >= indexed_end_) return false;
    const size_t at = index_.Next(from);
    const size_t run = at - from;
    const size_t next = PlainLineEnd(at);
    if (next == 0 || run >= kTextLimit) return false;
    *span = {block_.get() + from, static_cast<uint32_t>(run),
             static_cast<uint32_t>(next)};
    return true;
  }
  // Takes the lines that PeekLine gave, up to and including `last`, as
  // NextLine would with `width`: `last` becomes the current line.
  void TakePeekedLines(const LineSpan& last, size_t width) {
    line_ = std::string_view(last.data, std::min<size_t>(last.length, width));
    line_views_block_ = true;
    position_ = last.next;
  }

  // The next line whole, as `line`; "Input past end of file" at the end.
  void ReadLine(std::string* line, FailureLocation where);
  // Reads past one line, as ReadLine does, and keeps none of it.
  void SkipLine(FailureLocation where);

  // From now on each block is tested with `rule` as it is read, the
  // block in hand at once: block_plain says whether the rule finds its
  // columns to be its bytes. The rule must outlive the reader's blocks.
  void TestBlocksWith(const ColumnRule& rule) {
    plain_test_ = rule.bytes() ? nullptr : &rule;
    looked_for_ = {rule.options().tab_size != 0, rule.options().utf8};
    TestBlock();
  }
  bool block_plain() const { return block_plain_; }
  // Whether the current line's columns are its bytes: it views a block
  // that the rule found plain.
  bool line_plain() const { return line_views_block_ && block_plain_; }

  // The end has been met, and no byte is read any more.
  bool at_end() const {
    return stream_ != nullptr ? stream_->at_end_ : at_end_;
  }
  int fd() const { return source_.fd; }
  bool device() const { return source_.device; }

 private:
  LineReader(FileSystem& files, const Source& source, Block block,
             size_t block_size, int channel, LineReader* stream);

  bool HasLineAfterRefill(FailureLocation where);
  void TestBlock() {
    block_plain_ = plain_test_ == nullptr ||
                   plain_test_->Plain({block_.get() + position_,
                                       count_ - std::min(position_, count_)});
  }
  bool NextLineTheLongWay(size_t width, FailureLocation end_where,
                          FailureLocation read_where);
  // The place just past the end of a line whose next line byte stands at
  // `at`, when that byte ends the line as LF, CR LF or a CR with the byte
  // after it in the block; 0 for any other byte, which ReadRestOfLine
  // reads past.
  size_t PlainLineEnd(size_t at) const {
    const char* bytes = block_.get();
    if (bytes[at] == '\n') return at + 1;
    if (bytes[at] == '\r' && at + 1 < count_) {
      return bytes[at + 1] == '\n' ? at + 2 : at + 1;
    }
    return 0;
  }
  // Byte 26 where it ends the text, as it does but on a device.
  bool IsEndOfText(char c) const { return c == kEndOfText && !source_.device; }
  // The bytes a line's end or a dropped byte stand on: NUL, LF, CR and the
  // end of the text. The index marks more.
  bool IsLineByte(char c) const {
    return c == '\0' || c == '\n' || c == '\r' || IsEndOfText(c);
  }
  // The place of the first line byte at or after `from`; the block's size
  // when there is none (the NUL past the block stands there).
  size_t NextLineByte(size_t from) const;
  // Reads on to the end of a line that has `length` characters before the
  // position, appending to `out` (when not null) while it is shorter than
  // `store_limit`.
  void ReadRestOfLine(std::string* out, size_t store_limit, size_t length,
                      FailureLocation where);
  // Takes the position past the end of a line whose next line byte stands
  // at `at`, `run` characters after the position.
  void PassLineEnd(size_t at, size_t run, FailureLocation where);
  // Makes the next line the current line, at most `width` characters of
  // it; a byte is left.
  void TakeLine(size_t width, FailureLocation where);
  // The current line is given a copy of its own, as it must before the
  // block is read again.
  void KeepLine();
  // A whole line is to be read: the current line is over, and a byte must
  // be left ("Input past end of file").
  void StartWholeLine(FailureLocation where);
  [[noreturn]] void FailLineTooLong(FailureLocation where) const;

  FileSystem& files_;
  const Source source_;
  const size_t block_size_;
  const int channel_;
  // Whether the block is the file's last, and the reading is at its end;
  // whether the block's columns are its bytes (under plain_test_); whether
  // the current line is a view of the block.
  bool last_block_ = false;
  bool at_end_ = false;
  bool block_plain_ = true;
  bool line_views_block_ = false;
  // A reader sharing another's stream takes its lines from it.
  LineReader* const stream_ = nullptr;

  Block block_;
  LineByteIndex index_;  // where the block's line bytes stand
  size_t count_ = 0;     // bytes in the block
  size_t position_ = 0;  // of the next byte
  // Two ends of the block's bytes for the quick ways. Before
  // `byte_test_end_` a byte may be taken on the quick test for one (the
  // block is not at the file's end and is no device's): `count_`, or 0.
  // Before `indexed_end_` a line's end, besides, is found by the index's
  // bits (the block was indexed, not scanned): `byte_test_end_`, or 0.
  size_t byte_test_end_ = 0;
  size_t indexed_end_ = 0;
  // The bytes read so far.
  uint64_t consumed_ = 0;

  const ColumnRule* plain_test_ = nullptr;
  // The bytes plain_test_ looks for, which an indexed block's pass finds.
  LineByteIndex::Also looked_for_ = {};

  std::string_view line_;  // the current line
  std::string kept_;       // its copy, when it has one
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_LINE_READER_H_
