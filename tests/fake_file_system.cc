/*
 * Keeps a file system in memory as an ordered map from absolute path to shared node. Resolve turns
 * a path into such a key and node, and an open adds an entry to open_ with the node, its key and
 * an offset for Read and Write. Names and descriptors share the node, so a file outlives its
 * erased name while it is open. A new file goes through MakeNewFile, FinishNewFile and TakeName in
 * that order. Fault fields, hooks and the log let a test force failures and check the calls made.
 */
#include "fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace colweave {

namespace {

constexpr char kWorkingDirectory[] = "/work";
constexpr int kLinkDepth = 8;

std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

std::string KeyOf(const std::vector<std::string>& parts) {
  std::string key;
  for (const std::string& part : parts) key += "/" + part;
  return key.empty() ? "/" : key;
}

}  // namespace

FakeFileSystem::FakeFileSystem(FakeProcess& process) : process_(process) {
  Put("/", Kind::Directory);
  Put(kWorkingDirectory, Kind::Directory);
  Put("/dev", Kind::Directory);
  Put("/dev/null", Kind::Null);
  Put("/dev/full", Kind::Full);
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::NewNode(Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = next_inode_++;
  node->owner = RunUser();
  return node;
}

// The path is taken as written, without following links or folding "..", and missing parents are
// made as directories. A node of the same kind already there is kept with its bytes and inode; one
// of another kind is replaced by a fresh node.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::Put(
    const std::string& path, Kind kind) {
  const std::string absolute =
      path[0] == '/' ? path : std::string(kWorkingDirectory) + "/" + path;
  std::vector<std::string> parts = Parts(absolute);
  std::vector<std::string> on_the_way;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    on_the_way.push_back(parts[i]);
    auto& directory = nodes_[KeyOf(on_the_way)];
    if (!directory) directory = NewNode(Kind::Directory);
  }
  auto& node = nodes_[KeyOf(parts)];
  if (!node || node->kind != kind) node = NewNode(kind);
  return node;
}

// Walks the parts one at a time, with the real location in `at` and the parts still to come in
// `pending`. On failure the node is null and the cause says why. `follow` matters for the last
// part alone, as links on the way are followed regardless.
FakeFileSystem::Found FakeFileSystem::Resolve(const std::string& path,
                                              bool follow) const {
  Found found;
  if (path.empty()) {
    found.cause = FileCause::MissingFile;
    return found;
  }
  if (path[0] != '/' && working_directory_removed_) {
    found.cause = FileCause::MissingFile;
    return found;
  }
  std::vector<std::string> pending = Parts(
      path[0] == '/' ? path : std::string(kWorkingDirectory) + "/" + path);
  // Reversed so that the next part is at the back, where a link's target can be pushed in front of
  // the rest.
  std::reverse(pending.begin(), pending.end());
  // A trailing slash demands a directory: "a/" follows a link `a` even without `follow`, and fails
  // on a regular file.
  const bool wants_directory = path.back() == '/';
  std::vector<std::string> at;
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (!at.empty()) at.pop_back();
      continue;
    }
    at.push_back(part);
    auto it = nodes_.find(KeyOf(at));
    const bool last = pending.empty();
    if (it == nodes_.end()) {
      // The key of a missing last part is where an open may create it.
      found.cause = FileCause::MissingFile;
      if (last) found.key = KeyOf(at);
      return found;
    }
    const Node& node = *it->second;
    if (node.kind == Kind::Link && (!last || follow || wants_directory)) {
      if (++links > kLinkDepth) {
        found.cause = FileCause::MissingPath;
        return found;
      }
      // The link's own name gives way to its target: with /work/l holding "d/e", the path "l/x"
      // goes on as d, e, x from /work. An absolute target starts again from the root.
      at.pop_back();
      std::vector<std::string> target = Parts(node.bytes);
      if (!node.bytes.empty() && node.bytes[0] == '/') at.clear();
      for (auto part_it = target.rbegin(); part_it != target.rend();
           ++part_it) {
        pending.push_back(*part_it);
      }
      continue;
    }
    if (node.kind != Kind::Directory && (!last || wants_directory)) {
      found.cause = FileCause::MissingPath;
      return found;
    }
  }
  found.key = KeyOf(at);
  found.node = nodes_.at(found.key);
  return found;
}

// Writing into the existing node lets its other hard links and open descriptors see the new bytes.
// When the path leads to no regular file, Put makes one at the path as written, so a dangling link
// is replaced and its target is not created.
void FakeFileSystem::WriteFile(const std::string& path,
                               const std::string& bytes) {
  Found found = Resolve(path);
  if (found.node && found.node->kind == Kind::Regular) {
    found.node->bytes = bytes;
    return;
  }
  Put(path, Kind::Regular)->bytes = bytes;
}

std::string FakeFileSystem::ReadFile(const std::string& path) const {
  Found found = Resolve(path);
  return found.node ? found.node->bytes : std::string();
}

bool FakeFileSystem::Exists(const std::string& path) const {
  return Resolve(path).node != nullptr;
}

void FakeFileSystem::MakeDirectory(const std::string& path) {
  Put(path, Kind::Directory);
}

// Only the name goes: a node held by another hard link or an open descriptor lives on. Names below
// a removed directory stay in the map, but Resolve no longer reaches them.
void FakeFileSystem::Remove(const std::string& path) {
  Found found = Resolve(path, false);
  if (found.node) nodes_.erase(found.key);
}

void FakeFileSystem::HardLink(const std::string& existing,
                              const std::string& name) {
  std::shared_ptr<Node> node = Resolve(existing).node;
  // Put makes the parents and a placeholder entry, which is then pointed at the shared node, so
  // both names lead to one inode.
  Put(name, Kind::Regular);
  Found made = Resolve(name, false);
  nodes_[made.key] = node;
}

void FakeFileSystem::SymbolicLink(const std::string& target,
                                  const std::string& name) {
  Put(name, Kind::Link)->bytes = target;
}

void FakeFileSystem::MakeFifo(const std::string& path,
                              const std::string& bytes) {
  Put(path, Kind::Fifo)->bytes = bytes;
}

void FakeFileSystem::SetReadOnly(const std::string& path, bool read_only) {
  if (std::shared_ptr<Node> node = Resolve(path).node) {
    node->read_only = read_only;
  }
}

void FakeFileSystem::MakeSharedFolder(const std::string& path) {
  Put(path, Kind::Directory)->shared = true;
}

void FakeFileSystem::FixNames(const std::string& path, bool fixed) {
  Put(path, Kind::Directory)->names_fixed = fixed;
}

void FakeFileSystem::SetOwner(const std::string& path, uint32_t owner) {
  if (std::shared_ptr<Node> node = Resolve(path, false).node) {
    node->owner = owner;
  }
}

std::vector<std::string> FakeFileSystem::NamesIn(
    const std::string& path) const {
  std::vector<std::string> names;
  Found found = Resolve(path);
  if (found.node == nullptr) return names;
  // The map is ordered, so the keys under the folder lie side by side from the prefix on. For
  // /work the key "/work/a" gives "a", while "/work/d/x" is skipped because its rest still holds a
  // slash.
  const std::string prefix = found.key == "/" ? "/" : found.key + "/";
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    const std::string name = it->first.substr(prefix.size());
    if (!name.empty() && name.find('/') == std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

NodeInfo FakeFileSystem::InfoOf(const Node& node) const {
  NodeInfo info;
  info.identity = {1, node.inode};
  info.read_only = node.read_only;
  info.owner = node.owner;
  info.mode = node.shared ? 01777 : node.read_only ? 0444 : 0644;
  info.names_fixed = node.names_fixed;
  info.links = 0;
  // Hard links are the map entries sharing this node, so a file still open after its last name
  // went reports 0.
  for (const auto& [key, named] : nodes_) {
    if (named.get() == &node) ++info.links;
  }
  switch (node.kind) {
    case Kind::Directory:
      info.kind = NodeKind::Directory;
      break;
    case Kind::Regular:
      info.kind = NodeKind::Regular;
      info.size = node.bytes.size();
      break;
    case Kind::Null:
    case Kind::Full:
      info.kind = NodeKind::CharDevice;
      break;
    case Kind::Link:
      info.kind = NodeKind::Link;
      break;
    case Kind::Fifo:
      info.kind = NodeKind::Pipe;
      break;
  }
  return info;
}

// Opens what exists and creates nothing. The hook runs before the faults are looked up and the
// path is resolved, so it can still change both; open_faults matches the path exactly as the
// caller spelled it.
OpenResult FakeFileSystem::Open(const std::string& path, OpenMode mode) {
  ++log.opens[path];
  if (before_open) before_open(path);
  auto fault = open_faults.find(path);
  if (fault != open_faults.end()) return {-1, fault->second};
  Found found = Resolve(path, mode != OpenMode::UpdateNoFollow);
  if (found.node == nullptr) return {-1, found.cause};
  if (found.node->kind == Kind::Link) return {-1, FileCause::MissingPath};
  if (mode != OpenMode::Read) {
    if (found.node->kind == Kind::Directory) return {-1, FileCause::Refused};
    if (found.node->read_only && !as_root) return {-1, FileCause::Refused};
  }
  if (found.node->kind == Kind::Fifo && mode != OpenMode::Read &&
      process_.WaitUntilReady(-1, true, 50) == Process::Wait::Interrupted) {
    return {-1, FileCause::Interrupted};
  }
  const int fd = next_fd++;
  open_[fd] = {found.node, found.key, 0, {}};
  OpenResult opened{fd, FileCause::None};
  opened.node = StatDescriptor(fd);
  return opened;
}

FileCause FakeFileSystem::ReadLink(const std::string& path,
                                   std::string* target) {
  Found found = Resolve(path, false);
  if (found.node == nullptr) return found.cause;
  if (found.node->kind != Kind::Link) return FileCause::Other;
  *target = found.node->bytes;
  return FileCause::None;
}

OpenResult FakeFileSystem::OpenFolder(const std::string& path) {
  ++log.opens[path];
  if (before_open) before_open(path);
  auto fault = open_faults.find(path);
  if (fault != open_faults.end()) return {-1, fault->second};
  Found found = Resolve(path);
  if (found.node == nullptr) return {-1, found.cause};
  if (found.node->kind != Kind::Directory) return {-1, FileCause::MissingPath};
  // No link on the way: the folder's key is the path's own.
  std::vector<std::string> lexical;
  for (const std::string& part :
       Parts(path[0] == '/' ? path
                            : std::string(kWorkingDirectory) + "/" + path)) {
    if (part == "..") {
      if (!lexical.empty()) lexical.pop_back();
    } else if (part != ".") {
      lexical.push_back(part);
    }
  }
  // A link that leads the walk elsewhere makes the resolved key differ from the parts folded by
  // text: with l pointing to d, "/work/l/s" resolves to "/work/d/s" and is refused.
  if (KeyOf(lexical) != found.key) return {-1, FileCause::MissingPath};
  const int fd = next_fd++;
  open_[fd] = {found.node, found.key, 0, {}};
  OpenResult opened{fd, FileCause::None};
  opened.node = InfoOf(*found.node);
  return opened;
}

void FakeFileSystem::CloseFolder(int folder) {
  if (open_.erase(folder) != 0) ++log.folders_closed;
}

// An empty `name` asks for the folder's own key. An empty result means the folder is not open or
// no longer at its place, so callers test for it before using the key.
std::string FakeFileSystem::KeyIn(int folder, const std::string& name) const {
  auto it = open_.find(folder);
  if (it == open_.end()) return {};
  // A folder moved or removed since it was found holds nothing here: the
  // names are kept by their paths.
  auto there = nodes_.find(it->second.key);
  if (there == nodes_.end() || there->second != it->second.node) return {};
  if (name.empty()) return it->second.key;
  return it->second.key == "/" ? "/" + name : it->second.key + "/" + name;
}

NodeInfo FakeFileSystem::StatIn(int folder, const std::string& name) {
  const std::string key = KeyIn(folder, name);
  NodeInfo missing;
  missing.cause = FileCause::MissingFile;
  if (key.empty()) return missing;
  auto it = nodes_.find(key);
  return it == nodes_.end() ? missing : InfoOf(*it->second);
}

// Goes through Open with the full key, so log.opens, the hook and open_faults see "/work/a" here,
// not the bare name "a".
OpenResult FakeFileSystem::OpenIn(int folder, const std::string& name) {
  const std::string key = KeyIn(folder, name);
  if (key.empty()) return {-1, FileCause::MissingPath};
  return Open(key, OpenMode::UpdateNoFollow);
}

void FakeFileSystem::RemoveLeftovers(int folder) {
  const std::string key = KeyIn(folder, "");
  ++log.leftover_scans;
  if (key.empty()) return;
  for (const std::string& name : NamesIn(key)) {
    if (name.starts_with(kEndedRunsName)) nodes_.erase(KeyIn(folder, name));
  }
}

// Makes an empty file without its final name. With unnamed_files it has no name at all; otherwise
// it sits under a hidden one until TakeName or Close removes that. `like` passes on the owner and
// read-only state of an old file, and may be null.
OpenResult FakeFileSystem::MakeNewFile(int folder, const OldFile* like) {
  if (new_file_fault != FileCause::None) return {-1, new_file_fault};
  const std::string folder_key = KeyIn(folder, "");
  if (folder_key.empty()) return {-1, FileCause::MissingFile};
  const NodeInfo* old = like != nullptr ? &like->node : nullptr;
  if (old != nullptr && old->owner != RunUser() && !as_root) {
    return {-1, FileCause::Refused};
  }
  std::shared_ptr<Node> node = NewNode(Kind::Regular);
  if (old != nullptr) {
    node->owner = old->owner;
    node->read_only = old->read_only;
  }
  std::string key;
  if (!unnamed_files) {
    if (nodes_.at(folder_key)->names_fixed) return {-1, FileCause::Refused};
    const std::string prefix = folder_key == "/" ? "/" : folder_key + "/";
    // The empty key forces a first pass; after that the number rises until the name is free, so
    // with 0 taken the file gets ".colweave-new-1".
    for (int n = 0; key.empty() || nodes_.count(key) != 0; ++n) {
      key = prefix + ".colweave-new-" + std::to_string(n);
    }
    nodes_[key] = node;
  }
  const int fd = next_fd++;
  open_[fd] = {node, key, 0, folder_key};
  return {fd, FileCause::None, true};
}

// A fault closes the descriptor, so after a failure the caller has nothing left to close. Success
// sets the flag without which TakeName refuses.
FileCause FakeFileSystem::FinishNewFile(int fd) {
  log.steps.push_back("finish");
  if (finish_fault != FileCause::None) {
    (void)Close(fd);
    return finish_fault;
  }
  auto it = open_.find(fd);
  if (it == open_.end()) return FileCause::Other;
  it->second.finished = true;
  return FileCause::None;
}

// Gives the finished file its final name and ends the descriptor's life. Failure ends it too,
// through Close, which also drops the hidden name; the exception is an unknown or unfinished
// descriptor, which is left as it was. With `replace` the entry at the key is overwritten, and
// descriptors open on the former node keep it.
FileCause FakeFileSystem::TakeName(int fd, int folder, const std::string& name,
                                   bool replace) {
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.finished) return FileCause::Other;
  const std::string key = KeyIn(folder, name);
  FileCause failed = take_name_fault;
  if (failed == FileCause::None && key.empty()) failed = FileCause::MissingFile;
  if (failed == FileCause::None && it->second.directory != KeyIn(folder, "")) {
    failed = FileCause::Other;  // a name in another folder
  }
  if (failed == FileCause::None && !replace && nodes_.count(key) != 0) {
    failed = FileCause::NameTaken;
  }
  if (failed != FileCause::None) {
    (void)Close(fd);
    return failed;
  }
  OpenFile& file = it->second;
  // The hidden name is erased before the new entry is set, since the reverse order would lose the
  // file if both keys were the same.
  if (!file.key.empty()) nodes_.erase(file.key);
  nodes_[key] = file.node;
  log.names_taken.push_back(key);
  log.steps.push_back("name " + key);
  ++log.closes;
  open_.erase(it);
  return FileCause::None;
}

// The step is recorded even when a fault is then reported, in the same list as finishing and
// naming, so a test can check their order.
FileCause FakeFileSystem::SyncData(int) {
  log.steps.push_back("sync data");
  return sync_data_fault;
}

FileCause FakeFileSystem::SyncFolder(int) {
  log.steps.push_back("sync folder");
  return sync_folder_fault;
}

NodeInfo FakeFileSystem::Stat(const std::string& path, Follow follow) {
  auto fault = stat_faults.find(path);
  if (fault != stat_faults.end()) {
    NodeInfo missing;
    missing.cause = fault->second;
    return missing;
  }
  Found found = Resolve(path, follow == Follow::Links);
  if (found.node == nullptr) {
    NodeInfo missing;
    missing.cause = found.cause;
    return missing;
  }
  return InfoOf(*found.node);
}

NodeInfo FakeFileSystem::StatDescriptor(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end() && fd >= 0 && fd <= 2) {
    return process_.LookAtStandardHandle(fd).node;
  }
  if (it == open_.end()) {
    NodeInfo missing;
    missing.cause = FileCause::Other;
    return missing;
  }
  NodeInfo info = InfoOf(*it->second.node);
  if (files_unsized) info.size = 0;
  return info;
}

FileCause FakeFileSystem::Lock(int, LockMode) { return lock_answer; }

// Growing fills with zero bytes. Offsets of open descriptors stay, so one may then lie past the
// end, which Read and Write allow for. Kinds other than regular report success unchanged.
FileCause FakeFileSystem::Truncate(int fd, uint64_t length) {
  if (truncate_fault != FileCause::None) return truncate_fault;
  auto it = open_.find(fd);
  if (it == open_.end()) return FileCause::Other;
  if (it->second.node->kind == Kind::Regular) {
    it->second.node->bytes.resize(length);
  }
  return FileCause::None;
}

IoResult FakeFileSystem::Read(int fd, char* buffer, size_t size) {
  if (process_.interrupted) return {0, FileCause::Interrupted};
  auto it = open_.find(fd);
  if (it == open_.end() && fd == 0) {
    // KYBD: reads the same stream as the replies, and waits for it.
    ++log.standard_input_reads;
    if (process_.WaitUntilReady(0, false) == Process::Wait::Interrupted) {
      return {0, FileCause::Interrupted};
    }
    const std::string& in = process_.in;
    size_t& taken = process_.in_taken;
    if (taken == in.size() && process_.interrupt_after_input) {
      return {0, FileCause::Interrupted};
    }
    size_t n = std::min(size, in.size() - taken);
    // Ends the read after the next newline, as a terminal in line mode does: with "ab\ncd" and
    // room for 10, the first read takes 3 bytes and the second 2.
    if (process_.in_by_lines) {
      const size_t end = in.find('\n', taken);
      if (end != std::string::npos) n = std::min(n, end + 1 - taken);
    }
    std::memcpy(buffer, in.data() + taken, n);
    taken += n;
    log.standard_input_bytes += n;
    return {n, FileCause::None};
  }
  if (it == open_.end()) return {0, FileCause::Other};
  OpenFile& file = it->second;
  ++log.reads[file.key];
  if (before_read) before_read(file.key);
  if (file.node->kind == Kind::Fifo &&
      process_.WaitUntilReady(fd, false) == Process::Wait::Interrupted) {
    return {0, FileCause::Interrupted};
  }
  if (file.node->kind != Kind::Regular && file.node->kind != Kind::Fifo) {
    return {0, FileCause::None};
  }
  const std::string& bytes = file.node->bytes;
  if (read_piece != 0) size = std::min(size, read_piece);
  // The offset can lie past the end after a Truncate; the test keeps the unsigned subtraction from
  // wrapping round to a huge count.
  const size_t n = file.offset < bytes.size()
                       ? std::min(size, bytes.size() - file.offset)
                       : 0;
  std::memcpy(buffer, bytes.data() + file.offset, n);
  file.offset += n;
  return {n, FileCause::None};
}

// A negative budget means no limit. Otherwise it is shared by writes on all descriptors and runs
// down to 0: from 10, two writes of 6 get 6 and then 4, and the short one reports write_cause.
size_t FakeFileSystem::Allowed(size_t size) {
  if (write_budget < 0) return size;
  const size_t allowed = std::min(size, static_cast<size_t>(write_budget));
  write_budget -= static_cast<int64_t>(allowed);
  return allowed;
}

IoResult FakeFileSystem::Write(int fd, const char* data, size_t size) {
  if (process_.interrupted) return {0, FileCause::Interrupted};
  // The budget is charged before the descriptor is looked up, so writes that then fail or are
  // discarded use it up too.
  const size_t allowed = Allowed(size);
  IoResult result{allowed, allowed < size ? write_cause : FileCause::None};
  auto it = open_.find(fd);
  if (it == open_.end() && fd == 1) {
    // A channel on standard output: SCRN:, or "-".
    if (standard_output != nullptr) standard_output->append(data, allowed);
    return result;
  }
  if (it == open_.end()) return {0, FileCause::Other};
  OpenFile& file = it->second;
  if (file.node->kind == Kind::Full) return {0, FileCause::NoRoom};
  if (file.node->kind == Kind::Fifo) {
    file.node->bytes.append(data, allowed);
    return result;
  }
  if (file.node->kind != Kind::Regular) return result;
  std::string& bytes = file.node->bytes;
  if (bytes.size() < file.offset + allowed) bytes.resize(file.offset + allowed);
  std::memcpy(bytes.data() + file.offset, data, allowed);
  file.offset += allowed;
  return result;
}

FileCause FakeFileSystem::Close(int fd) {
  ++log.closes;
  auto it = open_.find(fd);
  if (it == open_.end()) return FileCause::Other;
  // A new file that took no name goes, and its hidden name with it.
  if (!it->second.directory.empty() && !it->second.key.empty()) {
    nodes_.erase(it->second.key);
  }
  open_.erase(it);
  return FileCause::None;
}

// Forgets the descriptor without counting a close or erasing a hidden name, unlike Close.
void FakeFileSystem::LeaveToExit(int fd) {
  ++log.left_to_exit;
  open_.erase(fd);
}

FileCause FakeFileSystem::ForEachName(
    const std::string& path,
    const std::function<void(std::string_view name)>& each) {
  Found found = Resolve(path);
  if (found.node == nullptr) return found.cause;
  if (found.node->kind != Kind::Directory) return FileCause::MissingPath;
  // Collected before the first callback, so `each` may add or remove files without upsetting the
  // loop.
  std::vector<std::string> names = NamesIn(path);
  // Not in byte order, as a real directory keeps them: the caller must
  // not rest on the order.
  std::reverse(names.begin(), names.end());
  for (const std::string& name : names) each(name);
  return FileCause::None;
}

}  // namespace colweave
