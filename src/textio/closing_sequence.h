#ifndef COLWEAVE_TEXTIO_CLOSING_SEQUENCE_H_
#define COLWEAVE_TEXTIO_CLOSING_SEQUENCE_H_

#include <functional>
#include <vector>

#include "textio/console.h"
#include "textio/platform.h"
#include "textio/run_end.h"

namespace colweave {

// Start-up and the end of every run: the end actions, the reports, the
// exit pause and what start-up changed.
class ClosingSequence {
 public:
  ClosingSequence(Platform& platform, Console& console)
      : platform_(platform), console_(console) {}
  ClosingSequence(const ClosingSequence&) = delete;
  ClosingSequence& operator=(const ClosingSequence&) = delete;

  // Opens /dev/null on missing standard handles, takes the console flags,
  // catches Ctrl-C and ignores broken pipes for the run, and shows a
  // non-blank NO87 before anything else.
  void StartUp();

  // Actions run at every end, in the order they were added. An action may
  // end the run itself (a failure while closing); it must then leave its
  // work so that running it again finishes the rest.
  void AddEndAction(std::function<void()> action);

  // Ends the run as `end` says: its report, the end actions, the exit
  // pause when the run is interactive, the interrupt dispositions given
  // back. Returns the exit status.
  [[nodiscard]] int Run(const RunEnd& end);

  EndKind EndState() const { return end_state_; }

 private:
  void WriteReport(const RunEnd& end);

  Platform& platform_;
  Console& console_;
  std::vector<std::function<void()>> end_actions_;
  EndKind end_state_ = EndKind::Normal;
};

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_CLOSING_SEQUENCE_H_
