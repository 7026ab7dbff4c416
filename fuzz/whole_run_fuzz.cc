// A whole run in process, on files held in memory: the input, split at
// each "\xff\xff", is a control file and two inputs (in1.txt, in2.txt).
// The input's length picks the text options (--utf8, --tabs, --lf).
// Whatever the control file names, nothing on the machine is read or
// written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run_program.h"
#include "fake_file_system.h"
#include "fake_terminal.h"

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

  FakeProcess process;

  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  files.WriteFile("job.ctl", std::string(parts[0]));
  files.WriteFile("in1.txt", std::string(parts[1]));
  files.WriteFile("in2.txt", std::string(parts[2]));
  RunOptions options;
  options.text.utf8 = (size & 1) != 0;
  options.text.tab_size =
      (size & 2) != 0 ? 1 + static_cast<int>(size % 100) : 0;
  options.lf = (size & 4) != 0;
  int status = RunProgram(process, files, terminal,
                          CommandTailFrom({"job.ctl", "out.txt"}),
                          kMinBlockSize, options);
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
