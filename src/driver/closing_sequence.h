#ifndef COLWEAVE_DRIVER_CLOSING_SEQUENCE_H_
#define COLWEAVE_DRIVER_CLOSING_SEQUENCE_H_

#include "base/run_end.h"
#include "base/texts.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "files/channel_table.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace colweave {

// The end of every run: its report, the closing of every channel (so that
// every accepted byte is written) and the exit pause when the run is
// interactive. The signal dispositions of the run stay until the process
// exits, just after.
class ClosingSequence {
 public:
  // Channels still open at the end are closed at `close_site`. The first
  // stop or failure report is said on standard error too, through
  // `diagnostics` when given.
  ClosingSequence(Process& process, Terminal& terminal, Console& console,
                  ChannelTable& channels, FailureLocation close_site,
                  Diagnostics* diagnostics = nullptr)
      : process_(process),
        terminal_(terminal),
        console_(console),
        channels_(channels),
        close_site_(close_site),
        diagnostics_(diagnostics) {}
  ClosingSequence(const ClosingSequence&) = delete;
  ClosingSequence& operator=(const ClosingSequence&) = delete;
  ~ClosingSequence() {
    process_.SetLackOfMemoryReport(texts::kNoRoomToStart, texts::kNoMemoryLine);
  }

  // Ends the run as `end` says and returns the exit status. A failure
  // while closing, such as "Disk full" on the last block, is reported
  // like any other, becomes the run's end, and the closing goes on with
  // the other channels. Every end but the normal one drops the new output
  // files, so that each file the run was to replace stays as it was.
  [[nodiscard]] int Run(const RunEnd& end);

  // A run that finds no memory even to throw its end ends at once with
  // the failure report "Out of memory" at `where`, its new files dropped.
  void ReportLackOfMemoryAt(FailureLocation where);

 private:
  void WriteReport(const RunEnd& end);

  Process& process_;
  Terminal& terminal_;
  Console& console_;
  ChannelTable& channels_;
  const FailureLocation close_site_;
  Diagnostics* const diagnostics_;
  // The report for a run out of memory, made while there is memory.
  char no_memory_report_[100] = {};
};

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_CLOSING_SEQUENCE_H_
