#include "files/file_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/file_failures.h"

namespace colweave {

namespace {

constexpr std::string_view kForbidden = "*?\"+,:;<=>[]|";

struct DeviceRow {
  std::string_view prefix;
  DeviceName device;
};

constexpr DeviceRow kDevices[] = {
    {"KYBD", DeviceName::Keyboard}, {"SCRN", DeviceName::Screen},
    {"CONS", DeviceName::Console},  {"COM1", DeviceName::Serial},
    {"COM2", DeviceName::Serial},   {"LPT1", DeviceName::Printer},
    {"LPT2", DeviceName::Printer},  {"LPT3", DeviceName::Printer},
    {"PIPE", DeviceName::Pipe},
};

std::string TreatFileName(std::string_view name, FailureLocation where) {
  size_t end = name.find_last_not_of(' ');
  name = end == std::string_view::npos ? std::string_view()
                                       : name.substr(0, end + 1);
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ':' && i == 1) continue;
    if (c < 32 ||
        kForbidden.find(static_cast<char>(c)) != std::string_view::npos) {
      FailRun(FailureCode::BadFileName, where);
    }
  }
  if (name.size() >= 2 && name[1] == ':') {
    FailRun(FailureCode::DeviceUnavailable, where);
  }
  std::string treated(name);
  std::replace(treated.begin(), treated.end(), '\\', '/');
  return treated;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = slash + 1;
  }
  return parts;
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// What is at `path`; a lookup the system refuses ends the run.
NodeInfo StatOrFail(FileSystem& files, const std::string& path,
                    FailureLocation where) {
  NodeInfo node = files.Stat(path, Follow::Links);
  if (node.kind == NodeKind::Missing && !LeadsNowhere(node.cause)) {
    FailFileCall(FileCall::Lookup, node.cause, where);
  }
  return node;
}

// The first name in byte order in `directory` that equals `part` without
// regard to letter case and leads somewhere, with what is there; an empty
// name when there is none. Only the best match so far is kept, however
// large the directory. False when the directory is gone.
bool MatchIgnoringCase(FileSystem& files, const std::string& directory,
                       std::string_view part, std::string* best, NodeInfo* node,
                       FailureLocation where) {
  const FileCause listed =
      files.ForEachName(directory, [&](std::string_view entry) {
        if (!EqualIgnoringCase(entry, part)) return;
        if (!best->empty() && entry >= *best) return;
        NodeInfo found = StatOrFail(files, Join(directory, entry), where);
        if (found.kind == NodeKind::Missing) return;
        best->assign(entry);
        *node = found;
      });
  return !LeadsNowhere(listed);
}

}  // namespace

// The letter-case walk, from the working directory itself ("."), or from
// the root for a name that begins with "/". It comes after the exact forms
// have led nowhere, so it does not ask for the written name as a whole
// again. The start is not looked at first: listing it shows whether it is
// there.
void LookUp(FileSystem& files, FileTarget* target, FailureLocation where) {
  const std::string& name = target->written;
  std::string current = name[0] == '/' ? "/" : ".";
  NodeInfo node;
  node.kind = NodeKind::Directory;
  const std::vector<std::string_view> parts = Components(name);
  bool as_written = true;  // every part so far taken as written
  auto leads_nowhere = [&] {
    // A directory on the way is missing, is a file, or is gone: there is
    // no path to open.
    target->directory_missing = true;
    target->node = NodeInfo{};
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    if (node.kind != NodeKind::Directory || node.removed) {
      leads_nowhere();
      return;
    }
    std::string candidate = Join(current, parts[i]);
    // The last part, where the written name ends with it (not with "/" or
    // "/."), makes the written name again.
    const bool whole_name_as_written =
        as_written && i + 1 == parts.size() &&
        parts[i].data() + parts[i].size() == name.data() + name.size();
    node = whole_name_as_written ? NodeInfo{}
                                 : StatOrFail(files, candidate, where);
    if (node.kind == NodeKind::Missing && parts[i] != "..") {
      std::string entry;
      NodeInfo matched;
      if (!MatchIgnoringCase(files, current, parts[i], &entry, &matched,
                             where)) {
        leads_nowhere();
        return;
      }
      if (!entry.empty()) {
        candidate = Join(current, entry);
        node = matched;
        as_written = false;
      }
    }
    current = candidate;
  }
  target->path = current;
  target->node = node;
  target->as_written = as_written;
}

DeviceName DeviceOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return DeviceName::None;
  for (const DeviceRow& row : kDevices) {
    if (EqualIgnoringCase(name.substr(0, 4), row.prefix)) return row.device;
  }
  return DeviceName::None;
}

FileTarget TreatName(const TypedName& name, FailureLocation where) {
  FileTarget target;
  if (name.written.empty()) {
    FailRun(FailureCode::BadFileNameOrNumber, where, EndDetail::EmptyName);
  }
  target.device =
      name.written == "-" ? DeviceName::Standard : DeviceOf(name.written);
  if (target.device != DeviceName::None) return target;
  target.written = TreatFileName(name.written, where);
  target.upper = TreatFileName(name.upper, where);
  target.lower = LowerAscii(target.written);
  return target;
}

ExactForms ExactFormsOf(const FileTarget& target, FailureLocation where) {
  // A name of blanks names no file.
  if (target.written.empty()) {
    FailRun(FailureCode::FileNotFound, where, EndDetail::BlankName);
  }
  ExactForms exact;
  for (const std::string* form :
       {&target.written, &target.upper, &target.lower}) {
    const bool again = std::any_of(
        exact.begin(), exact.end(),
        [&](const std::string* before) { return *before == *form; });
    if (!again) exact.form[exact.count++] = form;
  }
  return exact;
}

namespace {

// The most links a path may go through, as the system allows.
constexpr int kMaxLinks = 40;
// Where the links of the system's own are: their text is no path.
constexpr std::string_view kSystemLinks = "/proc/";
// A folder with the sticky bit that others may write: /tmp and the like.
constexpr uint32_t kStickyAndOthersWrite = 01002;

// `folder` and one more part; the working directory is "".
std::string Beneath(const std::string& folder, std::string_view part) {
  return folder.empty() ? std::string(part) : Join(folder, part);
}

// `folder` without its last part, for a folder that holds no link.
std::string Above(const std::string& folder) {
  if (folder == "/") return folder;
  const size_t slash = folder.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? folder
                                 : std::string_view(folder).substr(slash + 1);
  if (folder.empty() || last == "..") return Beneath(folder, "..");
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

OutputPath FollowLinks(FileSystem& files, const std::string& path,
                       FailureLocation where) {
  OutputPath out;
  // The parts still to walk, the next one last.
  std::vector<std::string> pending;
  auto walk_next = [&](std::string_view text) {
    const std::vector<std::string_view> parts = Components(text);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      pending.emplace_back(*it);
    }
  };
  walk_next(path);
  std::string at = path[0] == '/' ? "/" : "";
  NodeInfo node;
  node.kind = NodeKind::Directory;
  std::optional<NodeInfo> folder;  // what `at` is, once looked at
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      at = Above(at);
      folder.reset();
      continue;
    }
    std::string candidate = Beneath(at, part);
    NodeInfo info = files.Stat(candidate, Follow::NoLinks);
    if (info.kind == NodeKind::Missing) {
      if (!LeadsNowhere(info.cause)) {
        FailFileCall(FileCall::Lookup, info.cause, where);
      }
      if (!pending.empty()) {
        out.directory_missing = true;
        return out;
      }
      out.path = std::move(candidate);
      out.node = info;
      return out;
    }
    if (info.kind == NodeKind::Link) {
      if (candidate.starts_with(kSystemLinks)) {
        out.system_link = true;
        out.path = std::move(candidate);
        while (!pending.empty()) {
          out.path = Join(out.path, pending.back());
          pending.pop_back();
        }
        return out;
      }
      if (!folder) folder = files.Stat(at.empty() ? "." : at, Follow::Links);
      if ((folder->mode & kStickyAndOthersWrite) == kStickyAndOthersWrite &&
          info.owner != files.RunUser() && info.owner != folder->owner) {
        FailRun(FailureCode::PathFileAccessError, where,
                EndDetail::ForeignLink);
      }
      if (++links > kMaxLinks) FailRun(FailureCode::PathNotFound, where);
      std::string target;
      const FileCause read = files.ReadLink(candidate, &target);
      if (read != FileCause::None) FailFileCall(FileCall::Lookup, read, where);
      if (!target.empty() && target[0] == '/') {
        at = "/";
        folder.reset();
      }
      walk_next(target);
      continue;
    }
    if (!pending.empty() && info.kind != NodeKind::Directory) {
      out.directory_missing = true;
      return out;
    }
    at = std::move(candidate);
    node = info;
    folder = info;
  }
  // A name that ends with "/" names a directory.
  if (path.back() == '/' && node.kind != NodeKind::Directory) {
    out.directory_missing = true;
    return out;
  }
  out.path = at.empty() ? "." : at;
  out.node = node;
  return out;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool LeadsNowhere(FileCause cause) {
  return cause == FileCause::MissingFile || cause == FileCause::MissingPath;
}

}  // namespace colweave
