#include "textio/file_names.h"

#include <algorithm>
#include <vector>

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

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

DeviceName DeviceOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return DeviceName::None;
  for (const DeviceRow& row : kDevices) {
    if (EqualIgnoringCase(name.substr(0, 4), row.prefix)) return row.device;
  }
  return DeviceName::None;
}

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

ResolvedName ResolveName(Platform& platform, std::string_view treated) {
  ResolvedName result;
  std::string absolute = !treated.empty() && treated[0] == '/'
                             ? std::string(treated)
                             : Join(platform.CurrentDirectory(), treated);

  NodeInfo exact = platform.Stat(absolute);
  if (exact.kind != NodeKind::Missing) {
    result.path = absolute;
    result.kind = exact.kind;
    result.identity = exact.identity;
    return result;
  }

  // Walk the name one component at a time; a component that is missing
  // exactly may exist in another letter case.
  std::vector<std::string_view> parts = Components(absolute);
  std::string current = "/";
  NodeInfo info = platform.Stat(current);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (info.kind != NodeKind::Directory) {
      // A directory part is missing, or is not a directory: keep the rest
      // of the name as given.
      result.directory_missing = true;
      for (size_t j = i; j < parts.size(); ++j)
        current = Join(current, parts[j]);
      result.path = current;
      return result;
    }
    std::string candidate = Join(current, parts[i]);
    info = platform.Stat(candidate);
    if (info.kind == NodeKind::Missing && parts[i] != "..") {
      std::vector<std::string> names;
      if (platform.ListDirectory(current, &names)) {
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
          if (!EqualIgnoringCase(name, parts[i])) continue;
          NodeInfo other = platform.Stat(Join(current, name));
          if (other.kind == NodeKind::Missing) continue;
          candidate = Join(current, name);
          info = other;
          break;
        }
      }
    }
    current = candidate;
  }
  result.path = current;
  result.kind = info.kind;
  result.identity = info.identity;
  return result;
}

}  // namespace colweave
