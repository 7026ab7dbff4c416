#ifndef COLWEAVE_DRIVER_BANNER_H_
#define COLWEAVE_DRIVER_BANNER_H_

#include <string_view>

namespace colweave {

// The first console line of every run, and the usage lines.
inline constexpr std::string_view kBanner =
    "COLWEAVE  Weaves column slices of up to 10 text files into one file";
inline constexpr std::string_view kUsageLines[] = {
    "Usage: COLWEAVE controlfile  outfile",
    "See COLWEAVE.DOC for documentation",
};

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_BANNER_H_
