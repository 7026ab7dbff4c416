#ifndef COLWEAVE_FILES_CHANNELS_H_
#define COLWEAVE_FILES_CHANNELS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "files/file_names.h"
#include "files/line_byte_index.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace colweave {

// Bytes moved per call to the system, chosen by the block-size sweep of
// bench/run.sh, which weighs speed against the resident memory of eleven
// channels (the README gives its figures). Nothing but the timing of a
// "Disk full" depends on it.
inline constexpr size_t kBlockSize = size_t{64} * 1024;
inline constexpr size_t kMinBlockSize = 512;
// The longest text the program handles: a line read holds fewer
// characters than this, an output line at most this many.
inline constexpr size_t kTextLimit = 32767;
inline constexpr int kChannelCount = 255;
// Marks the end of the text in a file read (not on a device).
inline constexpr char kEndOfText = 26;

// The width a line is usually taken at: the 512 columns of a line image.
inline constexpr size_t kLineImageWidth = 512;
// Bytes past the end of a current line that may be read: room for copies
// made 32 bytes at a time.
inline constexpr size_t kLineSlack = 32;
// Bytes past the end of an output line being built that may be written: a
// piece's blanks go out 32 at a time from the end of its stored
// characters, which may pass the piece's end by a line image's width.
inline constexpr size_t kOutputSlack = kLineImageWidth + kLineSlack;

// A channel's block. The blocks of a run's channels are memory the
// program starts with: opening a channel asks the system for none, and a
// page never touched is never resident. A block larger than those, or
// one beyond them, comes from the heap. Each goes back where it came from.
struct ReleaseBlock {
  void operator()(char* block) const noexcept;
};
using ChannelBlock = std::unique_ptr<char[], ReleaseBlock>;
// A block of `size` bytes; null when there is no memory for it.
ChannelBlock NewBlock(size_t size);

// One open channel.
struct FileChannel {
  enum class Mode { Reading, Writing };
  Mode mode = Mode::Reading;
  int number = 0;  // the channel it was put on, which its failures name
  int fd = -1;
  bool owns_fd = true;  // false for standard input and output
  // A device (the keyboard, the screen, a character special file): a byte
  // 26 is an ordinary byte, and every line written goes out at once.
  bool device = false;
  // The channel number whose current line views `buffer`, 0 for none; that
  // line is copied out before the block is read again or goes.
  int viewer = 0;
  FileChannel() = default;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  bool has_identity = false;  // a file the output may not be
  FileIdentity identity;
  ChannelBlock buffer;
  LineByteIndex index;  // reading: where the buffer's line bytes stand
  size_t count = 0;     // reading: bytes in the buffer; writing: bytes waiting
  size_t position = 0;
  bool at_end = false;
  // Reading a regular file: its length at the open, 0 when it had none
  // (or the system does not tell, as for the files of /proc); the bytes
  // read so far; and whether the block in the buffer is the file's last.
  uint64_t size = 0;
  uint64_t consumed = 0;
  bool last_block = false;
  // Writing a new file that takes the output's name, `final_path`, only
  // when the channel is closed; until then the file it replaces (none for
  // `old_fd` -1) stays open and locked, and keeps that name.
  bool replacing = false;
  std::string final_path;
  int old_fd = -1;
  FileIdentity old_identity;
  // Reading: the bytes before it may be taken on the quick test for a
  // byte (not at the end, not a device): the buffer's count, or 0.
  size_t fast_end = 0;
};

// The numbered channels 1 to 255 on which text files are read and written
// a line at a time. Every failure ends the run through FailRun at the
// caller's `where`; the user's Ctrl-C, noted while a call waits or before
// a block is read, ends it through BreakRun.
//
// Lines read end at CR, at LF, at CR LF, at the end of the file or at a
// byte 26; a byte 0 is dropped. Every line written ends with CR LF.
//
// No file is ever lost: files are read under a shared lock, the output is
// written under an exclusive one, and the output may not be a file that is
// open on a channel or was read in this run (the control file, standard
// input, a pipe behind it). No file may be the one behind standard output,
// where the console's lines go. All of that is checked on the descriptor
// of the very file the output's name leads to.
//
// A regular output is written into a new file beside it, which takes the
// output's name when its channel is closed, over the old file: until then
// the old file is whole, and a run that ends any other way leaves it so.
// Where replacing would change more than the bytes, or cannot be done, the
// old file is written in place, emptied first once every check is made:
// one with another hard link, one whose owner or group the run cannot
// give a new file, one in a directory the run may not add to, and one
// named through a link of the system's own (/dev/fd/3). Devices and FIFOs
// are written as the run goes.
class ChannelTable {
 public:
  // Files are read and written `block_size` bytes at a time (at least
  // 512): the program uses kBlockSize, tests and fuzzing the 512-byte
  // block, whose edges they reach with short inputs.
  ChannelTable(FileSystem& files, Terminal& terminal,
               size_t block_size = kBlockSize)
      : files_(files),
        terminal_(terminal),
        block_size_(block_size < kMinBlockSize ? kMinBlockSize : block_size) {}
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  // Releases descriptors only; closing with its flush is CloseAllChannels.
  ~ChannelTable();

  // Notes the file behind standard output, at the start of the run, before
  // anything is written: it is the console's, and a pipe there has broken
  // pipes ignored. A run started without standard output has no screen:
  // SCRN: and CONS: fail with "Device unavailable". A regular file behind
  // standard input counts as read in this run whether or not anything
  // reads it; it is looked at when first compared with a file or locked.
  void NoteStandardOutput();
  // The console's lines go to standard error from now on: a regular file
  // there is the console's as well.
  void NoteConsoleOnStandardError();
  // Takes the shared lock on the regular file behind standard input, once,
  // before anything reads it (a KYBD: channel, or the reply to a
  // question). Another program's lock fails with "Permission denied".
  void LockStandardInput(FailureLocation where);

  // Every KYBD: channel reads one stream, standard input, in the order
  // the channels ask for its bytes; so does "-" opened for reading. "-"
  // opened for writing writes standard output as a file is written, a
  // block at a time: a regular file there is then the output.
  void OpenForReading(const TypedName& name, int channel,
                      FailureLocation where);
  void OpenForWriting(const TypedName& name, int channel,
                      FailureLocation where);

  // -1 when the channel is at its end, 0 otherwise.
  [[nodiscard]] int16_t AtEnd(int channel, FailureLocation where);
  void ReadLine(int channel, std::string* line, FailureLocation where);
  // The current line of `channel` is valid until that channel's next read,
  // whatever else is read or closed meanwhile; kLineSlack bytes past its
  // end may be read and mean nothing.
  std::string_view CurrentLine(int channel) const {
    return current_[channel].text;
  }
  // Where the current line of `channel` stands, for a loop that looks at
  // it on every pass: it holds CurrentLine(channel) at every moment.
  const std::string_view& CurrentLinePlace(int channel) const {
    return current_[channel].text;
  }

  // For a loop that tests and reads a channel on every pass: the open
  // channel `channel`, checked once as AtEnd checks it (failing at
  // `where`); it must stay open while the loop uses it. HasLine is the end
  // test on it. ReadNextLine is the end test and, when the channel has a
  // line, its read, in one look at the channel: the whole line is
  // consumed, as ReadLine consumes it, and its first `width` characters
  // become the channel's current line. It gives false at the end, with an
  // empty current line and nothing read. The end test fails at
  // `end_where`, the read at `read_where`.
  FileChannel& ReadingChannel(int channel, FailureLocation where);
  [[nodiscard]] bool HasLine(FileChannel& ch, FailureLocation where) {
    return HaveByte(ch, where);
  }
  [[nodiscard]] bool ReadNextLine(FileChannel& ch, int channel, size_t width,
                                  FailureLocation end_where,
                                  FailureLocation read_where) {
    // Most lines lie whole in the block and end in LF or CR LF: such a line
    // is taken in one look at its end. A byte 26 or NUL first, a line end
    // past the block, a CR last in it, a long line or a device take the
    // way below, which sees each of them.
    if (ch.position < ch.fast_end) {
      const size_t at = ch.index.Next(ch.position);
      const size_t run = at - ch.position;
      const size_t next = PlainLineEnd(ch, at);
      if (next != 0 && run < kTextLimit) {
        current_[channel].text = std::string_view(ch.buffer.get() + ch.position,
                                                  std::min(run, width));
        ch.viewer = channel;
        ch.position = next;
        return true;
      }
    }
    // The line before is over: a refill need not copy it out. Only a file's
    // own channel views its block, so its viewer is this channel or none.
    ch.viewer = 0;
    if (!HaveByte(ch, end_where)) {
      current_[channel].text = {};
      return false;
    }
    TakeLine(channel, ch, width, read_where);
    return true;
  }
  // Reads past one line, as ReadLine does, and keeps none of it.
  void SkipLine(int channel, FailureLocation where);
  // An output line built in place: room for kTextLimit characters and
  // kLineSlack more in the writing channel's block, valid until EndLine.
  [[nodiscard]] char* LineRoom(int channel, FailureLocation where);
  // Ends the line of `length` characters built at LineRoom with CR LF; a
  // full block, or any line on a device, goes out at once.
  void EndLine(int channel, size_t length, FailureLocation where);

  // Closing a channel that is not open does nothing. A channel whose
  // close fails is released all the same, and the run ends.
  void CloseChannel(int channel, FailureLocation where);
  // Closes the open channels in turn, up to the first whose close fails,
  // and returns that failure; the channels after it stay open, so calling
  // again goes on with them. nullopt when every channel is closed.
  [[nodiscard]] std::optional<RunEnd> CloseAllChannels(FailureLocation where);
  // For every end but the normal one, before CloseAllChannels: each new
  // output file is dropped without taking its name, and the file it was
  // to replace is released as it was.
  void AbandonNewOutputs();
  // The same at the normal end, with the process's exit just after: the
  // channels that write are closed first, and once they all are, the
  // files only read are left to the exit, which releases their
  // descriptors and locks at once.
  [[nodiscard]] std::optional<RunEnd> CloseAllBeforeExit(FailureLocation where);

  bool IsOpen(int channel) const;

 private:
  // The open channel `channel`; fails for one that is not open.
  FileChannel& OpenChannel(int channel, FailureLocation where);
  // The open channel `channel`, which must be reading and not at its end.
  FileChannel& ReadableChannel(int channel, FailureLocation where);
  void CheckNewChannel(int channel, FailureLocation where);
  // Looks at standard input, once.
  void NoteStandardInput();
  void OpenDevice(DeviceName device, FileChannel::Mode mode, int channel,
                  FailureLocation where);
  // "-" opened for writing.
  void OpenStandardOutput(int channel, FailureLocation where);
  // Fails with "File already open" when `identity` is a file open on a
  // channel, read in this run, or behind standard output.
  void RefuseFileInUse(const FileIdentity& identity, FailureLocation where);
  // Fails as RefuseFileInUse does for the file `node` describes, then
  // with "Path/File access error" for a directory or a read-only file.
  void RefuseUnwritable(const NodeInfo& node, FailureLocation where);
  // Fails with "File already open" when `identity` is the file behind
  // standard output.
  void RefuseConsoleFile(const FileIdentity& identity, FailureLocation where);
  // Gives `opened` its buffer (and its line index, for reading); fails
  // with "Out of memory" when there is no room for them.
  void Equip(FileChannel& opened, FailureLocation where);
  // Equips `opened` and puts it on `channel`; on a failure nothing is
  // installed.
  void Install(int channel, std::shared_ptr<FileChannel> opened,
               FailureLocation where);
  // True while a byte is left before the end of the file or a byte 26;
  // reads the next block when the buffer is used up.
  bool HaveByte(FileChannel& ch, FailureLocation where) {
    if (ch.position < ch.fast_end && ch.buffer[ch.position] != kEndOfText) {
      return true;
    }
    return HaveByteAfterRefill(ch, where);
  }
  bool HaveByteAfterRefill(FileChannel& ch, FailureLocation where);
  // Reads on to the end of a line that has `length` characters before the
  // channel's position, appending to `out` (when not null) while it is
  // shorter than `store_limit`.
  void ReadRestOfLine(FileChannel& ch, std::string* out, size_t store_limit,
                      size_t length, FailureLocation where);
  // Makes the channel's next line the current line of `channel`, at most
  // `width` characters of it; the channel has a byte.
  void TakeLine(int channel, FileChannel& ch, size_t width,
                FailureLocation where);
  // The place just past the end of a line whose next line byte stands at
  // `at`, when that byte ends the line as LF, CR LF or a CR with the byte
  // after it in the block; 0 for any other byte, which ReadRestOfLine
  // reads past.
  static size_t PlainLineEnd(const FileChannel& ch, size_t at) {
    const char* bytes = ch.buffer.get();
    if (bytes[at] == '\n') return at + 1;
    if (bytes[at] == '\r' && at + 1 < ch.count) {
      return bytes[at + 1] == '\n' ? at + 2 : at + 1;
    }
    return 0;
  }
  // Takes the channel past the end of a line whose next line byte stands
  // at `at`, `run` characters after the channel's position (a view or a
  // skip has taken them).
  void PassLineEnd(FileChannel& ch, size_t at, size_t run,
                   FailureLocation where);
  // Gives the current line that views the channel's block a copy of its
  // own, before the block is read again or goes.
  void KeepViewedLine(FileChannel& ch);
  // Hands the waiting bytes to the system; a full disk or device closes
  // the channel first. Ends the run when the system refuses them.
  void FlushOrFail(int channel, FileChannel& ch, FailureLocation where);
  // Hands the system the waiting bytes: all of them when `whole`, else
  // their whole blocks (all, on a device).
  [[nodiscard]] FileCause Flush(FileChannel& ch, bool whole);
  // The output's file found for `target`, its links followed.
  OutputPath FindOutput(FileTarget& target, FailureLocation where);
  // Puts on `channel` a new file that takes the name `path` at the close,
  // where no file has it yet.
  void OpenNewOutput(const std::string& path, int channel,
                     FailureLocation where);
  // The new file of `ch` takes the output's name; the cause when it
  // cannot.
  [[nodiscard]] FileCause TakeOutputName(FileChannel& ch);
  // Closes the descriptors of a writing channel whose new file does not
  // take its name.
  void DropNewOutput(FileChannel& ch);
  // Writes what waits, closes and releases the channel; the failure, if
  // the system refused either.
  [[nodiscard]] std::optional<RunEnd> Close(int channel, FailureLocation where);
  void Release(int channel);

  // A channel's current line: a view of its block, or a copy in `kept`
  // when the line crossed blocks, held a byte to drop, came from a device
  // or had to leave the block.
  struct CurrentLineSlot {
    std::string_view text;
    std::string kept;
  };

  FileSystem& files_;
  Terminal& terminal_;
  const size_t block_size_;
  std::shared_ptr<FileChannel> channels_[kChannelCount + 1];
  CurrentLineSlot current_[kChannelCount + 1];
  // Standard input, once a KYBD: channel has opened it: every such
  // channel shares it, and it lives for the run, so no byte read ahead is
  // lost between two of them.
  std::shared_ptr<FileChannel> standard_input_;
  // Every file read in this run, open or closed.
  std::vector<FileIdentity> files_read_;
  // The regular files behind standard input and standard output.
  std::optional<FileIdentity> standard_input_file_;
  std::optional<FileIdentity> console_file_;
  // The regular file behind standard error, once the console writes there.
  std::optional<FileIdentity> console_error_file_;
  bool standard_input_noted_ = false;
  bool standard_input_locked_ = false;
  bool standard_input_missing_ = false;
  bool standard_output_missing_ = false;
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_CHANNELS_H_
