#ifndef COLWEAVE_CONSOLE_DIAGNOSTICS_H_
#define COLWEAVE_CONSOLE_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/run_end.h"
#include "platform/terminal.h"

namespace colweave {

// A text of at most N bytes held in place: longer ones are cut. Setting
// one takes no memory, so that a run out of it can still say where.
template <size_t N>
class FixedText {
 public:
  void Assign(std::string_view text) {
    size_ = 0;
    Append(text);
  }
  void Append(std::string_view text) {
    const size_t n = text.size() < N - size_ ? text.size() : N - size_;
    for (size_t i = 0; i < n; ++i) bytes_[size_ + i] = text[i];
    size_ += n;
  }
  void Clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[N] = {};
  size_t size_ = 0;
};

// The lines on standard error that say what went wrong and where, in the
// form of the GNU tools: "colweave: WHERE: WHAT". The console's lines on
// standard output stay as they are. WHERE names the control file and the
// line an entry came from ("job.ctl:3"), the file concerned, as written,
// and the number field; WHAT is the failure's text and, where the system
// or the run knows more, its cause in plain words ("Permission denied:
// locked by another program"), or what a check found.
//
// The phases say where they are as they go; a line is written only for a
// warning, and once for the first stop or failure end of a run. A break
// end, and an end by a signal, write none.
class Diagnostics {
 public:
  explicit Diagnostics(Terminal& terminal) : terminal_(terminal) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // The control file, by its name as written.
  void SetControlFile(std::string_view name) { control_file_.Assign(name); }
  // The control file's line in hand, counting comment lines; 0 for none.
  void SetControlLine(int64_t number) { control_line_ = number; }
  // The file in hand, by its name as written; "" for none.
  void SetFile(std::string_view name) { file_.Assign(name); }
  // The number field in hand, by its name, its columns and its text:
  // "start line (columns 21-30) '40000'".
  void SetField(std::string_view name, size_t first, size_t last,
                std::string_view text);
  void ClearField() { field_.Clear(); }
  // What a check found, for the stop end that follows.
  void SetFinding(std::string_view text) { finding_.Assign(text); }
  // A hint that a failure in hand may be a slip of the user's, said after
  // its words; "" for none.
  void SetHint(std::string_view text) { hint_.Assign(text); }
  // The file that channel `channel` was opened on, and the control line
  // that named it (0 for none, kLineInHand for the line in hand when it
  // fails, as for the control file itself): a failure on that channel
  // names them.
  static constexpr int64_t kLineInHand = -1;
  void NoteChannel(int channel, std::string_view name, int64_t control_line);

  // A warning now, at the place in hand: "colweave: WHERE: warning: WHAT".
  void Warn(std::string_view what);
  // The warnings given so far.
  int warnings() const { return warnings_; }
  // The line for `end`, for the first stop or failure end of the run.
  void ReportEnd(const RunEnd& end);

 private:
  using Line = FixedText<8192>;
  // The file in hand, or the one channel `channel` was opened on.
  std::string_view FileOf(int channel) const;
  // "colweave: WHERE: " for the place in hand, or for the channel of `end`.
  void BeginLine(Line* line, int channel) const;
  void WriteLine(Line* line);

  static constexpr int kNotedChannels = 12;
  struct NotedChannel {
    FixedText<1024> name;
    int64_t control_line = 0;
  };

  Terminal& terminal_;
  FixedText<1024> control_file_;
  int64_t control_line_ = 0;
  FixedText<1024> file_;
  FixedText<64> field_;
  FixedText<256> finding_;
  FixedText<256> hint_;
  NotedChannel channels_[kNotedChannels + 1];
  bool reported_ = false;
  int warnings_ = 0;
  Line line_;
};

// The words for what the system said of a failed file call, "" where the
// failure's text says it all.
std::string_view CauseWords(FileCause cause);

}  // namespace colweave

#endif  // COLWEAVE_CONSOLE_DIAGNOSTICS_H_
