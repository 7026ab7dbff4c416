#ifndef COLWEAVE_BUILD_OUTPUT_BUILDER_H_
#define COLWEAVE_BUILD_OUTPUT_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "control/file_table.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace colweave {

inline constexpr int kOutputChannel = 12;

// An output line as it is built, at most kTextLimit characters, in room of
// its own: an append is a check, a copy and a count.
class OutputLine {
 public:
  OutputLine();
  std::string_view text() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }
  // Appends `bytes` and then `blanks` blanks; fails with "Illegal function
  // call" when the line would pass kTextLimit characters.
  void Append(std::string_view bytes, size_t blanks, FailureLocation where);

 private:
  // Blanks are laid 16 at a time, up to 15 past the line's end.
  static constexpr size_t kSlack = 16;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// Appends to `output_line` the piece of `row` for this pass, given the
// state of `source` (the first row of the same file) after the pass's
// read. A row within its lines gives its slice of the source's line image
// and then its blanks; a row past its end line gives a blank for each of
// its columns and its blanks when its pad flag is "Y", and nothing when
// it is "N". Fails with "Illegal function call" when the line would pass
// kTextLimit characters.
void AppendRowPiece(const FileEntry& row, const FileEntry& source,
                    OutputLine* output_line, FailureLocation where);

// Shows "Building output file", opens the output file on channel 12 and
// writes output lines until a line in which no row asks for another, with
// a progress line every 100 lines. Returns the number of lines written;
// the output channel is left open.
int64_t BuildOutput(FileTable& table, ChannelTable& channels, Console& console,
                    const TypedName& output_name);

}  // namespace colweave

#endif  // COLWEAVE_BUILD_OUTPUT_BUILDER_H_
