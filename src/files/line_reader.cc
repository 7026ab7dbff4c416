#include "files/line_reader.h"

#include <utility>

#include "base/file_failures.h"

namespace colweave {

LineReader::LineReader(FileSystem& files, const Source& source, Block block,
                       size_t block_size, int channel, LineReader* stream)
    : files_(files),
      source_(source),
      block_size_(block_size),
      channel_(channel),
      stream_(stream),
      block_(std::move(block)) {
  // The room of the line image's copy, taken while a run may still need
  // memory.
  kept_.reserve(kLineImageWidth + kLineSlack);
}

std::unique_ptr<LineReader> LineReader::Make(FileSystem& files,
                                             const Source& source, Block block,
                                             size_t block_size, int channel) {
  std::unique_ptr<LineReader> reader(new LineReader(
      files, source, std::move(block), block_size, channel, nullptr));
  if (!reader->block_ || !reader->index_.Reserve(block_size)) return nullptr;
  return reader;
}

std::unique_ptr<LineReader> LineReader::Sharing(LineReader& stream,
                                                int channel) {
  return std::unique_ptr<LineReader>(
      new LineReader(stream.files_, stream.source_, Block(), stream.block_size_,
                     channel, &stream));
}

void LineReader::FailLineTooLong(FailureLocation where) const {
  FailRun(FailureCode::IllegalFunctionCall, where, EndDetail::InputLineTooLong,
          channel_);
}

void LineReader::KeepLine() {
  if (!line_views_block_) return;
  kept_.reserve(line_.size() + kLineSlack);
  kept_.assign(line_);
  line_ = kept_;
  line_views_block_ = false;
}

bool LineReader::HasLineAfterRefill(FailureLocation where) {
  if (stream_ != nullptr) return stream_->HasLine(where);
  if (at_end_) return false;
  if (position_ == count_) {
    if (last_block_) {
      at_end_ = true;
      byte_test_end_ = indexed_end_ = 0;
      return false;
    }
    KeepLine();
    IoResult got = files_.Read(source_.fd, block_.get(), block_size_);
    if (got.cause != FileCause::None) {
      FailFileCall(
          source_.device ? FileCall::DeviceTransfer : FileCall::Transfer,
          got.cause, where, channel_);
    }
    count_ = got.count;
    // A NUL just past the bytes read: a search for a line's end that runs
    // to the end of the block stops on a byte that ends no line, so that
    // no test of the block's end is needed beside the byte's own.
    block_[count_] = '\0';
    position_ = 0;
    // A scanned block, as a device's, takes every line the long way, where
    // the index is asked which look it took.
    const LineByteIndex::Look look = index_.LookForNext();
    const bool holds = index_.Build(block_.get(), count_, look, looked_for_);
    // An indexed block's pass has looked for the bytes the rule looks
    // at; a scanned block is looked through here.
    if (look == LineByteIndex::Look::kBits) {
      block_plain_ = !holds;
    } else {
      TestBlock();
    }
    byte_test_end_ = source_.device ? 0 : count_;
    indexed_end_ = look == LineByteIndex::Look::kScan ? 0 : byte_test_end_;
    // A regular file's read that comes back short at or past the length
    // the file had at its open has found the file's end: no more read is
    // spent to hear that nothing follows. A file that says it has no
    // length, or comes back short before it, is read until a read gives
    // nothing.
    consumed_ += got.count;
    last_block_ = source_.size > 0 && got.count < block_size_ &&
                  consumed_ >= source_.size;
    if (got.count == 0) {
      at_end_ = true;
      byte_test_end_ = indexed_end_ = 0;
      return false;
    }
  }
  if (!source_.device && block_[position_] == kEndOfText) {
    at_end_ = true;
    byte_test_end_ = indexed_end_ = 0;
    return false;
  }
  return true;
}

bool LineReader::NextLineTheLongWay(size_t width, FailureLocation end_where,
                                    FailureLocation read_where) {
  if (stream_ != nullptr) {
    // Another channel's read may take the stream's next line: this one
    // keeps a copy.
    if (!stream_->HasLine(end_where)) {
      line_ = {};
      return false;
    }
    stream_->TakeLine(width, read_where);
    kept_.assign(stream_->line_);
    line_ = kept_;
    return true;
  }
  // The line before is over: a refill need not copy it out.
  line_views_block_ = false;
  if (!HasLine(end_where)) {
    line_ = {};
    return false;
  }
  TakeLine(width, read_where);
  return true;
}

void LineReader::ReadRestOfLine(std::string* out, size_t store_limit,
                                size_t length, FailureLocation where) {
  auto take = [&](const char* bytes, size_t n) {
    if (out != nullptr && out->size() < store_limit) {
      out->append(bytes, std::min(n, store_limit - out->size()));
    }
    length += n;
    if (length >= kTextLimit) FailLineTooLong(where);
  };

  while (HasLine(where)) {
    const char* start = block_.get() + position_;
    const char* stop = block_.get() + count_;
    const char* special = block_.get() + index_.Find(position_);
    if (special != start) {
      position_ += static_cast<size_t>(special - start);
      take(start, static_cast<size_t>(special - start));
      if (special == stop) continue;
    }
    switch (*special) {
      case '\0':
        ++position_;
        break;
      case '\n':
        ++position_;
        return;
      case '\r':
        // CR, LF and CR LF each end a line; a CR LF split across two
        // blocks is still one line end.
        ++position_;
        if (HasLine(where) && block_[position_] == '\n') ++position_;
        return;
      default:
        // Byte 26 ends the text: HasLine sets the end at the top of the
        // loop. Where it is ordinary, and for the other bytes the index
        // marks with the line bytes, the line goes on.
        if (IsEndOfText(*special)) break;
        ++position_;
        take(special, 1);
        break;
    }
  }
}

void LineReader::StartWholeLine(FailureLocation where) {
  line_views_block_ = false;  // the current line is over
  if (!HasLine(where)) {
    FailRun(FailureCode::InputPastEndOfFile, where, EndDetail::None, channel_);
  }
}

void LineReader::ReadLine(std::string* line, FailureLocation where) {
  if (stream_ != nullptr) return stream_->ReadLine(line, where);
  line->clear();
  StartWholeLine(where);
  ReadRestOfLine(line, kTextLimit, 0, where);
}

void LineReader::SkipLine(FailureLocation where) {
  if (stream_ != nullptr) return stream_->SkipLine(where);
  StartWholeLine(where);
  const size_t at = index_.Find(position_);
  PassLineEnd(at, at - position_, where);
}

void LineReader::PassLineEnd(size_t at, size_t run, FailureLocation where) {
  if (run >= kTextLimit) FailLineTooLong(where);
  const size_t next = PlainLineEnd(at);
  if (next != 0) {
    position_ = next;
  } else {
    position_ = at;
    ReadRestOfLine(nullptr, 0, run, where);
  }
}

size_t LineReader::NextLineByte(size_t from) const {
  size_t at = index_.Find(from);
  while (!IsLineByte(block_[at])) at = index_.Find(at + 1);
  return at;
}

void LineReader::TakeLine(size_t width, FailureLocation where) {
  const char* start = block_.get() + position_;
  const char* special = block_.get() + NextLineByte(position_);
  const size_t run = static_cast<size_t>(special - start);
  // A device's lines are copied, so that a sharing reader's next read
  // leaves them alone. A line whose end is not in this block meets the
  // NUL past the block's bytes.
  if (!source_.device && (run >= width || *special != '\0')) {
    // The line's first `width` characters lie in this block, with no byte
    // to drop among them: the current line views them, and the rest of
    // the line is read past.
    line_ = std::string_view(start, std::min(run, width));
    line_views_block_ = true;
    PassLineEnd(position_ + run, run, where);
    return;
  }
  kept_.reserve(width + kLineSlack);
  kept_.clear();
  ReadRestOfLine(&kept_, width, 0, where);
  line_ = kept_;
}

}  // namespace colweave
