#ifndef COLWEAVE_TEXTIO_CHANNELS_H_
#define COLWEAVE_TEXTIO_CHANNELS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/file_names.h"
#include "textio/line_scan.h"
#include "textio/platform.h"
#include "textio/run_end.h"

namespace colweave {

// Bytes moved per call to the system, chosen by the block-size sweep of
// bench/run.sh, which weighs speed against the resident memory of eleven
// channels (the README has its figures). Nothing but the timing of a
// "Disk full" depends on it.
inline constexpr size_t kBlockSize = size_t{64} * 1024;
inline constexpr size_t kMinBlockSize = 512;
// The longest text the program handles: a line read holds fewer
// characters than this, an output line at most this many.
inline constexpr size_t kTextLimit = 32767;
inline constexpr int kChannelCount = 255;
// Marks the end of the text in a file read (not on a device).
inline constexpr char kEndOfText = 26;

struct FileChannel;

// A fixed-width field that receives a line: the line's first `width`
// characters, then blanks up to `width`. Only the line's own bytes are
// held (`text`); the blanks after them are implied.
//
// `text` views the channel's block while the line lies inside it, and
// `kept` once the channel is about to reuse or free that block: no line
// is copied only to be sliced. The field and the channel it views know of
// each other, so that whichever goes first leaves the other sound.
struct LineField {
  // The field's room is taken here, once: a line read into it, or kept by
  // it, never needs memory of its own.
  explicit LineField(size_t field_width) : width(field_width) {
    kept.reserve(width);
  }
  // A copy holds its text itself: no channel knows of it.
  LineField(const LineField& other)
      : width(other.width), text(), kept(other.text) {
    text = kept;
  }
  LineField& operator=(const LineField& other);
  ~LineField() { Detach(); }

  // Makes `text` a copy of its own; the channel no longer knows of it.
  void Keep() {
    if (text.data() != kept.data()) {
      kept.assign(text);
      text = kept;
    }
    Detach();
  }

  size_t width;
  std::string_view text;  // at most `width` bytes
  std::string kept;

 private:
  friend class ChannelTable;
  // Unlinks the field and the channel it views, leaving `text` as it is.
  void Detach();

  FileChannel* source_ = nullptr;  // the channel whose block `text` views
};

// One open channel.
struct FileChannel {
  enum class Mode { Reading, Writing };
  Mode mode = Mode::Reading;
  int fd = -1;
  bool owns_fd = true;  // false for standard input and output
  // A device (the keyboard, the screen, a character special file): a byte
  // 26 is an ordinary byte, and every line written goes out at once.
  bool device = false;
  // The field whose text views `buffer`, if any; it gets a copy of its
  // own before the channel goes.
  LineField* viewer = nullptr;
  FileChannel() = default;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  ~FileChannel() {
    if (viewer != nullptr) viewer->Keep();
  }
  bool has_identity = false;  // a file the output may not be
  FileIdentity identity;
  std::unique_ptr<char[]> buffer;
  LineByteIndex index;  // reading: where the buffer's line bytes stand
  size_t count = 0;     // reading: bytes in the buffer; writing: bytes waiting
  size_t position = 0;
  bool at_end = false;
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
// input). No file may be the one behind standard output, where the
// console's lines go. The output is emptied only after all of that is
// checked on the descriptor that will be written, and after everything
// writing it needs has been allocated.
class ChannelTable {
 public:
  // `block_size` (at least 512) exists for the benchmarks.
  explicit ChannelTable(Platform& platform, size_t block_size = kBlockSize)
      : platform_(platform),
        block_size_(block_size < kMinBlockSize ? kMinBlockSize : block_size) {}
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  // Releases descriptors only; closing with its flush is CloseAllChannels.
  ~ChannelTable();

  // Notes the files behind standard input and standard output, at the
  // start of the run: a regular file behind standard input counts as read
  // in this run whether or not anything reads it, and the file behind
  // standard output is the console's. A run started without standard
  // output (`output_missing`) has no screen: SCRN: and CONS: fail with
  // "Device unavailable".
  void NoteStandardFiles(bool output_missing = false);
  // Takes the shared lock on the regular file behind standard input, once,
  // before anything reads it (a KYBD: channel, or the reply to a
  // question). Another program's lock fails with "Permission denied".
  void LockStandardInput(FailureLocation where);

  // Every KYBD: channel reads one stream, standard input, in the order
  // the channels ask for its bytes.
  void OpenForReading(const TypedName& name, int channel,
                      FailureLocation where);
  void OpenForWriting(const TypedName& name, int channel,
                      FailureLocation where);

  // -1 when the channel is at its end, 0 otherwise.
  [[nodiscard]] int16_t AtEnd(int channel, FailureLocation where);
  void ReadLine(int channel, std::string* line, FailureLocation where);
  void ReadLineIntoField(int channel, LineField* field, FailureLocation where);
  // AtEnd, then, when the channel has a line, ReadLineIntoField, in one
  // look at the channel: true when a line was read. The end test fails at
  // `end_where`, the read at `read_where`.
  [[nodiscard]] bool ReadLineIntoFieldIfAny(int channel, LineField* field,
                                            FailureLocation end_where,
                                            FailureLocation read_where);
  // Reads past one line, as ReadLine does, and keeps none of it.
  void SkipLine(int channel, FailureLocation where);
  void WriteLine(int channel, std::string_view text, FailureLocation where);

  // Closing a channel that is not open does nothing. A channel whose
  // close fails is released all the same, and the run ends.
  void CloseChannel(int channel, FailureLocation where);
  // Closes the open channels in turn, up to the first whose close fails,
  // and returns that failure; the channels after it stay open, so calling
  // again goes on with them. nullopt when every channel is closed.
  [[nodiscard]] std::optional<RunEnd> CloseAllChannels(FailureLocation where);

  bool IsOpen(int channel) const;

 private:
  // The open channel `channel`; fails for one that is not open.
  FileChannel& OpenChannel(int channel, FailureLocation where);
  // The open channel `channel`, which must be reading and not at its end.
  FileChannel& ReadableChannel(int channel, FailureLocation where);
  void CheckNewChannel(int channel, FailureLocation where);
  void OpenDevice(DeviceName device, FileChannel::Mode mode, int channel,
                  FailureLocation where);
  // Fails with "File already open" when `identity` is a file open on a
  // channel, read in this run, or behind standard output.
  void RefuseFileInUse(const FileIdentity& identity, FailureLocation where);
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
    if (!ch.at_end && ch.position < ch.count &&
        (ch.device || ch.buffer[ch.position] != kEndOfText)) {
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
  // Gives `field` the channel's next line; the channel has a byte.
  void TakeLine(FileChannel& ch, LineField* field, FailureLocation where);
  // Takes the channel past the end of a line whose next line byte stands
  // at `at`, `run` characters after the channel's position (a view or a
  // skip has taken them).
  void PassLineEnd(FileChannel& ch, size_t at, size_t run,
                   FailureLocation where);
  // Gives a field that views the channel's block a copy of its own.
  static void KeepViewedLine(FileChannel& ch) {
    if (ch.viewer != nullptr) ch.viewer->Keep();
  }
  // Hands the waiting bytes to the system; a full disk or device closes
  // the channel first. Ends the run when the system refuses them.
  void FlushOrFail(int channel, FileChannel& ch, FailureLocation where);
  [[nodiscard]] FileCause Flush(FileChannel& ch);
  // Writes what waits, closes and releases the channel; the failure, if
  // the system refused either.
  [[nodiscard]] std::optional<RunEnd> Close(int channel, FailureLocation where);
  void Release(int channel);

  Platform& platform_;
  const size_t block_size_;
  std::shared_ptr<FileChannel> channels_[kChannelCount + 1];
  // Standard input, once a KYBD: channel has opened it: every such
  // channel shares it, and it lives for the run, so no byte read ahead is
  // lost between two of them.
  std::shared_ptr<FileChannel> standard_input_;
  // Every file read in this run, open or closed.
  std::vector<FileIdentity> files_read_;
  // The regular files behind standard input and standard output.
  std::optional<FileIdentity> standard_input_file_;
  std::optional<FileIdentity> console_file_;
  bool standard_input_locked_ = false;
  bool standard_output_missing_ = false;
};

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_CHANNELS_H_
