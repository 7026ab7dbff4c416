#ifndef COLWEAVE_DRIVER_INFO_OPTIONS_H_
#define COLWEAVE_DRIVER_INFO_OPTIONS_H_

#include <optional>

#include "textio/platform.h"

namespace colweave {

// A command line of the sole word -h, --help, -V or --version, the Linux
// conventions: writes the help or the version to standard output with
// plain LF line ends and returns the exit status 0. nullopt for every other
// command line, which keeps its usual meaning.
std::optional<int> RunInfoOption(Platform& platform, int argc,
                                 const char* const* argv);

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_INFO_OPTIONS_H_
