#include "driver/info_options.h"

#include <string>
#include <string_view>

#include "driver/banner.h"

namespace colweave {

namespace {

constexpr std::string_view kHelpBody =
    "\n"
    "Each output line holds, side by side, a column slice of the next line\n"
    "of every input, each followed by blanks. With only the control file\n"
    "named, the output file name is asked for.\n"
    "\n"
    "Control file: one line per input (at most 10), in fixed columns; a\n"
    "line that begins with * is a comment.\n"
    "  columns  1-20  file name\n"
    "  columns 21-30  start line: the first line of the file to use\n"
    "  columns 31-40  end line: the last line of the file to use\n"
    "  columns 41-50  start column of the slice\n"
    "  columns 51-60  end column of the slice\n"
    "  columns 61-70  blanks written after the slice\n"
    "  columns 71-80  pad flag: Y keeps the place blank after the end\n"
    "                 line, anything else drops it\n"
    "\n"
    "Exit status: 0 done, 1 stopped or failed, 130 broken off with Ctrl-C.\n"
    "\n"
    "Documentation: " COLWEAVE_DOC_DIR
    "/COLWEAVE.DOC\n"
    "               man colweave\n";

void Write(Platform& platform, std::string_view text) {
  platform.WriteStandardOutput(text.data(), text.size());
}

}  // namespace

std::optional<int> RunInfoOption(Platform& platform, int argc,
                                 const char* const* argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "--help") {
    std::string help(kBanner);
    help += '\n';
    for (std::string_view line : kUsageLines) {
      help += line;
      help += '\n';
    }
    help += kHelpBody;
    Write(platform, help);
    return 0;
  }
  if (word == "--version") {
    Write(platform, "colweave " COLWEAVE_VERSION "\n");
    return 0;
  }
  return std::nullopt;
}

}  // namespace colweave
