#ifndef COLWEAVE_FILES_CHANNEL_TABLE_H_
#define COLWEAVE_FILES_CHANNEL_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_end.h"
#include "base/text_limits.h"
#include "files/block_arena.h"
#include "files/block_writer.h"
#include "files/file_names.h"
#include "files/line_reader.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace colweave {

class OpenRules;
class OutputOpener;

inline constexpr int kChannelCount = 255;

// What names a channel's file in the lines on standard error, given at
// its open and kept with the channel until it is opened again.
struct ChannelNote {
  // The control line of a file whose failures name the line read or being
  // read on its own channel: the control file.
  static constexpr int64_t kLineInHand = -1;

  // The name as written; "" for the name the open is given, without the
  // blanks at its end.
  std::string_view name{};
  // The control line that named the file; 0 for none.
  int64_t control_line = 0;
  // A slip of the user's that a failure of the open itself may come from,
  // said after its words; "" for none.
  std::string_view hint{};
};

// Where a channel's file stands in the job, as its note says: the hint
// only while the channel's open is in progress, and for a file noted with
// kLineInHand the line after those ReadLine and SkipLine took while it is
// open, 0 otherwise.
struct ChannelPlace {
  std::string_view name{};
  int64_t control_line = 0;
  std::string_view hint{};
};

// The numbered channels 1 to 255, each open for reading, with a line
// reader, or for writing, with a block writer, or closed; the misuse of a
// channel fails as a run's numbered failures say. Every failure ends the
// run through FailRun at the caller's `where`.
//
// Opening keeps every file safe by the open rules (open_rules.h): inputs
// are read under a shared lock and the output is written under an
// exclusive one, the output may not be a file that is open on a channel
// or read in this run, and no file may be the console's.
//
// An output file is opened as output_open.h says: a regular one is
// written into a new file beside it, which takes the output's name when
// its channel is closed, over the old file, so that a run that ends any
// other way leaves the old file whole; devices and FIFOs are written as
// the run goes.
class ChannelTable {
 public:
  // Files are read and written `block_size` bytes at a time (at least
  // 512): the program uses kBlockSize, tests and fuzzing the 512-byte
  // block, whose edges they reach with short inputs. The blocks come from
  // the table's own arena.
  ChannelTable(FileSystem& files, Process& process,
               size_t block_size = kBlockSize);
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  // Releases descriptors only; closing with its flush is CloseAllChannels.
  ~ChannelTable();

  // The open rules' notes of the standard handles (open_rules.h).
  void NoteStandardOutput();
  void NoteConsoleOnStandardError();
  void LockStandardInput(FailureLocation where);

  // Every KYBD: channel reads one stream, standard input, in the order
  // the channels ask for its bytes; so does "-" opened for reading. "-"
  // opened for writing writes standard output as a file is written, a
  // block at a time: a regular file there is then the output.
  void OpenForReading(const TypedName& name, int channel, FailureLocation where,
                      const ChannelNote& note = {});
  void OpenForWriting(const TypedName& name, int channel, FailureLocation where,
                      const ChannelNote& note = {});
  // The place of `channel`'s file, for a failure there; empty for a
  // channel never opened.
  ChannelPlace PlaceOf(int channel) const;
  // The channel whose open is in progress, whose failures name the file
  // being opened; 0 for none.
  int opening() const { return opening_; }

  // The reader of `channel`, checked as AtEnd checks it: it must stay
  // open while it is used.
  LineReader& Reader(int channel, FailureLocation where);
  // The writer of `channel`, checked as a line written is.
  BlockWriter& Writer(int channel, FailureLocation where);

  // -1 when the channel is at its end, 0 otherwise.
  [[nodiscard]] int16_t AtEnd(int channel, FailureLocation where);
  void ReadLine(int channel, std::string* line, FailureLocation where);
  void SkipLine(int channel, FailureLocation where);
  // Closing a channel that is not open does nothing. A channel whose
  // close fails is released all the same, and the run ends.
  void CloseChannel(int channel, FailureLocation where);
  // Closes the open channels in turn, up to the first whose close fails,
  // and returns that failure; the channels after it stay open, so calling
  // again goes on with them. nullopt when every channel is closed.
  [[nodiscard]] std::optional<RunEnd> CloseAllChannels(FailureLocation where);
  // The same at the normal end, with the process's exit just after: the
  // channels that write are closed first, and once they all are, the
  // files only read are left to the exit, which releases their
  // descriptors and locks at once.
  [[nodiscard]] std::optional<RunEnd> CloseAllBeforeExit(FailureLocation where);
  // For every end but the normal one, before CloseAllChannels: each new
  // output file is dropped without taking its name, and the file it was
  // to replace is released as it was.
  void AbandonNewOutputs();

  bool IsOpen(int channel) const;
  // From now on an output file's bytes reach the device before its close
  // ends, and a new file's folder once the file has its name (--sync).
  void SyncOutputs() { sync_ = true; }
  // From now on the lines written end with LF alone (--lf).
  void EndLinesWithLf() { lf_ = true; }

 private:
  struct Channel {
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<BlockWriter> writer;
    bool owns_fd = true;  // false for standard input and output
  };

  struct Note {
    std::string name;
    std::string hint;
    int64_t control_line = 0;
    int64_t lines_read = 0;
  };

  // The note of an open that begins on `channel`, kept by its number.
  void BeginNote(const TypedName& name, int channel, const ChannelNote& note);
  void OpenFileForReading(const TypedName& name, int channel,
                          FailureLocation where);
  // What both opens begin with: the name treated, and the device or
  // standard stream it names opened; the file's target otherwise.
  std::optional<FileTarget> BeginOpen(const TypedName& name, int channel,
                                      bool reading, FailureLocation where);
  void CheckNewChannel(int channel, FailureLocation where);
  // The reader of `channel` for a whole line: "Input past end of file" for
  // a channel that writes or is at its end.
  LineReader& LineToRead(int channel, FailureLocation where);
  void OpenDevice(DeviceName device, bool reading, int channel,
                  FailureLocation where);
  void OpenStandardOutput(int channel, FailureLocation where);
  // Puts a reader of `source` on `channel`; "Out of memory" when there is
  // no room for it.
  void InstallReader(int channel, const LineReader::Source& source,
                     bool owns_fd, FailureLocation where);
  // A writer of `sink` for `channel`, not yet on it.
  std::unique_ptr<BlockWriter> NewWriter(int channel,
                                         const BlockWriter::Sink& sink,
                                         FailureLocation where);
  // Writes what waits, closes and releases the channel; the failure, if
  // the system refused either.
  [[nodiscard]] std::optional<RunEnd> Close(int channel, FailureLocation where);
  void Release(int channel);

  FileSystem& files_;
  const size_t block_size_;
  bool sync_ = false;
  bool lf_ = false;
  BlockArena arena_;
  const std::unique_ptr<OpenRules> rules_;
  const std::unique_ptr<OutputOpener> outputs_;
  Channel channels_[kChannelCount + 1];
  Note notes_[kChannelCount + 1];
  int opening_ = 0;
  // Standard input, once a KYBD: channel has opened it: every such
  // channel reads it through a reader of its own, and it lives for the
  // run, so no byte read ahead is lost between two of them.
  std::unique_ptr<LineReader> standard_input_;
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_CHANNEL_TABLE_H_
