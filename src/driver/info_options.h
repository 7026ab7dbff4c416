#ifndef COLWEAVE_DRIVER_INFO_OPTIONS_H_
#define COLWEAVE_DRIVER_INFO_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "driver/command_tail.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace colweave {

// A command line whose options ask for an answer, the Linux conventions:
// writes the help or the version to standard output with plain LF line
// ends and returns the exit status, 0, or 1 when it could not be written
// ("colweave: write error: ..." on standard error); for an unknown option,
// an extra operand or the output name that "-" as the control file needs,
// says so on standard error, with the way to the help, and returns 1.
// nullopt for a command line that asks for a run.
std::optional<int> RunInfoOption(Process& process, Terminal& terminal,
                                 const CommandLine& line);

// Where an installation keeps its files: the program's folder and the
// documentation folder, both relative to the install prefix, and the
// documentation folder the build was configured for.
struct InstallLayout {
  std::string_view bin_dir;
  std::string_view doc_dir;
  std::string_view configured_doc_dir;
};

// The folder of COLWEAVE.DOC for the program at `program_path`. A program
// in PREFIX/bin (the layout's bin_dir) has it in PREFIX/share/doc/colweave
// (its doc_dir), wherever PREFIX was installed or moved; a program
// anywhere else, a build folder say, names the configured folder.
std::string DocumentationFolder(std::string_view program_path,
                                const InstallLayout& layout);

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_INFO_OPTIONS_H_
