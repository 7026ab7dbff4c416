#include "files/channels.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "files/file_failures.h"
#include "files/file_names.h"
#include "files/line_byte_index.h"

namespace colweave {

namespace {

// A line read that holds kTextLimit characters or more.
[[noreturn, gnu::cold]] void FailLineTooLong(const FileChannel& ch,
                                             FailureLocation where) {
  FailRun(FailureCode::IllegalFunctionCall, where, EndDetail::InputLineTooLong,
          ch.number);
}

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// The largest block a channel asks for at the program's block size: a
// writing channel's, with room for a line built past the waiting bytes.
constexpr size_t kPooledBlockSize = kBlockSize + kOutputSlack + kTextLimit + 2;
// A run's channels open at once: the control file or the output, ten
// inputs; and one more. Each block starts on a cache line.
constexpr int kPooledBlocks = 12;
constexpr size_t kPooledStride = (kPooledBlockSize + 63) / 64 * 64;
alignas(64) char g_pooled[kPooledBlocks][kPooledStride];
bool g_pooled_taken[kPooledBlocks];

// Under AddressSanitizer a block's bytes past its size, and a free block,
// may not be touched, as with blocks from the heap.
[[maybe_unused]] const bool g_pool_poisoned = [] {
  ASAN_POISON_MEMORY_REGION(g_pooled, sizeof g_pooled);
  return true;
}();

// A descriptor just opened, closed again unless a channel takes it.
class OpenedFile {
 public:
  OpenedFile(FileSystem& files, int fd) : files_(files), fd_(fd) {}
  ~OpenedFile() {
    if (fd_ >= 0) (void)files_.Close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  FileSystem& files_;
  int fd_;
};

// A channel on the file open on `fd`, which `node` describes. Its opener
// keeps the descriptor until the channel is installed.
std::shared_ptr<FileChannel> FileChannelOn(FileChannel::Mode mode,
                                           const NodeInfo& node, int fd) {
  auto opened = std::make_shared<FileChannel>();
  opened->mode = mode;
  opened->fd = fd;
  opened->device = node.kind == NodeKind::CharDevice;
  opened->has_identity = true;
  opened->identity = node.identity;
  if (mode == FileChannel::Mode::Reading && node.kind == NodeKind::Regular) {
    opened->size = node.size;
  }
  return opened;
}

}  // namespace

ChannelBlock NewBlock(size_t size) {
  if (size <= kPooledBlockSize) {
    for (int i = 0; i < kPooledBlocks; ++i) {
      if (g_pooled_taken[i]) continue;
      g_pooled_taken[i] = true;
      ASAN_UNPOISON_MEMORY_REGION(g_pooled[i], size);
      return ChannelBlock(g_pooled[i]);
    }
  }
  return ChannelBlock(new (std::nothrow) char[size]);
}

void ReleaseBlock::operator()(char* block) const noexcept {
  for (int i = 0; i < kPooledBlocks; ++i) {
    if (block != g_pooled[i]) continue;
    ASAN_POISON_MEMORY_REGION(g_pooled[i], kPooledStride);
    g_pooled_taken[i] = false;
    return;
  }
  delete[] block;
}

ChannelTable::~ChannelTable() {
  for (auto& ch : channels_) {
    if (!ch || !ch->owns_fd) continue;
    if (ch->replacing) {
      DropNewOutput(*ch);
    } else {
      (void)files_.Close(ch->fd);
    }
  }
}

bool ChannelTable::IsOpen(int channel) const {
  return channel >= 1 && channel <= kChannelCount && channels_[channel];
}

FileChannel& ChannelTable::OpenChannel(int channel, FailureLocation where) {
  if (!IsOpen(channel)) FailRun(FailureCode::BadFileNameOrNumber, where);
  return *channels_[channel];
}

FileChannel& ChannelTable::ReadableChannel(int channel, FailureLocation where) {
  FileChannel& ch = OpenChannel(channel, where);
  if (ch.mode != FileChannel::Mode::Reading || ch.at_end) {
    FailRun(FailureCode::InputPastEndOfFile, where);
  }
  return ch;
}

void ChannelTable::CheckNewChannel(int channel, FailureLocation where) {
  if (channel < 1 || channel > kChannelCount) {
    FailRun(FailureCode::BadFileNameOrNumber, where);
  }
  if (channels_[channel]) {
    FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::ChannelOpen);
  }
}

void ChannelTable::Equip(FileChannel& opened, FailureLocation where) {
  const bool reading = opened.mode == FileChannel::Mode::Reading;
  if (!opened.buffer) {
    // Reading, a current line that views the block may be read kLineSlack
    // bytes past its end; writing, a whole line and its slack are built
    // past the waiting bytes before they go.
    opened.buffer = NewBlock(
        block_size_ + (reading ? kLineSlack : kOutputSlack + kTextLimit + 2));
    if (!opened.buffer) FailRun(FailureCode::OutOfMemory, where);
  }
  if (reading && !opened.index.Reserve(block_size_)) {
    FailRun(FailureCode::OutOfMemory, where);
  }
}

void ChannelTable::Install(int channel, std::shared_ptr<FileChannel> opened,
                           FailureLocation where) {
  Equip(*opened, where);
  if (opened->mode == FileChannel::Mode::Reading) {
    // The room of the line image's copy, taken while a run may still need
    // memory.
    current_[channel].text = {};
    current_[channel].kept.reserve(kLineImageWidth + kLineSlack);
    if (opened->has_identity) files_read_.push_back(opened->identity);
  }
  if (opened->number == 0) opened->number = channel;
  channels_[channel] = std::move(opened);
}

void ChannelTable::NoteStandardOutput() {
  const StandardHandle output = terminal_.LookAtStandardHandle(kStandardOutput);
  standard_output_missing_ = output.closed;
  if (output.node.kind == NodeKind::Regular) {
    console_file_ = output.node.identity;
  }
  // A pipe, or what the system would not tell.
  if (output.node.kind == NodeKind::Pipe ||
      (output.node.kind == NodeKind::Missing && !output.closed)) {
    terminal_.IgnoreBrokenPipes();
  }
}

void ChannelTable::NoteConsoleOnStandardError() {
  const StandardHandle error = terminal_.LookAtStandardHandle(kStandardError);
  if (error.node.kind == NodeKind::Regular) {
    console_error_file_ = error.node.identity;
  }
}

void ChannelTable::NoteStandardInput() {
  if (standard_input_noted_) return;
  const StandardHandle input = terminal_.LookAtStandardHandle(kStandardInput);
  standard_input_missing_ = input.closed;
  // A pipe or FIFO behind standard input may not be written either: the
  // run would wait for ever on its own reading end.
  if (input.node.kind == NodeKind::Regular ||
      input.node.kind == NodeKind::Pipe) {
    files_read_.push_back(input.node.identity);
  }
  if (input.node.kind == NodeKind::Regular) {
    standard_input_file_ = input.node.identity;
  }
  standard_input_noted_ = true;
}

void ChannelTable::LockStandardInput(FailureLocation where) {
  NoteStandardInput();
  if (!standard_input_file_ || standard_input_locked_) return;
  FileCause locked = files_.Lock(kStandardInput, LockMode::Shared);
  if (locked != FileCause::None) {
    FailFileCall(FileCall::OpenRead, locked, where);
  }
  standard_input_locked_ = true;
}

void ChannelTable::KeepViewedLine(FileChannel& ch) {
  if (ch.viewer == 0) return;
  CurrentLineSlot& slot = current_[ch.viewer];
  slot.kept.reserve(slot.text.size() + kLineSlack);
  slot.kept.assign(slot.text);
  slot.text = slot.kept;
  ch.viewer = 0;
}

void ChannelTable::Release(int channel) {
  KeepViewedLine(*channels_[channel]);
  channels_[channel].reset();
}

void ChannelTable::RefuseFileInUse(const FileIdentity& identity,
                                   FailureLocation where) {
  NoteStandardInput();
  for (const auto& other : channels_) {
    if (other && other->has_identity && other->identity == identity) {
      FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::FileInRun);
    }
  }
  for (const FileIdentity& read : files_read_) {
    if (read == identity) {
      FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::FileInRun);
    }
  }
  RefuseConsoleFile(identity, where);
}

void ChannelTable::RefuseUnwritable(const NodeInfo& node,
                                    FailureLocation where) {
  RefuseFileInUse(node.identity, where);
  if (node.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where, EndDetail::Directory);
  }
  if (node.read_only) {
    FailRun(FailureCode::PathFileAccessError, where, EndDetail::ReadOnlyFile);
  }
}

void ChannelTable::RefuseConsoleFile(const FileIdentity& identity,
                                     FailureLocation where) {
  // A file that takes the console's lines and is read or written on a
  // channel too would read its own output, or take the console's lines
  // in the middle of the woven ones.
  if ((console_file_ && *console_file_ == identity) ||
      (console_error_file_ && *console_error_file_ == identity)) {
    FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::ConsoleFile);
  }
}

void ChannelTable::OpenStandardOutput(int channel, FailureLocation where) {
  if (standard_output_missing_) {
    FailRun(FailureCode::DeviceUnavailable, where, EndDetail::NoStandardOutput);
  }
  auto opened = std::make_shared<FileChannel>();
  opened->mode = FileChannel::Mode::Writing;
  opened->fd = kStandardOutput;
  opened->owns_fd = false;
  if (console_file_) {
    // The file behind standard output is the output: it may not be one
    // this run reads, nor the console's on standard error.
    NoteStandardInput();
    for (const FileIdentity& read : files_read_) {
      if (read == *console_file_) {
        FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::FileInRun);
      }
    }
    if (console_error_file_ && *console_error_file_ == *console_file_) {
      FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::ConsoleFile);
    }
    opened->has_identity = true;
    opened->identity = *console_file_;
  }
  Install(channel, std::move(opened), where);
}

void ChannelTable::OpenDevice(DeviceName device, FileChannel::Mode mode,
                              int channel, FailureLocation where) {
  CheckNewChannel(channel, where);
  const bool reading = mode == FileChannel::Mode::Reading;
  if (device == DeviceName::Standard) {
    if (!reading) {
      OpenStandardOutput(channel, where);
      return;
    }
    device = DeviceName::Keyboard;
  }
  const bool offered = device == DeviceName::Keyboard ||
                       device == DeviceName::Screen ||
                       device == DeviceName::Console;
  if (!offered) FailRun(FailureCode::DeviceUnavailable, where);
  if (reading != (device == DeviceName::Keyboard)) {
    FailRun(FailureCode::BadFileMode, where);
  }
  // Standard output was closed at the start: the woven lines would go
  // nowhere.
  if (!reading && standard_output_missing_) {
    FailRun(FailureCode::DeviceUnavailable, where, EndDetail::NoStandardOutput);
  }
  if (reading && standard_input_) {
    Install(channel, standard_input_, where);
    return;
  }
  if (reading) NoteStandardInput();
  // Started without standard input: nothing could be typed.
  if (reading && standard_input_missing_) {
    FailRun(FailureCode::DeviceUnavailable, where, EndDetail::NoStandardInput);
  }
  auto opened = std::make_shared<FileChannel>();
  opened->mode = mode;
  opened->fd = reading ? kStandardInput : kStandardOutput;
  opened->owns_fd = false;
  opened->device = true;
  if (reading && standard_input_file_) {
    RefuseConsoleFile(*standard_input_file_, where);
    LockStandardInput(where);
  }
  if (reading) standard_input_ = opened;
  Install(channel, std::move(opened), where);
}

void ChannelTable::OpenForReading(const TypedName& name, int channel,
                                  FailureLocation where) {
  FileTarget target = TreatName(name, where);
  if (target.device != DeviceName::None) {
    OpenDevice(target.device, FileChannel::Mode::Reading, channel, where);
    return;
  }
  CheckNewChannel(channel, where);
  OpenResult result;
  for (const std::string* form : ExactFormsOf(target, where)) {
    result = files_.Open(*form, OpenMode::Read);
    if (result.fd >= 0 || !LeadsNowhere(result.cause)) break;
  }
  if (result.fd < 0 && LeadsNowhere(result.cause)) {
    LookUp(files_, &target, where);
    if (target.directory_missing) FailRun(FailureCode::PathNotFound, where);
    if (target.node.kind == NodeKind::Missing) {
      FailRun(FailureCode::FileNotFound, where);
    }
    result = files_.Open(target.path, OpenMode::Read);
  }
  if (result.fd < 0) FailFileCall(FileCall::OpenRead, result.cause, where);
  OpenedFile file(files_, result.fd);
  NodeInfo node = files_.StatDescriptor(file.fd());
  if (node.kind == NodeKind::Missing) {
    FailFileCall(FileCall::OpenRead, node.cause, where);
  }
  if (node.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where);
  }
  RefuseConsoleFile(node.identity, where);
  if (node.kind == NodeKind::Regular) {
    FileCause locked = files_.Lock(file.fd(), LockMode::Shared);
    if (locked != FileCause::None) {
      FailFileCall(FileCall::OpenRead, locked, where);
    }
  }
  Install(channel, FileChannelOn(FileChannel::Mode::Reading, node, file.fd()),
          where);
  file.Release();
}

OutputPath ChannelTable::FindOutput(FileTarget& target, FailureLocation where) {
  for (const std::string* form : ExactFormsOf(target, where)) {
    OutputPath found = FollowLinks(files_, *form, where);
    if (found.system_link || found.node.kind != NodeKind::Missing) {
      return found;
    }
  }
  LookUp(files_, &target, where);
  if (target.directory_missing) FailRun(FailureCode::PathNotFound, where);
  OutputPath found = FollowLinks(files_, target.path, where);
  if (found.directory_missing) FailRun(FailureCode::PathNotFound, where);
  return found;
}

namespace {

// A new output file, dropped unless a channel takes it.
class NewFile {
 public:
  NewFile(FileSystem& files, int fd) : files_(files), fd_(fd) {}
  ~NewFile() {
    if (fd_ >= 0) files_.Close(fd_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int Release() { return std::exchange(fd_, -1); }

 private:
  FileSystem& files_;
  int fd_;
};

}  // namespace

void ChannelTable::OpenNewOutput(const std::string& path, int channel,
                                 FailureLocation where) {
  OpenResult made = files_.MakeNewFile(DirectoryOf(path), nullptr);
  if (made.fd < 0) FailFileCall(FileCall::OpenWrite, made.cause, where);
  NewFile file(files_, made.fd);
  // No other name or descriptor leads to it, and it holds nothing.
  NodeInfo node;
  node.kind = NodeKind::Regular;
  std::shared_ptr<FileChannel> opened =
      FileChannelOn(FileChannel::Mode::Writing, node, made.fd);
  opened->has_identity = false;
  opened->replacing = true;
  opened->final_path = path;
  Install(channel, std::move(opened), where);
  file.Release();
}

void ChannelTable::OpenForWriting(const TypedName& name, int channel,
                                  FailureLocation where) {
  FileTarget target = TreatName(name, where);
  if (target.device != DeviceName::None) {
    OpenDevice(target.device, FileChannel::Mode::Writing, channel, where);
    return;
  }
  CheckNewChannel(channel, where);
  const OutputPath output = FindOutput(target, where);
  if (output.node.kind == NodeKind::Missing && !output.system_link) {
    OpenNewOutput(output.path, channel, where);
    return;
  }
  // Opened without emptying it; every check is made on the descriptor
  // itself before a byte of the file changes. The path holds no link but
  // a system's own, so the open follows none.
  OpenResult result =
      files_.Open(output.path, output.system_link ? OpenMode::Update
                                                  : OpenMode::UpdateNoFollow);
  if (result.fd < 0) {
    // A file that is there and may not be opened: what it is tells the
    // failure first, as it would had it been looked at before the open.
    NodeInfo there = output.system_link
                         ? files_.Stat(output.path, Follow::Links)
                         : output.node;
    if (there.kind != NodeKind::Missing) RefuseUnwritable(there, where);
    FailFileCall(FileCall::OpenWrite, result.cause, where);
  }
  OpenedFile file(files_, result.fd);
  NodeInfo node = files_.StatDescriptor(file.fd());
  if (node.kind == NodeKind::Missing) {
    FailFileCall(FileCall::OpenWrite, node.cause, where);
  }
  // A file that was there before the open and has no write permission
  // at all stays read-only, even for root and whatever the lookup saw.
  RefuseUnwritable(node, where);
  // Another file put under the name between the lookup and the open.
  if (!output.system_link && node.identity != output.node.identity) {
    FailRun(FailureCode::PermissionDenied, where);
  }
  if (node.kind == NodeKind::Pipe) terminal_.IgnoreBrokenPipes();
  // Everything writing the file needs is taken before a byte of it
  // changes.
  std::shared_ptr<FileChannel> opened =
      FileChannelOn(FileChannel::Mode::Writing, node, file.fd());
  Equip(*opened, where);
  if (node.kind != NodeKind::Regular) {
    Install(channel, std::move(opened), where);
    file.Release();
    return;
  }
  FileCause failed = files_.Lock(file.fd(), LockMode::Exclusive);
  if (failed != FileCause::None) {
    FailFileCall(FileCall::OpenWrite, failed, where);
  }
  // Every other name of the file keeps seeing the output only if the file
  // itself is written.
  if (!output.system_link && node.links <= 1) {
    OpenResult made = files_.MakeNewFile(DirectoryOf(output.path), &node);
    if (made.fd >= 0) {
      NewFile fresh(files_, made.fd);
      opened->replacing = true;
      opened->final_path = output.path;
      opened->old_identity = node.identity;
      opened->fd = made.fd;
      opened->old_fd = file.fd();
      Install(channel, std::move(opened), where);
      fresh.Release();
      file.Release();
      return;
    }
    // Written in place only for a directory the run may not add a file
    // to, or an owner or group it cannot give one.
    if (made.cause != FileCause::Refused) {
      FailFileCall(FileCall::OpenWrite, made.cause, where);
    }
  }
  if (node.size > 0) {
    failed = files_.Truncate(file.fd(), 0);
    if (failed != FileCause::None) {
      FailFileCall(FileCall::OpenWrite, failed, where);
    }
  }
  Install(channel, std::move(opened), where);
  file.Release();
}

bool ChannelTable::HaveByteAfterRefill(FileChannel& ch, FailureLocation where) {
  if (ch.at_end) return false;
  if (ch.position == ch.count) {
    if (ch.last_block) {
      ch.at_end = true;
      ch.fast_end = 0;
      return false;
    }
    KeepViewedLine(ch);
    IoResult got = files_.Read(ch.fd, ch.buffer.get(), block_size_);
    if (got.cause != FileCause::None) {
      FailFileCall(ch.device ? FileCall::DeviceTransfer : FileCall::Transfer,
                   got.cause, where, ch.number);
    }
    ch.count = got.count;
    // A NUL just past the bytes read: a search for a line's end that runs
    // to the end of the block stops on a byte that ends no line, so that
    // no test of the block's end is needed beside the byte's own.
    ch.buffer[ch.count] = '\0';
    ch.position = 0;
    ch.fast_end = ch.device ? 0 : ch.count;
    ch.index.Build(ch.buffer.get(), ch.count, ch.device ? '\r' : kEndOfText);
    // A regular file's read that comes back short at or past the length
    // the file had at its open has found the file's end: no more read is
    // spent to hear that nothing follows. A file that says it has no
    // length, or comes back short before it, is read until a read gives
    // nothing.
    ch.consumed += got.count;
    ch.last_block =
        ch.size > 0 && got.count < block_size_ && ch.consumed >= ch.size;
    if (got.count == 0) {
      ch.at_end = true;
      ch.fast_end = 0;
      return false;
    }
  }
  if (!ch.device && ch.buffer[ch.position] == kEndOfText) {
    ch.at_end = true;
    ch.fast_end = 0;
    return false;
  }
  return true;
}

FileChannel& ChannelTable::ReadingChannel(int channel, FailureLocation where) {
  FileChannel& ch = OpenChannel(channel, where);
  if (ch.mode == FileChannel::Mode::Writing) {
    FailRun(FailureCode::BadFileMode, where);
  }
  return ch;
}

int16_t ChannelTable::AtEnd(int channel, FailureLocation where) {
  return HaveByte(ReadingChannel(channel, where), where) ? 0 : -1;
}

void ChannelTable::ReadRestOfLine(FileChannel& ch, std::string* out,
                                  size_t store_limit, size_t length,
                                  FailureLocation where) {
  auto take = [&](const char* bytes, size_t n) {
    if (out != nullptr && out->size() < store_limit) {
      out->append(bytes, std::min(n, store_limit - out->size()));
    }
    length += n;
    if (length >= kTextLimit) FailLineTooLong(ch, where);
  };

  while (HaveByte(ch, where)) {
    const char* start = ch.buffer.get() + ch.position;
    const char* stop = ch.buffer.get() + ch.count;
    const char* special = ch.buffer.get() + ch.index.Next(ch.position);
    if (special != start) {
      ch.position += static_cast<size_t>(special - start);
      take(start, static_cast<size_t>(special - start));
      if (special == stop) continue;
    }
    switch (*special) {
      case '\0':
        ++ch.position;
        break;
      case '\n':
        ++ch.position;
        return;
      case '\r':
        // CR, LF and CR LF each end a line; a CR LF split across two
        // blocks is still one line end.
        ++ch.position;
        if (HaveByte(ch, where) && ch.buffer[ch.position] == '\n') {
          ++ch.position;
        }
        return;
      default:  // byte 26: HaveByte sets the end at the top of the loop
        break;
    }
  }
}

void ChannelTable::ReadLine(int channel, std::string* line,
                            FailureLocation where) {
  FileChannel& ch = ReadableChannel(channel, where);
  ch.viewer = 0;  // its current line is over; only it views the block
  line->clear();
  if (!HaveByte(ch, where)) {
    FailRun(FailureCode::InputPastEndOfFile, where, EndDetail::None, ch.number);
  }
  ReadRestOfLine(ch, line, kTextLimit, 0, where);
}

void ChannelTable::SkipLine(int channel, FailureLocation where) {
  FileChannel& ch = ReadableChannel(channel, where);
  ch.viewer = 0;
  if (!HaveByte(ch, where)) {
    FailRun(FailureCode::InputPastEndOfFile, where, EndDetail::None, ch.number);
  }
  const size_t at = ch.index.Next(ch.position);
  PassLineEnd(ch, at, at - ch.position, where);
}

void ChannelTable::PassLineEnd(FileChannel& ch, size_t at, size_t run,
                               FailureLocation where) {
  if (run >= kTextLimit) FailLineTooLong(ch, where);
  const size_t next = PlainLineEnd(ch, at);
  if (next != 0) {
    ch.position = next;
  } else {
    ch.position = at;
    ReadRestOfLine(ch, nullptr, 0, run, where);
  }
}

void ChannelTable::TakeLine(int channel, FileChannel& ch, size_t width,
                            FailureLocation where) {
  CurrentLineSlot& slot = current_[channel];
  const char* start = ch.buffer.get() + ch.position;
  const char* special = ch.buffer.get() + ch.index.Next(ch.position);
  const size_t run = static_cast<size_t>(special - start);
  // Standard input is shared by every KYBD: channel: its lines are copied,
  // so that one channel's read leaves another's line alone. A line whose
  // end is not in this block meets the NUL past the block's bytes.
  if (!ch.device && (run >= width || *special != '\0')) {
    // The line's first `width` characters lie in this block, with no byte
    // to drop among them: the current line views them, and the rest of
    // the line is read past.
    slot.text = std::string_view(start, std::min(run, width));
    ch.viewer = channel;
    PassLineEnd(ch, ch.position + run, run, where);
    return;
  }
  slot.kept.reserve(width + kLineSlack);
  slot.kept.clear();
  ReadRestOfLine(ch, &slot.kept, width, 0, where);
  slot.text = slot.kept;
}

FileCause ChannelTable::Flush(FileChannel& ch, bool whole) {
  if (ch.count == 0) return FileCause::None;
  // A file is written in whole blocks, so that every write but the last
  // starts and ends on the file system's pages: a write that ends inside
  // a page of a new file costs the system that page again when the next
  // write fills it. What is past the last whole block waits for the next
  // write, less than a block.
  const size_t size =
      whole || ch.device ? ch.count : ch.count - ch.count % block_size_;
  IoResult put = files_.Write(ch.fd, ch.buffer.get(), size);
  // After a failed write the rest of the line it met goes with it.
  ch.count = put.cause == FileCause::None ? ch.count - size : 0;
  if (ch.count > 0) {
    std::memmove(ch.buffer.get(), ch.buffer.get() + size, ch.count);
  }
  return put.cause;
}

FileCause ChannelTable::TakeOutputName(FileChannel& ch) {
  const bool replace = ch.old_fd >= 0;
  if (replace) {
    // The name must still lead to the file this run locked: a file that
    // another program put there meanwhile is not replaced.
    const NodeInfo now = files_.Stat(ch.final_path, Follow::NoLinks);
    if (now.kind == NodeKind::Missing || now.identity != ch.old_identity) {
      return FileCause::NameTaken;
    }
  }
  return files_.TakeName(ch.fd, ch.final_path, replace);
}

void ChannelTable::DropNewOutput(FileChannel& ch) {
  files_.Close(ch.fd);
  if (ch.old_fd >= 0) (void)files_.Close(ch.old_fd);
  ch.replacing = false;
}

void ChannelTable::FlushOrFail(int channel, FileChannel& ch,
                               FailureLocation where) {
  FileCause failed = Flush(ch, false);
  if (failed == FileCause::None) return;
  const FileCall call =
      ch.device ? FileCall::DeviceTransfer : FileCall::Transfer;
  if (FailureFor(call, failed) == FailureCode::DiskFull) {
    // A file written in place keeps what the system accepted; a new file
    // goes. The channel goes either way.
    if (ch.replacing) {
      DropNewOutput(ch);
    } else if (ch.owns_fd) {
      (void)files_.Close(ch.fd);
    }
    Release(channel);
  }
  FailFileCall(call, failed, where, channel);
}

char* ChannelTable::LineRoom(int channel, FailureLocation where) {
  FileChannel& ch = OpenChannel(channel, where);
  if (ch.mode == FileChannel::Mode::Reading) {
    FailRun(FailureCode::BadFileMode, where);
  }
  // A full block went out when the line that filled it ended, so the
  // block's room past it holds a whole line.
  return ch.buffer.get() + ch.count;
}

void ChannelTable::EndLine(int channel, size_t length, FailureLocation where) {
  FileChannel& ch = *channels_[channel];
  char* end = ch.buffer.get() + ch.count + length;
  end[0] = '\r';
  end[1] = '\n';
  ch.count += length + 2;
  if (ch.device || ch.count >= block_size_) FlushOrFail(channel, ch, where);
}

std::optional<RunEnd> ChannelTable::Close(int channel, FailureLocation where) {
  if (!IsOpen(channel)) return std::nullopt;
  FileChannel& ch = *channels_[channel];
  FileCause failed = FileCause::None;
  if (ch.mode == FileChannel::Mode::Writing) failed = Flush(ch, true);
  const FileCall call = ch.device ? FileCall::DeviceTransfer : FileCall::Close;
  if (ch.replacing) {
    if (failed == FileCause::None) failed = TakeOutputName(ch);
    if (failed != FileCause::None) {
      DropNewOutput(ch);
    } else {
      failed = files_.Close(ch.fd);
      // The old file's lock is released only once the name is taken; it
      // was never written, so its close loses nothing.
      if (ch.old_fd >= 0) (void)files_.Close(ch.old_fd);
    }
  } else if (ch.owns_fd) {
    FileCause closed = files_.Close(ch.fd);
    if (failed == FileCause::None) failed = closed;
  }
  Release(channel);
  if (failed == FileCause::None) return std::nullopt;
  return FileCallEnd(call, failed, where, channel);
}

void ChannelTable::CloseChannel(int channel, FailureLocation where) {
  if (std::optional<RunEnd> failed = Close(channel, where)) EndRun(*failed);
}

void ChannelTable::AbandonNewOutputs() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (!IsOpen(channel) || !channels_[channel]->replacing) continue;
    DropNewOutput(*channels_[channel]);
    Release(channel);
  }
}

std::optional<RunEnd> ChannelTable::CloseAllChannels(FailureLocation where) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (std::optional<RunEnd> failed = Close(channel, where)) return failed;
  }
  return std::nullopt;
}

std::optional<RunEnd> ChannelTable::CloseAllBeforeExit(FailureLocation where) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (!IsOpen(channel) ||
        channels_[channel]->mode != FileChannel::Mode::Writing) {
      continue;
    }
    if (std::optional<RunEnd> failed = Close(channel, where)) return failed;
  }
  // A file only read loses nothing at its close. After a failure above,
  // the files read stay open for CloseAllChannels, which closes them
  // before the exit pause that may follow.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (!IsOpen(channel)) continue;
    if (channels_[channel]->owns_fd) {
      files_.LeaveToExit(channels_[channel]->fd);
    }
    Release(channel);
  }
  return std::nullopt;
}

}  // namespace colweave
