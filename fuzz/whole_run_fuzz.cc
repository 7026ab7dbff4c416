// A whole run in process: the input, split at each "\xff\xff", is a
// control file and two inputs (in1.txt, in2.txt) in a scratch folder.
// Control files that name anything outside that folder (a separator, a
// drive or a device) are left out: the run would read the machine's files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "capture_platform.h"
#include "driver/run_sequence.h"
#include "scratch_folder.h"

namespace {

void WriteFile(const char* name, std::string_view bytes) {
  if (FILE* file = std::fopen(name, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

void EnterScratchFolder() {
  static bool entered = false;
  if (entered) return;
  std::filesystem::current_path(colweave::fuzz::ScratchFolder::Path());
  entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace colweave;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    size_t cut = all.find("\xff\xff");
    parts[i] = all.substr(0, cut);
    all = cut == std::string_view::npos ? std::string_view()
                                        : all.substr(cut + 2);
  }
  parts[2] = all;
  if (parts[0].find_first_of("/\\:") != std::string_view::npos) return 0;

  EnterScratchFolder();
  WriteFile("job.ctl", parts[0]);
  WriteFile("in1.txt", parts[1]);
  WriteFile("in2.txt", parts[2]);
  std::remove("out.txt");
  CapturePlatform platform;
  int status = RunProgram(platform, CommandTailFrom({"job.ctl", "out.txt"}),
                          kMinBlockSize);
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
