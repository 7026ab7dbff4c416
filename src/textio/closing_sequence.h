#ifndef COLWEAVE_TEXTIO_CLOSING_SEQUENCE_H_
#define COLWEAVE_TEXTIO_CLOSING_SEQUENCE_H_

#include "textio/channels.h"
#include "textio/console.h"
#include "textio/platform.h"
#include "textio/run_end.h"

namespace colweave {

// The end of every run: its report, the closing of every channel (so that
// every accepted byte is written) and the exit pause when the run is
// interactive. The signal dispositions of the run stay until the process
// exits, just after.
class ClosingSequence {
 public:
  // Channels still open at the end are closed at `close_site`.
  ClosingSequence(Platform& platform, Console& console, ChannelTable& channels,
                  FailureLocation close_site)
      : platform_(platform),
        console_(console),
        channels_(channels),
        close_site_(close_site) {}
  ClosingSequence(const ClosingSequence&) = delete;
  ClosingSequence& operator=(const ClosingSequence&) = delete;

  // Ends the run as `end` says and returns the exit status. A failure
  // while closing, such as "Disk full" on the last block, is reported
  // like any other, becomes the run's end, and the closing goes on with
  // the other channels.
  [[nodiscard]] int Run(const RunEnd& end);

 private:
  void WriteReport(const RunEnd& end);

  Platform& platform_;
  Console& console_;
  ChannelTable& channels_;
  const FailureLocation close_site_;
  EndKind end_state_ = EndKind::Normal;
};

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_CLOSING_SEQUENCE_H_
