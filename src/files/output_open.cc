#include "files/output_open.h"

#include <string>
#include <utility>

#include "base/file_failures.h"
#include "files/opened_file.h"

namespace colweave {

namespace {

// The last part of `path`.
std::string NameIn(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The output's folder, open, closed again unless a writer takes it; and
// how it was found.
class OutputOpener::Folder {
 public:
  Folder(FileSystem& files, int fd, std::string path, const NodeInfo& node)
      : files_(files), fd_(fd), path_(std::move(path)), node_(node) {}
  ~Folder() {
    if (fd_ >= 0) files_.CloseFolder(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd() const { return fd_; }
  bool names_fixed() const { return node_.names_fixed; }
  // What a writer that takes a name in the folder at its close needs:
  // the folder, which it closes from then on.
  BlockWriter::Replacement Replacement(std::string name, int old_fd,
                                       FileIdentity old_identity) {
    return {path_,          std::exchange(fd_, -1),
            node_.identity, std::move(name),
            old_fd,         old_identity};
  }

 private:
  FileSystem& files_;
  int fd_;
  std::string path_;
  NodeInfo node_;
};

OpenedOutput OutputOpener::Open(FileTarget& target, bool sync, int channel,
                                FailureLocation where) {
  const OutputPath output = Find(target, where);
  if (output.system_link)
    return OpenExisting(output, nullptr, sync, channel, where);
  const std::string path = DirectoryOf(output.path);
  const OpenResult found = files_.OpenFolder(path);
  if (found.fd < 0) FailFileCall(FileCall::OpenWrite, found.cause, where);
  Folder folder(files_, found.fd, path, found.node);
  if (output.node.kind == NodeKind::Missing) {
    return OpenNew(folder, NameIn(output.path), sync, channel, where);
  }
  return OpenExisting(output, &folder, sync, channel, where);
}

OutputPath OutputOpener::Find(FileTarget& target, FailureLocation where) {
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

OpenedOutput OutputOpener::OpenNew(Folder& folder, const std::string& name,
                                   bool sync, int channel,
                                   FailureLocation where) {
  files_.RemoveLeftovers(folder.fd());
  OpenResult made = files_.MakeNewFile(folder.fd(), nullptr);
  if (made.fd < 0 && made.cause == FileCause::Refused) {
    FailRun(FailureCode::PathFileAccessError, where,
            EndDetail::NoNewFileInFolder);
  }
  if (made.fd < 0) FailFileCall(FileCall::OpenWrite, made.cause, where);
  OpenedFile file(files_, made.fd);
  // No other name or descriptor leads to it, and it holds nothing.
  Block block = arena_.Take(BlockWriter::BlockBytes(block_size_));
  if (!block) FailRun(FailureCode::OutOfMemory, where);
  auto writer = std::make_unique<BlockWriter>(
      files_, BlockWriter::Sink{made.fd, false, true}, std::move(block),
      block_size_, channel);
  writer->ReplaceAtClose(folder.Replacement(name, -1, {}));
  if (sync) writer->SyncAtClose();
  file.Release();
  return {std::move(writer), std::nullopt};
}

OpenedOutput OutputOpener::OpenExisting(const OutputPath& output,
                                        Folder* folder, bool sync, int channel,
                                        FailureLocation where) {
  // Opened without emptying it; every check is made on the descriptor
  // itself before a byte of the file changes. The name is the path's last
  // part, which holds no link, so the open follows none; a link of the
  // system's own is followed as the system follows it.
  OpenResult result = folder != nullptr
                          ? files_.OpenIn(folder->fd(), NameIn(output.path))
                          : files_.Open(output.path, OpenMode::Update);
  if (result.fd < 0) {
    // A file that is there and may not be opened: what it is tells the
    // failure first, as it would had it been looked at before the open.
    const NodeInfo there = folder != nullptr
                               ? output.node
                               : files_.Stat(output.path, Follow::Links);
    if (there.kind != NodeKind::Missing) rules_.RefuseUnwritable(there, where);
    FailFileCall(FileCall::OpenWrite, result.cause, where);
  }
  OpenedFile file(files_, result.fd);
  const NodeInfo& node = result.node;
  if (node.kind == NodeKind::Missing) {
    FailFileCall(FileCall::OpenWrite, node.cause, where);
  }
  // A file that was there before the open and has no write permission
  // at all stays read-only, even for root and whatever the lookup saw.
  rules_.RefuseUnwritable(node, where);
  // Another file put under the name between the lookup and the open.
  if (folder != nullptr && node.identity != output.node.identity) {
    FailRun(FailureCode::PermissionDenied, where);
  }
  if (node.kind == NodeKind::Pipe) process_.IgnoreBrokenPipes();
  // Everything writing the file needs is taken before a byte of it
  // changes.
  Block block = arena_.Take(BlockWriter::BlockBytes(block_size_));
  if (!block) FailRun(FailureCode::OutOfMemory, where);
  const bool regular = node.kind == NodeKind::Regular;
  if (regular) rules_.Lock(file.fd(), LockMode::Exclusive, true, where);
  // Every other name of the file keeps seeing the output only if the file
  // itself is written, and a folder that lets no name be replaced keeps
  // the old one's.
  OpenResult made;
  if (regular && folder != nullptr && node.links <= 1 &&
      !folder->names_fixed()) {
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
  if (sync && regular) writer->SyncAtClose();
  // The writer closes its descriptors from here on.
  if (fresh.fd() >= 0) {
    writer->ReplaceAtClose(
        folder->Replacement(NameIn(output.path), file.fd(), node.identity));
    fresh.Release();
  }
  const int old_fd = file.Release();
  if (made.fd < 0 && regular && node.size > 0) {
    const FileCause cut = files_.Truncate(old_fd, 0);
    if (cut != FileCause::None) FailFileCall(FileCall::OpenWrite, cut, where);
  }
  return {std::move(writer), node.identity};
}

}  // namespace colweave
