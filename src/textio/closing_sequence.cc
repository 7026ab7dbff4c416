#include "textio/closing_sequence.h"

#include <string>
#include <utility>

namespace colweave {

namespace {

constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kPausePrompt = "Hit any key to return to system";
// Each failure while closing releases the channel it met, so a handful of
// rounds always finishes; the cap only guards against an action that
// breaks that promise.
constexpr int kMaxClosingRounds = 300;

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

void ClosingSequence::StartUp() {
  platform_.OpenMissingStandardHandles();
  console_.TakeConsoleFlags();
  platform_.CatchInterrupts();
  std::string no87 = platform_.Environment("NO87");
  if (!IsBlank(no87)) {
    console_.Write(no87);
    console_.WriteLineEnd();
  }
}

void ClosingSequence::AddEndAction(std::function<void()> action) {
  end_actions_.push_back(std::move(action));
}

void ClosingSequence::WriteReport(const RunEnd& end) {
  switch (end.kind) {
    case EndKind::Normal:
      return;
    case EndKind::Break:
      console_.Write(kBreakText);
      console_.Flush();
      return;
    case EndKind::Stop:
      console_.WriteLineEnd();
      [[fallthrough]];
    case EndKind::Failure:
      console_.WriteLineEnd();
      console_.Write(ReportText(end));
      console_.WriteLineEnd();
      return;
  }
}

int ClosingSequence::Run(const RunEnd& end) {
  end_state_ = end.kind;
  WriteReport(end);

  for (int round = 0; round < kMaxClosingRounds; ++round) {
    try {
      for (const std::function<void()>& action : end_actions_) action();
      break;
    } catch (const RunEnd& later) {
      // A failure while closing, such as "Disk full" on the last block,
      // is reported like any other and the closing goes on.
      end_state_ = later.kind;
      WriteReport(later);
    }
  }

  if (end_state_ != EndKind::Normal && console_.InputIsConsole() &&
      console_.OutputIsConsole()) {
    console_.WriteLineEnd();
    console_.Write(kPausePrompt);
    console_.Flush();
    platform_.WaitForOneKey();
    console_.WriteLineEnd();
  }
  console_.Flush();
  platform_.ReleaseInterrupts();
  return ExitStatus(end_state_);
}

}  // namespace colweave
