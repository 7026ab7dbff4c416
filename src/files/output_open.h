#ifndef COLWEAVE_FILES_OUTPUT_OPEN_H_
#define COLWEAVE_FILES_OUTPUT_OPEN_H_

#include <cstddef>
#include <memory>
#include <optional>

#include "base/run_end.h"
#include "files/block_arena.h"
#include "files/block_writer.h"
#include "files/file_names.h"
#include "files/open_rules.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace colweave {

// What the opening of an output gives a channel: the writer, and the file
// it writes or replaces, which no other channel may then open, or nothing
// for a new file that has no name yet.
struct OpenedOutput {
  std::unique_ptr<BlockWriter> writer;
  std::optional<FileIdentity> file;
};

// The ordered opening of an output file, a name that names no device.
// Each step is a call of its own, in the order Open makes them, and every
// check is made on the very file that will be written, or for a new
// output on its name when it takes it at the close (block_writer.h):
//   1. Find: the name's forms, as written, upper- and lower-cased, and
//      its letter case; its links, of which another user's in a sticky
//      folder that everyone may write is not followed (file_names.h).
//   2. The folder, looked up once; every call after this one is made in
//      it, so that a folder swapped for a link meanwhile leads nowhere.
//   3. A new output: a new file there, which takes the name at the close
//      where no file has it then.
//   4. An existing one: the file opened, never emptied here; then
//      RefuseUnwritable (it is no file this run reads, no directory and
//      not without every write bit); it is the file the name led to; the
//      exclusive lock of both kinds; and a new file beside it that carries
//      its mode, owner, group, ACL and attributes, or, where that would
//      change more than its bytes or cannot be done, the file itself,
//      emptied once every check is made.
// Every refusal ends the run at the caller's `where`.
class OutputOpener {
 public:
  OutputOpener(FileSystem& files, Process& process, OpenRules& rules,
               BlockArena& arena, size_t block_size)
      : files_(files),
        process_(process),
        rules_(rules),
        arena_(arena),
        block_size_(block_size) {}
  OutputOpener(const OutputOpener&) = delete;
  OutputOpener& operator=(const OutputOpener&) = delete;

  // Opens the output `target` for channel `channel`; with `sync`, a file
  // written gets its bytes and its folder flushed to the device at the
  // close.
  OpenedOutput Open(FileTarget& target, bool sync, int channel,
                    FailureLocation where);

 private:
  class Folder;
  // Step 1: the output's path, its links followed.
  OutputPath Find(FileTarget& target, FailureLocation where);
  // Step 3, in `folder`.
  OpenedOutput OpenNew(Folder& folder, const std::string& name, bool sync,
                       int channel, FailureLocation where);
  // Step 4, in `folder`, or by the path of a link of the system's own
  // (/dev/stdout) when there is none.
  OpenedOutput OpenExisting(const OutputPath& output, Folder* folder, bool sync,
                            int channel, FailureLocation where);

  FileSystem& files_;
  Process& process_;
  OpenRules& rules_;
  BlockArena& arena_;
  const size_t block_size_;
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_OUTPUT_OPEN_H_
