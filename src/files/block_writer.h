#ifndef COLWEAVE_FILES_BLOCK_WRITER_H_
#define COLWEAVE_FILES_BLOCK_WRITER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/run_end.h"
#include "base/text_limits.h"
#include "files/block_arena.h"
#include "files/line_reader.h"
#include "platform/file_system.h"

namespace colweave {

// Bytes are moved kCopyWidth at a time where a line is laid out, a
// fixed-size copy being one load and one store where a copy of any length
// is a call: up to kCopyWidth - 1 bytes past a line's stored characters
// are read (the line reader's slack), and a piece's blanks, which start
// where those characters end, write up to a line image's width and
// kCopyWidth - 1 past the piece (the slack of the line room below).
inline constexpr size_t kCopyWidth = 32;
inline constexpr size_t kOutputSlack = kLineImageWidth + kLineSlack;
static_assert(kCopyWidth <= kLineSlack &&
              kLineImageWidth + kCopyWidth <= kOutputSlack);

// The lines of one output, built in place in a block and handed to the
// system a whole block at a time: every line ends with CR LF (or LF
// alone, when asked), and a device takes every line at once. Every failure ends
// the run at the caller's `where`, naming the writer's channel; a write the
// user's Ctrl-C cut short ends it with the break end.
//
// A writer may replace a file: it writes a new file, which takes the
// file's name only at Close, over the old file (kept open, and locked by
// its opener, until then) or where no file had the name, in the folder as
// it was found. Abandon drops it.
class BlockWriter {
 public:
  // What a writer writes: the descriptor, whether it is a device, and
  // whether the writer closes it.
  struct Sink {
    int fd = -1;
    bool device = false;
    bool owns_fd = true;
  };
  // A writer of `sink` in blocks of `block_size` bytes, in `block` of
  // BlockBytes(block_size).
  BlockWriter(FileSystem& files, const Sink& sink, Block block,
              size_t block_size, int channel);
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  // Releases descriptors only; a new file goes without taking its name.
  ~BlockWriter();

  // The bytes a writer's block holds at `block_size`: the block, and room
  // past it for a whole line and its slack.
  static constexpr size_t BlockBytes(size_t block_size) {
    return block_size + kOutputSlack + kTextLimit + 2;
  }

  // Where the new file on the writer's descriptor takes its name at Close:
  // `name` in the folder open on `folder`, found as `folder_path` and
  // still there under it then; over the old file open on `old_fd`, which
  // must still be the one there (`old_identity`), or with `old_fd` -1
  // only where no file has the name. The writer closes `folder` and
  // `old_fd` from here on.
  struct Replacement {
    std::string folder_path;
    int folder = -1;
    FileIdentity folder_identity;
    std::string name;
    int old_fd = -1;
    FileIdentity old_identity;
  };
  void ReplaceAtClose(Replacement replacement);
  // Close flushes the file's bytes to the device, and a new file's folder
  // once the file has its name, before it ends.
  void SyncAtClose() { sync_ = true; }

  // From now on every line ends with LF alone (--lf).
  void EndLinesWithLf() {
    line_end_first_ = '\n';
    line_end_size_ = 1;
  }
  // The bytes of a line end: 2 for CR LF, 1 for LF.
  size_t line_end_size() const { return line_end_size_; }

  // An output line built in place: room for kTextLimit characters and
  // kOutputSlack more, valid until EndLine.
  [[nodiscard]] char* LineRoom() { return block_.get() + count_; }
  // Ends the line of `length` characters built at LineRoom with its line
  // end; a full block, or any line on a device, goes out at once. A full
  // disk closes the writer first: a file written in place keeps what the
  // system accepted, a new file goes.
  void EndLine(size_t length, FailureLocation where) {
    char* end = block_.get() + count_ + length;
    end[line_end_size_ - 1] = '\n';
    end[0] = line_end_first_;
    count_ += length + line_end_size_;
    if (sink_.device || count_ >= block_size_) FlushOrFail(where);
  }

  // Output lines of `length` characters, a batch at a time: LinesRoom
  // holds `count` of them one after another, each `length` +
  // line_end_size() bytes on from the last, with kOutputSlack bytes past
  // the last one; EndLines ends each of them. A batch holds at most
  // LinesUntilFlush(length) lines, the lines EndLine would take until
  // the block is full, so that a batch is handed to the system exactly
  // where its lines one at a time would be. Not for a device.
  [[nodiscard]] size_t LinesUntilFlush(size_t length) const {
    const size_t stride = length + line_end_size_;
    return (block_size_ - count_ + stride - 1) / stride;
  }
  void EndLines(size_t count, size_t length, FailureLocation where) {
    const size_t stride = length + line_end_size_;
    char* end = block_.get() + count_ + length;
    for (size_t i = 0; i < count; ++i, end += stride) {
      end[line_end_size_ - 1] = '\n';
      end[0] = line_end_first_;
    }
    count_ += count * stride;
    if (count_ >= block_size_) FlushOrFail(where);
  }

  // Hands the system what waits and, for a replacement, gives the new file
  // its name; closes the descriptors. The failure, if the system refused
  // any of it: the new file then goes, and the old one stays, unless the
  // new file has its name and only the flush of its folder failed. A
  // folder that refused the name is told in `detail`, when given.
  [[nodiscard]] FileCause Close(EndDetail* detail = nullptr);
  // Drops a new file without its taking the name, and closes.
  void Abandon();

  // False once closed, by Close, Abandon or a full disk.
  bool open() const { return open_; }
  bool replacing() const { return replacing_; }
  bool device() const { return sink_.device; }
  int channel() const { return channel_; }

 private:
  // Hands the system the waiting bytes: all of them when `whole`, else
  // their whole blocks (all, on a device).
  [[nodiscard]] FileCause Flush(bool whole);
  void FlushOrFail(FailureLocation where);
  // The new file, finished, takes its name, where the folder and the old
  // file are still what they were; its descriptor is closed either way.
  [[nodiscard]] FileCause TakeName();
  // Closes the descriptors of a new file that takes no name.
  void DropNewFile();
  // Closes the folder and the old file of a replacement.
  void ReleaseReplaced();
  // Leaves them to the exit, once the new file has its name.
  void LeaveReplaced();

  FileSystem& files_;
  const Sink sink_;
  const size_t block_size_;
  const int channel_;
  Block block_;
  size_t count_ = 0;  // bytes waiting
  char line_end_first_ = '\r';
  size_t line_end_size_ = 2;
  bool open_ = true;
  bool replacing_ = false;
  bool sync_ = false;
  Replacement replaced_;
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_BLOCK_WRITER_H_
