#include "textio/file_names.h"

#include <algorithm>
#include <vector>

#include "textio/ascii.h"
#include "textio/file_failures.h"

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

bool LeadsNowhere(FileCause cause) {
  return cause == FileCause::MissingFile || cause == FileCause::MissingPath;
}

// What is at `path`; a lookup the system refuses ends the run.
NodeInfo StatOrFail(Platform& platform, const std::string& path,
                    FailureLocation where) {
  NodeInfo node = platform.Stat(path);
  if (node.kind == NodeKind::Missing && !LeadsNowhere(node.cause)) {
    FailFileCall(FileCall::Lookup, node.cause, where);
  }
  return node;
}

// The letter-case walk, from the working directory itself ("."), or from
// the root for a name that begins with "/". It comes after the exact
// lookup has found nothing under the typed name, so it does not ask for
// the typed name as a whole again.
void Walk(Platform& platform, FileTarget* target, FailureLocation where) {
  const std::string& name = target->typed;
  std::string current = name[0] == '/' ? "/" : ".";
  NodeInfo node = StatOrFail(platform, current, where);
  const std::vector<std::string_view> parts = Components(name);
  bool as_typed = true;  // every part so far taken as typed
  for (size_t i = 0; i < parts.size(); ++i) {
    if (node.kind != NodeKind::Directory || node.removed) {
      // A directory on the way is missing, is a file, or is gone: the
      // rest of the name stays as typed.
      target->directory_missing = true;
      for (size_t j = i; j < parts.size(); ++j)
        current = Join(current, parts[j]);
      target->path = current;
      target->node = NodeInfo{};
      return;
    }
    std::string candidate = Join(current, parts[i]);
    // The last part, where the typed name ends with it (not with "/" or
    // "/."), makes the typed name again.
    const bool whole_name_as_typed =
        as_typed && i + 1 == parts.size() &&
        parts[i].data() + parts[i].size() == name.data() + name.size();
    node = whole_name_as_typed ? NodeInfo{}
                               : StatOrFail(platform, candidate, where);
    std::vector<std::string> names;
    if (node.kind == NodeKind::Missing && parts[i] != ".." &&
        platform.ListDirectory(current, &names) == FileCause::None) {
      std::sort(names.begin(), names.end());
      for (const std::string& entry : names) {
        if (!EqualIgnoringCase(entry, parts[i])) continue;
        NodeInfo other = StatOrFail(platform, Join(current, entry), where);
        if (other.kind == NodeKind::Missing) continue;
        candidate = Join(current, entry);
        node = other;
        as_typed = false;
        break;
      }
    }
    current = candidate;
  }
  target->path = current;
  target->node = node;
}

}  // namespace

DeviceName DeviceOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return DeviceName::None;
  for (const DeviceRow& row : kDevices) {
    if (EqualIgnoringCase(name.substr(0, 4), row.prefix)) return row.device;
  }
  return DeviceName::None;
}

FileTarget TreatName(const TypedName& name, FailureLocation where) {
  FileTarget target;
  if (name.upper.empty()) FailRun(FailureCode::BadFileNameOrNumber, where);
  target.device = DeviceOf(name.upper);
  if (target.device != DeviceName::None) return target;
  target.upper = TreatFileName(name.upper, where);
  // The typed form counts only when it is the same name in other letters.
  target.typed = target.upper;
  if (DeviceOf(name.typed) == DeviceName::None) {
    std::string typed = TreatFileName(name.typed, where);
    if (EqualIgnoringCase(typed, target.upper)) target.typed = typed;
  }
  return target;
}

void LookUp(Platform& platform, FileTarget* target, FailureLocation where) {
  // A name of blanks names no file.
  if (target->upper.empty()) FailRun(FailureCode::FileNotFound, where);
  for (const std::string* exact : {&target->typed, &target->upper}) {
    if (exact != &target->typed && *exact == target->typed) break;
    NodeInfo node = StatOrFail(platform, *exact, where);
    if (node.kind != NodeKind::Missing) {
      target->path = *exact;
      target->node = node;
      return;
    }
  }
  Walk(platform, target, where);
}

}  // namespace colweave
