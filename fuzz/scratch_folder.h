// A private folder for a fuzz target's files, made once under $TMPDIR (or
// /tmp) and removed with everything in it when the process exits.
#ifndef COLWEAVE_FUZZ_SCRATCH_FOLDER_H_
#define COLWEAVE_FUZZ_SCRATCH_FOLDER_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace colweave::fuzz {

class ScratchFolder {
 public:
  // The one folder of this process, made on the first call.
  static const std::string& Path() {
    static ScratchFolder folder;
    return folder.path_;
  }

 private:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/colweave-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Step out first: a target may work inside the folder.
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  std::string path_;
};

}  // namespace colweave::fuzz

#endif  // COLWEAVE_FUZZ_SCRATCH_FOLDER_H_
