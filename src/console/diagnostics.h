#ifndef COLWEAVE_CONSOLE_DIAGNOSTICS_H_
#define COLWEAVE_CONSOLE_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/fixed_text.h"
#include "base/run_end.h"
#include "console/console.h"
#include "platform/terminal.h"

namespace colweave {

// Where a line on standard error points: the control file and its line
// ("job.ctl:3"), the file concerned, as written, and the number field.
// Any part may be empty (a line of 0).
struct Place {
  std::string_view control_file;
  int64_t control_line = 0;
  std::string_view file;
  std::string_view field;
};

// The lines on standard error that say what went wrong and where, in the
// form of the GNU tools: "colweave: WHERE: WHAT". The console's lines on
// standard output stay as they are. WHERE is the place the caller gives;
// WHAT is a warning's text, or an end's: the failure's text and, where
// the system or the run knows more, its cause in plain words ("Permission
// denied: locked by another program"), or what a check found.
//
// A line is written for each warning, and once for the first stop or
// failure end of a run. A break end, and an end by a signal, write none.
class Diagnostics {
 public:
  // What `console` has gathered is written before each line, so that
  // the two streams keep their order where they go to one place.
  explicit Diagnostics(Terminal& terminal, Console* console = nullptr)
      : terminal_(terminal), console_(console) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // "colweave: WHERE: warning: WHAT".
  void Warn(const Place& place, std::string_view what);
  // The warnings given so far.
  int warnings() const { return warnings_; }
  // The line for `end` at `place`, with `hint` in brackets after a
  // failure's words ("" for none), for the first stop or failure end of
  // the run.
  void ReportEnd(const RunEnd& end, const Place& place, std::string_view hint);

 private:
  using Line = FixedText<8192>;
  void BeginLine(const Place& place);
  void WriteLine();

  Terminal& terminal_;
  Console* const console_;
  bool reported_ = false;
  int warnings_ = 0;
  Line line_;
};

// The words for what the system said of a failed file call, "" where the
// failure's text says it all.
std::string_view CauseWords(FileCause cause);

}  // namespace colweave

#endif  // COLWEAVE_CONSOLE_DIAGNOSTICS_H_
