#ifndef COLWEAVE_TEXTIO_CHANNELS_H_
#define COLWEAVE_TEXTIO_CHANNELS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/file_names.h"
#include "textio/platform.h"
#include "textio/run_end.h"

namespace colweave {

// Bytes moved per call to the system, chosen by the block-size sweep of
// bench/run.sh: 64 KiB is about 5% faster on the largest job, but 11
// channels of 32 KiB keep the resident memory of that job within half a
// MiB of a small one. Nothing but the timing of a "Disk full" depends on
// it.
inline constexpr size_t kBlockSize = size_t{32} * 1024;
inline constexpr size_t kMinBlockSize = 512;
// A line read holds fewer characters than this.
inline constexpr size_t kLineLimit = 32767;
inline constexpr int kChannelCount = 255;
// Marks the end of the text in a file read (not on a device).
inline constexpr char kEndOfText = 26;

// The failure a system error means, for each kind of call.
enum class FileCall { OpenRead, OpenWrite, Create, Transfer, Close };
FailureCode FailureForError(FileCall call, int error);

// A fixed-width field that receives a line: the line's first `width`
// characters, then blanks up to `width`. Only the line's own bytes are
// stored (`text`); the blanks after them are implied.
struct LineField {
  explicit LineField(size_t field_width) : width(field_width) {
    text.reserve(field_width);
  }
  size_t width;
  std::string text;  // at most `width` bytes
  // The whole field, blanks included.
  std::string Value() const {
    return text + std::string(width - text.size(), ' ');
  }
};

// One open channel.
struct FileChannel {
  enum class Mode { Reading, Writing };
  Mode mode = Mode::Reading;
  int fd = -1;
  bool owns_fd = true;         // false for standard input and output
  bool char_device = false;    // byte 26 is an ordinary byte on a device
  bool ignore_errors = false;  // writes to standard output never fail
  std::string full_name;
  bool has_identity = false;
  FileIdentity identity;
  std::unique_ptr<char[]> buffer;
  size_t count = 0;  // reading: bytes in the buffer; writing: bytes waiting
  size_t position = 0;
  bool at_end = false;
};

// The numbered channels 1 to 255 on which text files are read and written
// a line at a time. Every failure ends the run through FailRun at the
// caller's `where`.
//
// Lines read end at CR, at LF, at CR LF, at the end of the file or at a
// byte 26; a byte 0 is dropped. Every line written ends with CR LF.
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

  // `typed_name`, when given, is `name` as the user typed it, before the
  // command line was upper-cased: an existing file of exactly that name is
  // taken first, and a new file is created under it.
  void OpenForReading(std::string_view name, int channel, FailureLocation where,
                      std::string_view typed_name = {});
  void OpenForWriting(std::string_view name, int channel, FailureLocation where,
                      std::string_view typed_name = {});

  // -1 when the channel is at its end, 0 otherwise.
  [[nodiscard]] int16_t AtEnd(int channel, FailureLocation where);
  void ReadLine(int channel, std::string* line, FailureLocation where);
  void ReadLineIntoField(int channel, LineField* field, FailureLocation where);
  void WriteLine(int channel, std::string_view text, FailureLocation where);

  // Closing a channel that is not open does nothing.
  void CloseChannel(int channel, FailureLocation where);
  void CloseAllChannels(FailureLocation where);

  bool IsOpen(int channel) const;

 private:
  FileChannel& Open(int channel, FailureLocation where);
  FileChannel& Reading(int channel, FailureLocation where);
  void CheckNewChannel(int channel, FailureLocation where);
  void Install(int channel, FileChannel&& opened, FailureLocation where);
  // The file `name` leads to, by its typed form when there is one; fails
  // for a blank name.
  ResolvedName Resolve(const std::string& treated, std::string_view typed_name,
                       FailureLocation where);
  void OpenDevice(DeviceName device, FileChannel::Mode mode, int channel,
                  FailureLocation where);
  // Sets up the channel of a file that `result` opened (or fails with the
  // error it holds, as `call` maps it).
  void InstallFile(int channel, FileChannel::Mode mode, OpenResult result,
                   FileCall call, const std::string& path,
                   FailureLocation where);
  // True while a byte is left before the end of the file or a byte 26;
  // reads the next block when the buffer is used up.
  bool HaveByte(FileChannel& ch, FailureLocation where) {
    if (!ch.at_end && ch.position < ch.count &&
        (ch.char_device || ch.buffer[ch.position] != kEndOfText)) {
      return true;
    }
    return HaveByteAfterRefill(ch, where);
  }
  bool HaveByteAfterRefill(FileChannel& ch, FailureLocation where);
  void ReadLineBytes(FileChannel& ch, std::string* out, size_t store_limit,
                     FailureLocation where);
  [[nodiscard]] FailureCode Flush(FileChannel& ch);
  void Release(int channel);

  Platform& platform_;
  const size_t block_size_;
  std::unique_ptr<FileChannel> channels_[kChannelCount + 1];
};

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_CHANNELS_H_
