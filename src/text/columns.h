#ifndef COLWEAVE_TEXT_COLUMNS_H_
#define COLWEAVE_TEXT_COLUMNS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/text_limits.h"
#include "text/text_scan.h"

namespace colweave {

// How the columns of an input line are counted. By default every byte is
// a column, a tab among them. --utf8 counts characters: a well-formed
// UTF-8 sequence is one character, and so is any byte that begins none.
// --tabs=N replaces each tab by the blanks up to the next stop (columns
// 1, N+1, 2N+1, ...), counting in characters where --utf8 is given too.
// Each character is one column; a later display width would count wide
// ones twice, in Columns, Slice and Image alone.
struct TextOptions {
  int tab_size = 0;  // 0: a tab is a column like any other byte
  bool utf8 = false;
};

// The most tab size --tabs takes, and the one it takes alone.
inline constexpr int kMostTabSize = 100;
inline constexpr int kDefaultTabSize = 8;

// The bytes of the character at the start of `text`, which is not empty:
// the length of the well-formed UTF-8 sequence there (no overlong form, no
// surrogate, nothing past U+10FFFF), or 1.
size_t CharacterBytes(std::string_view text);

// The piece of a line that a slice of columns takes: `bytes` bytes at
// `data`, in the line or in the room its tabs were expanded in, then
// `fill` blanks for the columns the line lacks.
struct ColumnSlice {
  const char* data;
  size_t bytes;
  size_t fill;
};

// The columns of lines as TextOptions count them. A line with no byte the
// options look at (no tab, or no byte above 127, as they ask) has a
// column for each byte, the default's way, and is taken so; a line that
// holds one is measured: by a scan of its characters where they are
// well-formed, else a character at a time.
class ColumnRule {
 public:
  // The room an image takes: kLineImageWidth characters of at most four
  // bytes each, and the slack that copies 32 bytes at a time may read.
  static constexpr size_t kImageRoom = kLineImageWidth * 4 + 32;

  ColumnRule() = default;
  explicit ColumnRule(TextOptions options,
                      const TextScanWay& way = TextScanWaysHere()[0]);

  // Every byte a column: the lines need no measuring.
  bool bytes() const { return options_.tab_size == 0 && !options_.utf8; }
  // Every column of an image a byte (tabs are expanded to blanks): a
  // slice of n columns is n bytes, blanks and all.
  bool byte_columns() const { return !options_.utf8; }
  const TextOptions& options() const { return options_; }

  // The bytes of a line that make its image of kLineImageWidth columns at
  // most: as many as that many characters can have.
  size_t LineWidth() const {
    return options_.utf8 ? 4 * kLineImageWidth : kLineImageWidth;
  }
  // Whether `bytes` hold no byte that the options look at: its columns
  // are its bytes.
  bool Plain(std::string_view bytes) const;

  // Columns `skip` to `skip` + `count` - 1 (from 0, to kLineImageWidth at
  // most) of the image of `line` (LineWidth bytes of it at most, with 32
  // bytes after it that may be read), made in `room` (kImageRoom bytes)
  // where tabs are expanded.
  ColumnSlice Slice(std::string_view line, size_t skip, size_t count,
                    char* room) const;
  // Slice of a line of bytes with tabs (the rule's tab size is not 0 and
  // it counts bytes): its image laid as far as the slice reaches.
  ColumnSlice TabSlice(std::string_view line, size_t skip, size_t count,
                       char* room) const {
    // A slice past the image takes no column of it.
    const size_t laid =
        count == 0 ? kNoTab
                   : way_->tab_slice(line, skip, skip + count,
                                     static_cast<size_t>(options_.tab_size),
                                     next_stop_, room);
    if (laid == kNoTab) {
      const size_t begin = std::min(skip, line.size());
      const size_t bytes = std::min(count, line.size() - begin);
      return {line.data() + begin, bytes, count - bytes};
    }
    return {room, laid, count - laid};
  }
  // The slices of columns `skip` to `skip` + `count` - 1 of `lines` (each
  // as TabSlice takes it), laid one after another from `room` where tabs
  // are expanded; returns the room past the last slice laid. The room
  // holds the slices' bytes and kImageRoom more.
  char* TabSlices(std::span<const LineBytes> lines, size_t skip, size_t count,
                  char* room, LineBytes* slices) const {
    if (count == 0) {
      for (size_t i = 0; i < lines.size(); ++i) {
        slices[i] = SliceInLine(ImageBytes(lines[i]), skip, skip);
      }
      return room;
    }
    return way_->tab_slices(lines, skip, skip + count,
                            static_cast<size_t>(options_.tab_size), next_stop_,
                            room, slices);
  }
  // The image of `line`: its first kLineImageWidth columns with every tab
  // expanded, made in `room`, or `line` itself where no tab is expanded.
  std::string_view Image(std::string_view line, char* room) const;
  // The columns `text` takes, a character each (a tab is one).
  size_t Columns(std::string_view text) const;
  // The bytes of the first `columns` columns of `text`, or all of it.
  size_t BytesOfColumns(std::string_view text, size_t columns) const;

 private:
  // Moves `at`, the start of a character of `text` at `column`, on a
  // character at a time until `column` reaches `target` or the text ends.
  void Walk(std::string_view text, size_t* at, size_t* column,
            size_t target) const;
  // Slice by a walk of the image, a character at a time.
  ColumnSlice WalkSlice(std::string_view image, size_t skip,
                        size_t count) const;
  // The column of the tab stop after column `column` (below twice
  // kLineImageWidth: a run of bytes from a column of the image).
  size_t NextStop(size_t column) const { return next_stop_[column]; }

  TextOptions options_;
  const TextScanWay* way_ = nullptr;
  uint16_t next_stop_[2 * kLineImageWidth] = {};
};

}  // namespace colweave

#endif  // COLWEAVE_TEXT_COLUMNS_H_
