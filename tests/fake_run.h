#ifndef COLWEAVE_TESTS_FAKE_RUN_H_
#define COLWEAVE_TESTS_FAKE_RUN_H_

#include <cstddef>

#include "console/console.h"
#include "console/diagnostics.h"
#include "control/file_table.h"
#include "files/channel_table.h"
#include "test_support.h"

namespace colweave {

// The parts a run's phases take, on a fake file system and terminal, with
// channels of `block_size`: for a phase called as the run calls it.
struct FakeRun {
  explicit FakeRun(size_t block_size = kBlockSize)
      : channels{files, process, block_size} {}

  FakeProcess process;

  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  FakeFolder dir{files};
  Console console{terminal};
  ChannelTable channels;
  Diagnostics diagnostics{terminal};
  FileTable table;
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_FAKE_RUN_H_
