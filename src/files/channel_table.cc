/*
 * Opens, reads, writes and closes a run's numbered channels, where a slot holds a reader, a writer
 * or neither. An open notes the name for messages, has it treated, checks the number and then goes
 * to a device or a file; the slot is filled only after those steps. Lines are read through the
 * channel's reader, while a writer is handed to the caller to fill. The open rules are told which
 * files are opened, read and closed. Most failures end the run at the caller's location, but some
 * closes return theirs as a RunEnd for the caller to act on.
 */
#include "files/channel_table.h"

#include <utility>

#include "base/ascii.h"
#include "base/file_failures.h"
#include "files/open_rules.h"
#include "files/opened_file.h"
#include "files/output_open.h"

namespace colweave {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

}  // namespace

// Members are initialised in the order the class declares them: block_size_, already raised to the
// minimum, must come before arena_, and outputs_ after all that it is given. The arena's blocks
// are sized for a writer.
ChannelTable::ChannelTable(FileSystem& files, Process& process,
                           size_t block_size)
    : files_(files),
      block_size_(block_size < kMinBlockSize ? kMinBlockSize : block_size),
      arena_(BlockWriter::BlockBytes(block_size_)),
      rules_(std::make_unique<OpenRules>(files, process)),
      outputs_(std::make_unique<OutputOpener>(files, process, *rules_, arena_,
                                              block_size_)) {}

ChannelTable::~ChannelTable() {
  // Only readers' descriptors are closed here, as a BlockWriter closes its own and drops a new
  // file that has not taken its name.
  for (Channel& ch : channels_) {
    if (ch.reader && ch.owns_fd) (void)files_.Close(ch.reader->fd());
  }
}

void ChannelTable::NoteStandardOutput() { rules_->NoteStandardOutput(); }

void ChannelTable::NoteConsoleOnStandardError() {
  rules_->NoteConsoleOnStandardError();
}

void ChannelTable::LockStandardInput(FailureLocation where) {
  rules_->LockStandardInput(where);
}

bool ChannelTable::IsOpen(int channel) const {
  if (channel < 1 || channel > kChannelCount) return false;
  const Channel& ch = channels_[channel];
  // A writer that a full disk closed still sits in its slot but does not count as open.
  return ch.reader != nullptr || (ch.writer != nullptr && ch.writer->open());
}

void ChannelTable::CheckNewChannel(int channel, FailureLocation where) {
  if (channel < 1 || channel > kChannelCount) {
    FailRun(FailureCode::BadFileNameOrNumber, where);
  }
  if (IsOpen(channel)) {
    FailRun(FailureCode::FileAlreadyOpen, where, EndDetail::ChannelOpen);
  }
  Release(channel);  // a writer a full disk closed
}

// Empties the slot but leaves its note, so that PlaceOf can still name the channel afterwards. A
// reader's owned descriptor must already be closed or left to the exit, because the slot is the
// only place here that leads to it.
void ChannelTable::Release(int channel) {
  channels_[channel] = Channel{};
  rules_->NoteClosed(channel);
}

// A closed or out-of-range channel and one open for writing end with different codes, so the order
// of the two checks matters; the first also keeps the index in range.
LineReader& ChannelTable::Reader(int channel, FailureLocation where) {
  if (!IsOpen(channel)) FailRun(FailureCode::BadFileNameOrNumber, where);
  if (!channels_[channel].reader) FailRun(FailureCode::BadFileMode, where);
  return *channels_[channel].reader;
}

BlockWriter& ChannelTable::Writer(int channel, FailureLocation where) {
  if (!IsOpen(channel)) FailRun(FailureCode::BadFileNameOrNumber, where);
  if (!channels_[channel].writer) FailRun(FailureCode::BadFileMode, where);
  return *channels_[channel].writer;
}

// Returns 0 while a line is left and -1 at the end.
int16_t ChannelTable::AtEnd(int channel, FailureLocation where) {
  return Reader(channel, where).HasLine(where) ? 0 : -1;
}

// Unlike Reader, this ends a channel open for writing with InputPastEndOfFile, the same as a
// reader with no lines left.
LineReader& ChannelTable::LineToRead(int channel, FailureLocation where) {
  if (!IsOpen(channel)) FailRun(FailureCode::BadFileNameOrNumber, where);
  LineReader* reader = channels_[channel].reader.get();
  if (reader == nullptr || reader->at_end()) {
    FailRun(FailureCode::InputPastEndOfFile, where);
  }
  return *reader;
}

void ChannelTable::ReadLine(int channel, std::string* line,
                            FailureLocation where) {
  LineToRead(channel, where).ReadLine(line, where);
  ++notes_[channel].lines_read;
}

void ChannelTable::SkipLine(int channel, FailureLocation where) {
  LineToRead(channel, where).SkipLine(where);
  ++notes_[channel].lines_read;
}

void ChannelTable::BeginNote(const TypedName& name, int channel,
                             const ChannelNote& note) {
  // Cleared first, so that a number out of range leaves no channel marked as opening. The mark set
  // below stays when the open throws, which is how PlaceOf knows to add the hint; a finished open
  // clears it.
  opening_ = 0;
  if (channel < 1 || channel > kChannelCount) return;
  Note& kept = notes_[channel];
  kept.name =
      note.name.empty() ? WithoutTrailingBlanks(name.written) : note.name;
  kept.hint = note.hint;
  kept.control_line = note.control_line;
  kept.lines_read = 0;
  opening_ = channel;
}

ChannelPlace ChannelTable::PlaceOf(int channel) const {
  if (channel < 1 || channel > kChannelCount) return {};
  const Note& note = notes_[channel];
  ChannelPlace place{note.name, note.control_line, {}};
  if (channel == opening_) place.hint = note.hint;
  // A line in hand is worked out from the lines read so far. During a failed open, or once the
  // channel is closed, there is none, and the place gets 0.
  if (note.control_line == ChannelNote::kLineInHand) {
    place.control_line =
        channel != opening_ && IsOpen(channel) ? note.lines_read + 1 : 0;
  }
  return place;
}

void ChannelTable::InstallReader(int channel, const LineReader::Source& source,
                                 bool owns_fd, FailureLocation where) {
  std::unique_ptr<LineReader> reader = LineReader::Make(
      files_, source, arena_.Take(LineReader::BlockBytes(block_size_)),
      block_size_, channel);
  // The slot is filled only after this check, so a lack of memory leaves the channel closed and
  // the descriptor with the caller.
  if (!reader) FailRun(FailureCode::OutOfMemory, where);
  channels_[channel].reader = std::move(reader);
  channels_[channel].owns_fd = owns_fd;
}

std::unique_ptr<BlockWriter> ChannelTable::NewWriter(
    int channel, const BlockWriter::Sink& sink, FailureLocation where) {
  Block block = arena_.Take(BlockWriter::BlockBytes(block_size_));
  // The writer builds its lines straight in the block, so a null one must not reach it.
  if (!block) FailRun(FailureCode::OutOfMemory, where);
  return std::make_unique<BlockWriter>(files_, sink, std::move(block),
                                       block_size_, channel);
}

// Returns the target when a file is still to be opened, and nullopt when the name was a device,
// which is then already open on the channel. The name is treated before the number is checked, so
// a failure in the name is the one reported when both are bad.
std::optional<FileTarget> ChannelTable::BeginOpen(const TypedName& name,
                                                  int channel, bool reading,
                                                  FailureLocation where) {
  FileTarget target = TreatName(name, where);
  CheckNewChannel(channel, where);
  if (target.device == DeviceName::None) return target;
  OpenDevice(target.device, reading, channel, where);
  return std::nullopt;
}

void ChannelTable::OpenStandardOutput(int channel, FailureLocation where) {
  if (rules_->standard_output_missing()) {
    FailRun(FailureCode::DeviceUnavailable, where, EndDetail::NoStandardOutput);
  }
  rules_->RefuseStandardOutputAsOutput(where);
  // Not marked as a device, so lines go out in blocks rather than one by one, and not owned, so
  // closing the channel leaves descriptor 1 open.
  std::unique_ptr<BlockWriter> writer =
      NewWriter(channel, {kStandardOutput, false, false}, where);
  if (const auto& file = rules_->standard_output_file()) {
    rules_->NoteOpen(channel, *file);
  }
  channels_[channel].writer = std::move(writer);
  channels_[channel].owns_fd = false;
}

void ChannelTable::OpenDevice(DeviceName device, bool reading, int channel,
                              FailureLocation where) {
  if (device == DeviceName::Standard) {
    if (!reading) {
      OpenStandardOutput(channel, where);
      return;
    }
    // The standard streams' name means the keyboard when reading; from here on both take the same
    // path.
    device = DeviceName::Keyboard;
  }
  const bool offered = device == DeviceName::Keyboard ||
                       device == DeviceName::Screen ||
                       device == DeviceName::Console;
  if (!offered) FailRun(FailureCode::DeviceUnavailable, where);
  // The keyboard can only be read, and the screen and console only written: either one the other
  // way round ends here.
  if (reading != (device == DeviceName::Keyboard)) {
    FailRun(FailureCode::BadFileMode, where);
  }
  if (!reading) {
    // Standard output was closed at the start: the woven lines would go
    // nowhere.
    if (rules_->standard_output_missing()) {
      FailRun(FailureCode::DeviceUnavailable, where,
              EndDetail::NoStandardOutput);
    }
    channels_[channel].writer =
        NewWriter(channel, {kStandardOutput, true, false}, where);
    channels_[channel].owns_fd = false;
    return;
  }
  // One reader of standard input is made at the first use and kept past the channel's close. Later
  // opens share it, since a fresh reader would miss whatever this one had already taken into its
  // block. The checks and the lock therefore come before the first read through it.
  if (!standard_input_) {
    rules_->NoteStandardInput();
    // Started without standard input: nothing could be typed.
    if (rules_->standard_input_missing()) {
      FailRun(FailureCode::DeviceUnavailable, where,
              EndDetail::NoStandardInput);
    }
    if (const auto& file = rules_->standard_input_file()) {
      rules_->RefuseConsoleFile(*file, where);
      rules_->LockStandardInput(where);
    }
    standard_input_ = LineReader::Make(
        files_, {kStandardInput, true, 0},
        arena_.Take(LineReader::BlockBytes(block_size_)), block_size_, channel);
    if (!standard_input_) FailRun(FailureCode::OutOfMemory, where);
  }
  channels_[channel].reader = LineReader::Sharing(*standard_input_, channel);
  channels_[channel].owns_fd = false;
}

void ChannelTable::OpenForReading(const TypedName& name, int channel,
                                  FailureLocation where,
                                  const ChannelNote& note) {
  BeginNote(name, channel, note);
  OpenFileForReading(name, channel, where);
  opening_ = 0;
}

void ChannelTable::OpenFileForReading(const TypedName& name, int channel,
                                      FailureLocation where) {
  std::optional<FileTarget> target = BeginOpen(name, channel, true, where);
  if (!target) return;
  OpenResult result;
  // Forms are tried in turn while they lead nowhere. An open that succeeds, or fails for another
  // reason, ends the search, and that other reason is the one reported.
  for (const std::string* form : ExactFormsOf(*target, where)) {
    result = files_.Open(*form, OpenMode::Read);
    if (result.fd >= 0 || !LeadsNowhere(result.cause)) break;
  }
  if (result.fd < 0 && LeadsNowhere(result.cause)) {
    // Only when no exact form was found is the name looked up, which tells a missing directory
    // from a missing file and gives the path to open. That second open can fail as well, so its
    // result is checked below.
    LookUp(files_, &*target, where);
    if (target->directory_missing) FailRun(FailureCode::PathNotFound, where);
    if (target->node.kind == NodeKind::Missing) {
      FailRun(FailureCode::FileNotFound, where);
    }
    result = files_.Open(target->path, OpenMode::Read);
  }
  if (result.fd < 0) FailFileCall(FileCall::OpenRead, result.cause, where);
  OpenedFile file(files_, result.fd);
  const NodeInfo& node = result.node;
  if (node.kind == NodeKind::Missing) {
    FailFileCall(FileCall::OpenRead, node.cause, where);
  }
  // POSIX lets a directory be opened for reading, so the successful open does not rule one out.
  if (node.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where, EndDetail::Directory);
  }
  rules_->RefuseConsoleFile(node.identity, where);
  // Locked before any line is read; the shared mode leaves room for other readers. Pipes and
  // devices are not locked.
  if (node.kind == NodeKind::Regular) {
    rules_->Lock(file.fd(), LockMode::Shared, false, where);
  }
  const bool regular = node.kind == NodeKind::Regular;
  // A size is passed for a regular file only; anything else gets 0.
  InstallReader(
      channel,
      {file.fd(), node.kind == NodeKind::CharDevice, regular ? node.size : 0},
      true, where);
  // The channel owns the descriptor from here on, and Close, the destructor or the exit closes it.
  file.Release();
  // Read once is read for the rest of the run: the output may not be it,
  // open or closed.
  rules_->NoteRead(node.identity);
}

void ChannelTable::OpenForWriting(const TypedName& name, int channel,
                                  FailureLocation where,
                                  const ChannelNote& note) {
  BeginNote(name, channel, note);
  // For a device BeginOpen has already installed the writer, so only a file is opened here; either
  // way the slot has a writer afterwards.
  if (std::optional<FileTarget> target =
          BeginOpen(name, channel, false, where)) {
    OpenedOutput opened = outputs_->Open(*target, sync_, channel, where);
    channels_[channel].writer = std::move(opened.writer);
    if (opened.file) rules_->NoteOpen(channel, *opened.file);
  }
  // Devices too: they take the output's lines.
  if (lf_) channels_[channel].writer->EndLinesWithLf();
  opening_ = 0;
}

std::optional<RunEnd> ChannelTable::Close(int channel, FailureLocation where) {
  if (!IsOpen(channel)) {
    // The slot may still hold a writer that a full disk closed. Closing a channel that is not open
    // is no failure, whatever its number.
    if (channel >= 1 && channel <= kChannelCount) Release(channel);
    return std::nullopt;
  }
  Channel& ch = channels_[channel];
  FileCause failed = FileCause::None;
  FileCall call = FileCall::Close;
  EndDetail detail = EndDetail::None;
  if (ch.writer) {
    if (ch.writer->device()) call = FileCall::DeviceTransfer;
    // This also writes what is waiting and gives a new file its name, so failures of those steps
    // come back here too. Only a writer fills in the detail.
    failed = ch.writer->Close(&detail);
  } else {
    if (ch.reader->device()) call = FileCall::DeviceTransfer;
    if (ch.owns_fd) failed = files_.Close(ch.reader->fd());
  }
  // Released even after a failure, so that a later close does not try the descriptor again. The
  // slot behind ch is reset here; the end is built from the copies taken above.
  Release(channel);
  if (failed == FileCause::None) return std::nullopt;
  RunEnd end = FileCallEnd(call, failed, where, channel);
  end.detail = detail;
  return end;
}

void ChannelTable::CloseChannel(int channel, FailureLocation where) {
  if (std::optional<RunEnd> failed = Close(channel, where)) EndRun(*failed);
}

void ChannelTable::AbandonNewOutputs() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    BlockWriter* writer = channels_[channel].writer.get();
    // Outputs written in place and readers stay open for a later close.
    if (writer == nullptr || !writer->replacing()) continue;
    writer->Abandon();
    Release(channel);
  }
}

std::optional<RunEnd> ChannelTable::CloseAllChannels(FailureLocation where) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    // Stops at the first failure with the later channels still open. A second call carries on: if
    // channel 3 failed, it is already released, and the call passes it and goes on to 4.
    if (std::optional<RunEnd> failed = Close(channel, where)) return failed;
  }
  return std::nullopt;
}

std::optional<RunEnd> ChannelTable::CloseAllBeforeExit(FailureLocation where) {
  // Writers go first, since their closes can fail and must do so while the run can still report
  // it.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (!channels_[channel].writer) continue;
    if (std::optional<RunEnd> failed = Close(channel, where)) return failed;
  }
  // A file only read loses nothing at its close. After a failure above,
  // the files read stay open for CloseAllChannels, which closes them
  // before the exit pause that may follow.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    Channel& ch = channels_[channel];
    if (!ch.reader) continue;
    // The descriptor stays open until the exit although the slot is emptied. Shared standard input
    // is not owned and is not handed over.
    if (ch.owns_fd) files_.LeaveToExit(ch.reader->fd());
    Release(channel);
  }
  return std::nullopt;
}

}  // namespace colweave
