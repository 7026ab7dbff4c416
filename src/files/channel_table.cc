#include "files/channel_table.h"

#include <utility>

#include "base/file_failures.h"
#include "files/open_rules.h"

namespace colweave {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// The last part of `path`.
std::string NameIn(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A descriptor just opened, closed again unless a channel takes it. A new
// file closed so goes with its hidden name.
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

}  // namespace

// An output's folder, open, closed again unless a writer takes it; and
// how it was found.
class OpenedFolder {
 public:
  OpenedFolder(FileSystem& files, int fd, std::string path,
               const NodeInfo& node)
      : files_(files), fd_(fd), path_(std::move(path)), node_(node) {}
  ~OpenedFolder() {
    if (fd_ >= 0) files_.CloseFolder(fd_);
  }
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;

  int fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  const std::string& path() const { return path_; }
  FileIdentity identity() const { return node_.identity; }
  bool names_fixed() const { return node_.names_fixed; }

 private:
  FileSystem& files_;
  int fd_;
  std::string path_;
  NodeInfo node_;
};

ChannelTable::ChannelTable(FileSystem& files, Process& process,
                           size_t block_size)
    : files_(files),
      process_(process),
      block_size_(block_size < kMinBlockSize ? kMinBlockSize : block_size),
      arena_(BlockWriter::BlockBytes(block_size_)),
      rules_(std::make_unique<OpenRules>(files, process)) {}

ChannelTable::~ChannelTable() {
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

void ChannelTable::Release(int channel) {
  channels_[channel] = Channel{};
  rules_->NoteClosed(channel);
}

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

int16_t ChannelTable::AtEnd(int channel, FailureLocation where) {
  return Reader(channel, where).HasLine(where) ? 0 : -1;
}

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
}

void ChannelTable::SkipLine(int channel, FailureLocation where) {
  LineToRead(channel, where).SkipLine(where);
}

void ChannelTable::InstallReader(int channel, const LineReader::Source& source,
                                 bool owns_fd, FailureLocation where) {
  std::unique_ptr<LineReader> reader = LineReader::Make(
      files_, source, arena_.Take(LineReader::BlockBytes(block_size_)),
      block_size_, channel);
  if (!reader) FailRun(FailureCode::OutOfMemory, where);
  channels_[channel].reader = std::move(reader);
  channels_[channel].owns_fd = owns_fd;
}

std::unique_ptr<BlockWriter> ChannelTable::NewWriter(
    int channel, const BlockWriter::Sink& sink, FailureLocation where) {
  Block block = arena_.Take(BlockWriter::BlockBytes(block_size_));
  if (!block) FailRun(FailureCode::OutOfMemory, where);
  return std::make_unique<BlockWriter>(files_, sink, std::move(block),
                                       block_size_, channel);
}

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
    device = DeviceName::Keyboard;
  }
  const bool offered = device == DeviceName::Keyboard ||
                       device == DeviceName::Screen ||
                       device == DeviceName::Console;
  if (!offered) FailRun(FailureCode::DeviceUnavailable, where);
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
                                  FailureLocation where) {
  std::optional<FileTarget> target = BeginOpen(name, channel, true, where);
  if (!target) return;
  OpenResult result;
  for (const std::string* form : ExactFormsOf(*target, where)) {
    result = files_.Open(*form, OpenMode::Read);
    if (result.fd >= 0 || !LeadsNowhere(result.cause)) break;
  }
  if (result.fd < 0 && LeadsNowhere(result.cause)) {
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
  if (node.kind == NodeKind::Directory) {
    FailRun(FailureCode::PathFileAccessError, where, EndDetail::Directory);
  }
  rules_->RefuseConsoleFile(node.identity, where);
  if (node.kind == NodeKind::Regular) {
    rules_->Lock(file.fd(), LockMode::Shared, false, where);
  }
  const bool regular = node.kind == NodeKind::Regular;
  InstallReader(
      channel,
      {file.fd(), node.kind == NodeKind::CharDevice, regular ? node.size : 0},
      true, where);
  file.Release();
  rules_->NoteOpen(channel, node.identity);
  rules_->NoteRead(node.identity);
}

OutputPath ChannelTable::FindOutput(FileTarget& target, FailureLocation where) {
  std::optional<OutputPath> written;  // the walk of the written form
  for (const std::string* form : ExactFormsOf(target, where)) {
    OutputPath found = FollowLinks(files_, *form, where);
    if (found.system_link || found.node.kind != NodeKind::Missing) {
      return found;
    }
    if (!written) written = std::move(found);
  }
  LookUp(files_, &target, where);
  if (target.directory_missing) FailRun(FailureCode::PathNotFound, where);
  // Nothing found by another letter case: the path is the written form,
  // walked first and found missing.
  OutputPath found = target.as_written
                         ? std::move(*written)
                         : FollowLinks(files_, target.path, where);
  if (found.directory_missing) FailRun(FailureCode::PathNotFound, where);
  return found;
}

void ChannelTable::OpenNewOutput(OpenedFolder& folder, const std::string& name,
                                 int channel, FailureLocation where) {
  OpenResult made = files_.MakeNewFile(folder.fd(), nullptr);
  if (made.fd < 0 && made.cause == FileCause::Refused) {
    FailRun(FailureCode::PathFileAccessError, where,
            EndDetail::NoNewFileInFolder);
  }
  if (made.fd < 0) FailFileCall(FileCall::OpenWrite, made.cause, where);
  OpenedFile file(files_, made.fd);
  // No other name or descriptor leads to it, and it holds nothing.
  std::unique_ptr<BlockWriter> writer =
      NewWriter(channel, {made.fd, false, true}, where);
  writer->ReplaceAtClose(
      {folder.path(), folder.Release(), folder.identity(), name, -1, {}});
  if (sync_) writer->SyncAtClose();
  channels_[channel].writer = std::move(writer);
  file.Release();
}

void ChannelTable::OpenForWriting(const TypedName& name, int channel,
                                  FailureLocation where) {
  std::optional<FileTarget> target = BeginOpen(name, channel, false, where);
  if (!target) return;
  const OutputPath output = FindOutput(*target, where);
  // Every call on the output's names is made in its folder as it is found
  // now, whatever another program does to the path meanwhile.
  std::optional<OpenedFolder> folder;
  if (!output.system_link) {
    const OpenResult found = files_.OpenFolder(DirectoryOf(output.path));
    if (found.fd < 0) FailFileCall(FileCall::OpenWrite, found.cause, where);
    folder.emplace(files_, found.fd, DirectoryOf(output.path), found.node);
    if (output.node.kind == NodeKind::Missing) {
      files_.RemoveLeftovers(folder->fd());
      OpenNewOutput(*folder, NameIn(output.path), channel, where);
      return;
    }
  }
  // Opened without emptying it; every check is made on the descriptor
  // itself before a byte of the file changes. The name is the path's last
  // part, which holds no link, so the open follows none; a link of the
  // system's own is followed as the system follows it.
  OpenResult result = folder ? files_.OpenIn(folder->fd(), NameIn(output.path))
                             : files_.Open(output.path, OpenMode::Update);
  if (result.fd < 0) {
    // A file that is there and may not be opened: what it is tells the
    // failure first, as it would had it been looked at before the open.
    const NodeInfo there =
        folder ? output.node : files_.Stat(output.path, Follow::Links);
    if (there.kind != NodeKind::Missing) rules_->RefuseUnwritable(there, where);
    FailFileCall(FileCall::OpenWrite, result.cause, where);
  }
  OpenedFile file(files_, result.fd);
  const NodeInfo& node = result.node;
  if (node.kind == NodeKind::Missing) {
    FailFileCall(FileCall::OpenWrite, node.cause, where);
  }
  // A file that was there before the open and has no write permission
  // at all stays read-only, even for root and whatever the lookup saw.
  rules_->RefuseUnwritable(node, where);
  // Another file put under the name between the lookup and the open.
  if (folder && node.identity != output.node.identity) {
    FailRun(FailureCode::PermissionDenied, where);
  }
  if (node.kind == NodeKind::Pipe) process_.IgnoreBrokenPipes();
  // Everything writing the file needs is taken before a byte of it
  // changes.
  Block block = arena_.Take(BlockWriter::BlockBytes(block_size_));
  if (!block) FailRun(FailureCode::OutOfMemory, where);
  const bool regular = node.kind == NodeKind::Regular;
  if (regular) rules_->Lock(file.fd(), LockMode::Exclusive, true, where);
  // Every other name of the file keeps seeing the output only if the file
  // itself is written, and a folder that lets no name be replaced keeps
  // the old one's.
  OpenResult made;
  if (regular && folder && node.links <= 1 && !folder->names_fixed()) {
    files_.RemoveLeftovers(folder->fd());
    const FileSystem::OldFile old{file.fd(), node};
    made = files_.MakeNewFile(folder->fd(), &old);
    // Written in place only for a directory the run may not add a file
    // to, or an owner, group, ACL or attribute it cannot give one.
    if (made.fd < 0 && made.cause != FileCause::Refused) {
      FailFileCall(FileCall::OpenWrite, made.cause, where);
    }
  }
  OpenedFile fresh(files_, made.fd);
  auto writer = std::make_unique<BlockWriter>(
      files_,
      BlockWriter::Sink{fresh.fd() >= 0 ? fresh.fd() : file.fd(),
                        node.kind == NodeKind::CharDevice, true},
      std::move(block), block_size_, channel);
  if (sync_ && regular) writer->SyncAtClose();
  // The writer closes its descriptors from here on.
  if (fresh.fd() >= 0) {
    writer->ReplaceAtClose({folder->path(), folder->Release(),
                            folder->identity(), NameIn(output.path), file.fd(),
                            node.identity});
    fresh.Release();
  }
  const int old_fd = file.Release();
  if (made.fd < 0 && regular && node.size > 0) {
    const FileCause cut = files_.Truncate(old_fd, 0);
    if (cut != FileCause::None) FailFileCall(FileCall::OpenWrite, cut, where);
  }
  channels_[channel].writer = std::move(writer);
  rules_->NoteOpen(channel, node.identity);
}

std::optional<RunEnd> ChannelTable::Close(int channel, FailureLocation where) {
  if (!IsOpen(channel)) {
    if (channel >= 1 && channel <= kChannelCount) Release(channel);
    return std::nullopt;
  }
  Channel& ch = channels_[channel];
  FileCause failed = FileCause::None;
  FileCall call = FileCall::Close;
  EndDetail detail = EndDetail::None;
  if (ch.writer) {
    if (ch.writer->device()) call = FileCall::DeviceTransfer;
    failed = ch.writer->Close(&detail);
  } else {
    if (ch.reader->device()) call = FileCall::DeviceTransfer;
    if (ch.owns_fd) failed = files_.Close(ch.reader->fd());
  }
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
    if (writer == nullptr || !writer->replacing()) continue;
    writer->Abandon();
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
    if (!channels_[channel].writer) continue;
    if (std::optional<RunEnd> failed = Close(channel, where)) return failed;
  }
  // A file only read loses nothing at its close. After a failure above,
  // the files read stay open for CloseAllChannels, which closes them
  // before the exit pause that may follow.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    Channel& ch = channels_[channel];
    if (!ch.reader) continue;
    if (ch.owns_fd) files_.LeaveToExit(ch.reader->fd());
    Release(channel);
  }
  return std::nullopt;
}

}  // namespace colweave
