/*
 * Keeps numbered text channels, each a file or a console device, and moves whole lines between
 * them and the caller through one block buffer per channel. An open resolves the name, asks
 * platform_ for a descriptor and puts a FileChannel into channels_, where a null slot means a
 * closed number. Reads refill the buffer as it runs out; writes collect in it until it is full or
 * CloseChannel sends the rest, so a written channel has to be closed for its last lines to reach
 * the file. System errors become a FailureCode and go to FailRun, which must not return, since the
 * code after each check relies on it having passed.
 */
#include "textio/channels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "textio/file_names.h"
#include "textio/line_scan.h"

namespace colweave {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

using FC = FailureCode;

// One row per system error: the failure it means for each kind of call.
struct ErrorRow {
  // The errno value this row answers for; FailureForError compares it with the one the platform
  // gave.
  int error;
  FailureCode open_read, open_write, create, transfer, close;
};

// The columns follow ErrorRow: open to read, open to write, create, transfer, close. The same
// errno can differ by column: ENOSPC means TooManyFiles when a file is created but DiskFull when a
// block is written. A new errno belongs in a single row, because a later row with the same number
// would win.
constexpr ErrorRow kErrorRows[] = {
    {ENOENT, FC::FileNotFound, FC::PathNotFound, FC::FileNotFound,
     FC::PathFileAccessError, FC::PathFileAccessError},
    {ENOTDIR, FC::PathNotFound, FC::PathNotFound, FC::PathNotFound,
     FC::PathFileAccessError, FC::PathFileAccessError},
    {ELOOP, FC::PathNotFound, FC::PathNotFound, FC::PathNotFound,
     FC::PathFileAccessError, FC::PathFileAccessError},
    {EACCES, FC::PathFileAccessError, FC::PathFileAccessError,
     FC::PathFileAccessError, FC::PathFileAccessError, FC::PathFileAccessError},
    {EPERM, FC::PathFileAccessError, FC::PathFileAccessError,
     FC::PathFileAccessError, FC::PathFileAccessError, FC::PathFileAccessError},
    {EISDIR, FC::PathFileAccessError, FC::PathFileAccessError,
     FC::PathFileAccessError, FC::PathFileAccessError, FC::PathFileAccessError},
    {EROFS, FC::PermissionDenied, FC::PermissionDenied, FC::PermissionDenied,
     FC::PermissionDenied, FC::PermissionDenied},
    {ETXTBSY, FC::PermissionDenied, FC::PermissionDenied, FC::PermissionDenied,
     FC::PermissionDenied, FC::PermissionDenied},
    {EAGAIN, FC::PermissionDenied, FC::PermissionDenied, FC::PermissionDenied,
     FC::PermissionDenied, FC::PermissionDenied},
    {EMFILE, FC::FileNotFound, FC::TooManyFiles, FC::TooManyFiles,
     FC::PathFileAccessError, FC::PathFileAccessError},
    {ENFILE, FC::FileNotFound, FC::TooManyFiles, FC::TooManyFiles,
     FC::PathFileAccessError, FC::PathFileAccessError},
    {ENOSPC, FC::FileNotFound, FC::TooManyFiles, FC::TooManyFiles, FC::DiskFull,
     FC::DiskFull},
    {EDQUOT, FC::FileNotFound, FC::TooManyFiles, FC::TooManyFiles, FC::DiskFull,
     FC::DiskFull},
    {EFBIG, FC::FileNotFound, FC::TooManyFiles, FC::TooManyFiles, FC::DiskFull,
     FC::DiskFull},
    {EIO, FC::DeviceIoError, FC::DeviceIoError, FC::DeviceIoError,
     FC::DeviceIoError, FC::DeviceIoError},
    {ENAMETOOLONG, FC::BadFileName, FC::BadFileName, FC::BadFileName,
     FC::PathFileAccessError, FC::PathFileAccessError},
    {ENXIO, FC::DeviceUnavailable, FC::DeviceUnavailable, FC::DeviceUnavailable,
     FC::DeviceIoError, FC::DeviceIoError},
    {ENODEV, FC::DeviceUnavailable, FC::DeviceUnavailable,
     FC::DeviceUnavailable, FC::DeviceIoError, FC::DeviceIoError},
};

// Answers for an errno that has no row: EINVAL from a read, for one, ends as PathFileAccessError.
// Its 0 is never compared, as the search goes through kErrorRows alone.
constexpr ErrorRow kOtherError = {0,
                                  FC::FileNotFound,
                                  FC::TooManyFiles,
                                  FC::TooManyFiles,
                                  FC::PathFileAccessError,
                                  FC::PathFileAccessError};

// Gives null instead of throwing when memory is short, so that Install can close the descriptor
// before it reports the failure.
std::unique_ptr<char[]> NewBuffer(size_t size) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

}  // namespace

// Picks the row by errno and the column by the kind of call. ENOENT gives PathNotFound for
// OpenWrite, where the file was there a moment ago, but FileNotFound for Create.
FailureCode FailureForError(FileCall call, int error) {
  const ErrorRow* row = &kOtherError;
  for (const ErrorRow& candidate : kErrorRows) {
    if (candidate.error == error) row = &candidate;
  }
  switch (call) {
    case FileCall::OpenRead:
      return row->open_read;
    case FileCall::OpenWrite:
      return row->open_write;
    case FileCall::Create:
      return row->create;
    case FileCall::Transfer:
      return row->transfer;
    case FileCall::Close:
      return row->close;
  }
  // Reached only by a value that no case above names; it is treated as a transfer.
  return row->transfer;
}

// Gives back the descriptors the table owns but does not flush: text still in the buffer of a
// channel open for writing is dropped here. CloseChannel is what writes it.
ChannelTable::~ChannelTable() {
  for (auto& ch : channels_) {
    if (ch && ch->owns_fd) (void)platform_.Close(ch->fd);
  }
}

// The range is tested before the slot is indexed, so any int may be asked about; 0 and negative
// numbers are simply not open. Channel numbers index channels_ directly, without subtracting 1.
bool ChannelTable::IsOpen(int channel) const {
  return channel >= 1 && channel <= kChannelCount && channels_[channel];
}

FileChannel& ChannelTable::Open(int channel, FailureLocation where) {
  if (!IsOpen(channel)) FailRun(FailureCode::BadFileNameOrNumber, where);
  return *channels_[channel];
}

// A channel open for writing fails here as input past the end, not as a bad mode; AtEnd tells the
// two apart. Once at_end is set, each further read of the channel fails here too.
FileChannel& ChannelTable::Reading(int channel, FailureLocation where) {
  FileChannel& ch = Open(channel, where);
  if (ch.mode != FileChannel::Mode::Reading || ch.at_end) {
    FailRun(FailureCode::InputPastEndOfFile, where);
  }
  return ch;
}

// The range test has to come first, as the second test indexes channels_ with the number.
void ChannelTable::CheckNewChannel(int channel, FailureLocation where) {
  if (channel < 1 || channel > kChannelCount) {
    FailRun(FailureCode::BadFileNameOrNumber, where);
  }
  if (channels_[channel]) FailRun(FailureCode::FileAlreadyOpen, where);
}

// Takes over the opened descriptor. Until the last line the channel is not in the table, so the
// destructor would not find it; an owned descriptor must therefore be closed here when the buffer
// cannot be had. The slot is filled last, which leaves the number free after a failure.
void ChannelTable::Install(int channel, FileChannel&& opened,
                           FailureLocation where) {
  opened.buffer = NewBuffer(block_size_);
  if (!opened.buffer) {
    if (opened.owns_fd) (void)platform_.Close(opened.fd);
    FailRun(FailureCode::OutOfMemory, where);
  }
  channels_[channel] = std::make_unique<FileChannel>(std::move(opened));
}

// Frees the channel and its buffer without flushing or closing the descriptor; callers do both
// first where needed. References to the channel are dead afterwards.
void ChannelTable::Release(int channel) { channels_[channel].reset(); }

// Serves the three devices offered, on the standard handles. The keyboard can only be read and the
// other two only written: opening Screen for reading compares true with false and fails with
// BadFileMode, while Keyboard for reading compares true with true and passes.
void ChannelTable::OpenDevice(DeviceName device, FileChannel::Mode mode,
                              int channel, FailureLocation where) {
  CheckNewChannel(channel, where);
  const bool reading = mode == FileChannel::Mode::Reading;
  const bool offered = device == DeviceName::Keyboard ||
                       device == DeviceName::Screen ||
                       device == DeviceName::Console;
  if (!offered) FailRun(FailureCode::DeviceUnavailable, where);
  if (reading != (device == DeviceName::Keyboard)) {
    FailRun(FailureCode::BadFileMode, where);
  }
  FileChannel opened;
  opened.mode = mode;
  opened.fd = reading ? kStandardInput : kStandardOutput;
  // The standard handles outlive the channel: neither CloseChannel nor the destructor closes them.
  opened.owns_fd = false;
  // Set even when the standard handle is redirected to a file, so byte 26 is ordinary data on a
  // device channel.
  opened.char_device = true;
  // Flush and CloseChannel then report no failure for the screen or console; text that could not
  // be written is lost silently.
  opened.ignore_errors = !reading;
  opened.full_name = reading ? "KYBD:" : "SCRN:";
  Install(channel, std::move(opened), where);
}

// Turns the result of an open into a channel. The call argument only chooses the error column when
// the open failed.
void ChannelTable::InstallFile(int channel, FileChannel::Mode mode,
                               OpenResult result, FileCall call,
                               const std::string& path, FailureLocation where) {
  if (result.fd < 0) FailRun(FailureForError(call, result.error), where);
  // Asks about the descriptor rather than the path, so the kind and identity are those of the file
  // really opened, even if the name changed hands after it was resolved.
  NodeInfo info = platform_.StatDescriptor(result.fd);
  if (info.kind == NodeKind::Directory) {
    (void)platform_.Close(result.fd);
    FailRun(FailureCode::PathFileAccessError, where);
  }
  FileChannel opened;
  opened.mode = mode;
  opened.fd = result.fd;
  opened.char_device = info.kind == NodeKind::CharDevice;
  opened.full_name = path;
  // Without an identity, OpenForWriting can recognise this file by its path alone.
  opened.has_identity = info.kind != NodeKind::Missing;
  opened.identity = info.identity;
  Install(channel, std::move(opened), where);
}

// Chooses between two spellings of one name. If the typed name, once treated, differs from the
// treated name only in letter case, the typed spelling is looked up: with "DATA.TXT" treated and
// "data.txt" typed, "data.txt" is resolved. Otherwise typed_name has no effect.
ResolvedName ChannelTable::Resolve(const std::string& treated,
                                   std::string_view typed_name,
                                   FailureLocation where) {
  // A name of blanks names no file.
  if (treated.empty()) FailRun(FailureCode::FileNotFound, where);
  if (!typed_name.empty() && DeviceOf(typed_name) == DeviceName::None) {
    std::string typed = TreatFileName(typed_name, where);
    if (EqualIgnoringCase(typed, treated)) return ResolveName(platform_, typed);
  }
  return ResolveName(platform_, treated);
}

// The order of the checks decides which failure is told when several apply: the name first, then
// the channel number, then what the path leads to. Unlike OpenForWriting, this does not compare
// the file with the other open channels.
void ChannelTable::OpenForReading(std::string_view name, int channel,
                                  FailureLocation where,
                                  std::string_view typed_name) {
  if (name.empty()) FailRun(FailureCode::BadFileNameOrNumber, where);
  if (DeviceName device = DeviceOf(name); device != DeviceName::None) {
    OpenDevice(device, FileChannel::Mode::Reading, channel, where);
    return;
  }
  std::string treated = TreatFileName(name, where);
  CheckNewChannel(channel, where);
  ResolvedName resolved = Resolve(treated, typed_name, where);
  if (resolved.directory_missing) FailRun(FailureCode::PathNotFound, where);
  if (resolved.kind == NodeKind::Missing) {
    FailRun(FailureCode::FileNotFound, where);
  }
  if (resolved.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where);
  }
  InstallFile(channel, FileChannel::Mode::Reading,
              platform_.OpenForRead(resolved.path), FileCall::OpenRead,
              resolved.path, where);
}

// The checks run in the same order as for reading, with the comparison against open channels
// added. That comparison must stay ahead of the platform's open, which may already empty the file.
void ChannelTable::OpenForWriting(std::string_view name, int channel,
                                  FailureLocation where,
                                  std::string_view typed_name) {
  if (name.empty()) FailRun(FailureCode::BadFileNameOrNumber, where);
  if (DeviceName device = DeviceOf(name); device != DeviceName::None) {
    OpenDevice(device, FileChannel::Mode::Writing, channel, where);
    return;
  }
  std::string treated = TreatFileName(name, where);
  CheckNewChannel(channel, where);
  ResolvedName resolved = Resolve(treated, typed_name, where);

  // The same file may not be written while it is open under any name: a
  // link or another letter case would otherwise empty an input.
  for (const auto& other : channels_) {
    if (!other) continue;
    // The path catches a file whose identity is unknown; the identity catches one file reached by
    // two paths.
    bool same_name = other->full_name == resolved.path;
    // A missing file has no identity of its own, so whatever its field holds must not be compared.
    bool same_file = other->has_identity &&
                     resolved.kind != NodeKind::Missing &&
                     other->identity == resolved.identity;
    if (same_name || same_file) FailRun(FailureCode::FileAlreadyOpen, where);
  }

  if (resolved.directory_missing) FailRun(FailureCode::PathNotFound, where);
  if (resolved.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where);
  }
  // Decides both whether the platform is asked to create the file and which error column applies.
  const bool exists = resolved.kind != NodeKind::Missing;
  InstallFile(channel, FileChannel::Mode::Writing,
              platform_.OpenForWrite(resolved.path, !exists),
              exists ? FileCall::OpenWrite : FileCall::Create, resolved.path,
              where);
}

// Tells whether a byte waits at ch.position, without taking it. A new block is read only when the
// old one is used up, and a short block is fine, since count says how much is valid. An empty read
// sets at_end, which stays set, so the descriptor is not read again. Byte 26 ends a file's text
// wherever it stands, and what follows it is never delivered.
bool ChannelTable::HaveByteAfterRefill(FileChannel& ch, FailureLocation where) {
  if (ch.at_end) return false;
  if (ch.position == ch.count) {
    IoResult got = platform_.Read(ch.fd, ch.buffer.get(), block_size_);
    if (got.error != 0) {
      FailRun(FailureForError(FileCall::Transfer, got.error), where);
    }
    ch.count = got.count;
    ch.position = 0;
    if (got.count == 0) {
      ch.at_end = true;
      return false;
    }
  }
  if (!ch.char_device && ch.buffer[ch.position] == kEndOfText) {
    ch.at_end = true;
    return false;
  }
  return true;
}

// Returns -1 at the end and 0 otherwise. Finding out can take a read, so on the keyboard this may
// wait for input.
int16_t ChannelTable::AtEnd(int channel, FailureLocation where) {
  FileChannel& ch = Open(channel, where);
  if (ch.mode == FileChannel::Mode::Writing) {
    FailRun(FailureCode::BadFileMode, where);
  }
  return HaveByte(ch, where) ? 0 : -1;
}

// Reads up to the next line end, which is consumed but not stored. Only an end before the first
// byte is a failure, so a last line without a line end is still delivered. Bytes beyond
// store_limit are counted but dropped: with a limit of 5, "ABCDEFG" stores "ABCDE" and counts 7.
void ChannelTable::ReadLineBytes(FileChannel& ch, std::string* out,
                                 size_t store_limit, FailureLocation where) {
  out->clear();
  if (!HaveByte(ch, where)) FailRun(FailureCode::InputPastEndOfFile, where);
  // CR stops the scan in any case, so passing it for a device adds no stop, and byte 26 stays
  // among the ordinary bytes.
  const char end_of_text = ch.char_device ? '\r' : kEndOfText;
  size_t length = 0;

  auto take = [&](const char* bytes, size_t n) {
    // Cannot wrap below zero, because the append never lets out grow past store_limit.
    size_t room = store_limit - out->size();
    out->append(bytes, std::min(n, room));
    length += n;
    // The longest line accepted has kLineLimit - 1 bytes, whether or not all of them were stored.
    if (length >= kLineLimit) FailRun(FailureCode::IllegalFunctionCall, where);
  };

  while (HaveByte(ch, where)) {
    const char* start = ch.buffer.get() + ch.position;
    const char* stop = ch.buffer.get() + ch.count;
    const char* special = FindLineByte(start, stop, end_of_text);
    // Ordinary bytes are copied as one run. If the run reaches the end of the block there is no
    // special byte to look at, and reading *special would go past the valid bytes, so the loop
    // goes round to refill.
    if (special != start) {
      ch.position += static_cast<size_t>(special - start);
      take(start, static_cast<size_t>(special - start));
      if (special == stop) continue;
    }
    switch (*special) {
      // NUL bytes vanish: they are neither stored nor counted, so "A", NUL, "B" reads as "AB".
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
        // If CR was the last byte of the block, this call reads the next block, replacing the
        // buffer; the line's text has already been copied out. At the end of the input the CR
        // alone ends the line.
        if (HaveByte(ch, where) && ch.buffer[ch.position] == '\n') {
          ++ch.position;
        }
        return;
      default:  // byte 26: HaveByte sets the end at the top of the loop
        break;
    }
  }
}

// Nothing is cut here: a line long enough to pass this store limit fails in ReadLineBytes first.
void ChannelTable::ReadLine(int channel, std::string* line,
                            FailureLocation where) {
  ReadLineBytes(Reading(channel, where), line, kLineLimit, where);
}

// The field keeps at most width bytes, but the whole line is consumed and still has to stay under
// kLineLimit.
void ChannelTable::ReadLineIntoField(int channel, LineField* field,
                                     FailureLocation where) {
  ReadLineBytes(Reading(channel, where), &field->text, field->width, where);
}

// Returns the failure instead of raising it, so callers can close and release first. The count is
// cleared even when the write failed, which keeps a later close from sending the same block again.
FailureCode ChannelTable::Flush(FileChannel& ch) {
  if (ch.count == 0) return FailureCode::None;
  IoResult put = platform_.Write(ch.fd, ch.buffer.get(), ch.count);
  ch.count = 0;
  if (put.error == 0 || ch.ignore_errors) return FailureCode::None;
  return FailureForError(FileCall::Transfer, put.error);
}

// A full block is sent only when another byte needs room. With blocks of 8 and 6 bytes waiting,
// "ABCDE" fills 2, flushes, leaves 3, and CR LF makes 5. Empty text writes just the line end.
void ChannelTable::WriteLine(int channel, std::string_view text,
                             FailureLocation where) {
  FileChannel& ch = Open(channel, where);
  if (ch.mode == FileChannel::Mode::Reading) {
    FailRun(FailureCode::BadFileMode, where);
  }
  auto put = [&](const char* bytes, size_t n) {
    while (n > 0) {
      if (ch.count == block_size_) {
        FailureCode failed = Flush(ch);
        if (failed == FailureCode::DiskFull) {
          // The file keeps what the system accepted; the channel goes.
          if (ch.owns_fd) (void)platform_.Close(ch.fd);
          Release(channel);
        }
        // After a full disk ch no longer exists, so nothing may follow that uses it. After other
        // failures the channel stays open with an empty buffer.
        if (failed != FailureCode::None) FailRun(failed, where);
      }
      size_t chunk = std::min(n, block_size_ - ch.count);
      std::memcpy(ch.buffer.get() + ch.count, bytes, chunk);
      ch.count += chunk;
      bytes += chunk;
      n -= chunk;
    }
  };
  put(text.data(), text.size());
  put("\r\n", 2);
}

// Closing a number that is not open, or out of range, does nothing. The descriptor is closed even
// when the flush failed, and the flush's failure, being the earlier one, is the one told.
void ChannelTable::CloseChannel(int channel, FailureLocation where) {
  if (!IsOpen(channel)) return;
  FileChannel& ch = *channels_[channel];
  FailureCode failed = FailureCode::None;
  if (ch.mode == FileChannel::Mode::Writing) failed = Flush(ch);
  if (ch.owns_fd) {
    int error = platform_.Close(ch.fd);
    if (error != 0 && failed == FailureCode::None && !ch.ignore_errors) {
      failed = FailureForError(FileCall::Close, error);
    }
  }
  // Released before the failure is raised, so the number is free again and the destructor does not
  // close the descriptor a second time.
  Release(channel);
  if (failed != FailureCode::None) FailRun(failed, where);
}

// The first failure ends the loop and leaves the higher channels open. The failed channel is
// already released, so another call carries on with the rest.
void ChannelTable::CloseAllChannels(FailureLocation where) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    CloseChannel(channel, where);
  }
}

}  // namespace colweave
