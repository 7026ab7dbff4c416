#include "driver/info_options.h"

#include <string>
#include <string_view>

#include "control/control_columns.h"

namespace colweave {

namespace {

constexpr std::string_view kHelpHead =
    "Usage: colweave CONTROLFILE [OUTFILE]\n"
    "Weave column slices of up to 10 text files into one text file, as the\n"
    "fixed columns of CONTROLFILE say; OUTFILE is asked for when not given.\n"
    "\n"
    "CONTROLFILE has one line per input; a line that begins with * is a\n"
    "comment.\n";

constexpr std::string_view kHelpTail =
    "\n"
    "Lines read end at CR LF, at a CR or at an LF; the output file has CR LF\n"
    "line ends.\n"
    "\n"
    "Options, each as the only argument:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    the output file is written\n"
    "  1    the usage, a check message or a failure report stopped the run\n"
    "  130  Ctrl-C broke the run off\n"
    "\n"
    "Manual: man colweave\n"
    "The whole format and every message: ";

constexpr std::string_view kVersion =
    "colweave " COLWEAVE_VERSION
    "\n"
    "Copyright (C) 2026 The COLWEAVE developers.\n"
    "License MIT <https://opensource.org/licenses/MIT>: free to use, change "
    "and share.\n";

// "  columns 21-30  start line: ..." for one row of the column table.
std::string ColumnLine(const ControlColumns& columns) {
  std::string first = std::to_string(columns.first);
  std::string last = std::to_string(columns.first + columns.width - 1);
  std::string line = "  columns ";
  line.append(2 - first.size(), ' ');
  line += first + "-" + last + "  ";
  line += columns.meaning;
  line += '\n';
  return line;
}

constexpr InstallLayout kInstallLayout = {COLWEAVE_BIN_DIR, COLWEAVE_DOC_SUBDIR,
                                          COLWEAVE_DOC_DIR};

constexpr std::string_view kWriteError = "colweave: write error: ";

// Writes an answer; when it cannot be written, says so on standard error,
// as other tools do, and the status is 1.
int Answer(Platform& platform, std::string_view text) {
  std::string why;
  if (platform.WriteAnswer(text, &why)) return 0;
  platform.WriteStandardError(std::string(kWriteError) + why + "\n");
  return 1;
}

}  // namespace

std::optional<int> RunInfoOption(Platform& platform, int argc,
                                 const char* const* argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "-h" || word == "--help") {
    std::string help(kHelpHead);
    for (const ControlColumns& columns : kControlColumns) {
      help += ColumnLine(columns);
    }
    help += kHelpTail;
    help += DocumentationFolder(platform.ProgramPath(), kInstallLayout);
    help += "/COLWEAVE.DOC\n";
    return Answer(platform, help);
  }
  if (word == "-V" || word == "--version") return Answer(platform, kVersion);
  return std::nullopt;
}

std::string DocumentationFolder(std::string_view program_path,
                                const InstallLayout& layout) {
  const std::string bin_suffix = "/" + std::string(layout.bin_dir);
  const bool relative = !layout.bin_dir.empty() && !layout.doc_dir.empty() &&
                        layout.bin_dir.front() != '/' &&
                        layout.doc_dir.front() != '/';
  const size_t slash = program_path.rfind('/');
  if (relative && slash != std::string_view::npos) {
    const std::string_view folder = program_path.substr(0, slash);
    if (folder.ends_with(bin_suffix)) {
      std::string prefix(folder.substr(0, folder.size() - bin_suffix.size()));
      return prefix + "/" + std::string(layout.doc_dir);
    }
  }
  return std::string(layout.configured_doc_dir);
}

}  // namespace colweave
