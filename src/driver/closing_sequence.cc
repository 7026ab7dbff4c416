#include "driver/closing_sequence.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/texts.h"
#include "control/control_reader.h"

namespace colweave {

namespace {

// The line on standard error for `end`, at the place the end and the
// channel table say: the file of the end's channel, or else of the one
// being opened, and the control line the end gives, or else that file's.
void ReportOnStandardError(const RunEnd& end, const ChannelTable& channels,
                           Diagnostics& diagnostics) {
  const int channel = end.channel != 0 ? end.channel : channels.opening();
  const ChannelPlace file = channels.PlaceOf(channel);
  Place place;
  place.control_file = channels.PlaceOf(kControlChannel).name;
  place.control_line = end.context.control_line != 0 ? end.context.control_line
                                                     : file.control_line;
  place.file = file.name;
  place.field = end.context.field.view();
  diagnostics.ReportEnd(end, place, file.hint);
}

}  // namespace

void ClosingSequence::WriteReport(const RunEnd& end) {
  switch (end.kind) {
    case EndKind::Normal:
    case EndKind::PipeClosed:
      return;
    case EndKind::Break:
      console_.Write(texts::kBreak);
      console_.Flush();
      return;
    case EndKind::Stop:
      console_.WriteLineEnd();
      [[fallthrough]];
    case EndKind::Failure:
      console_.WriteLineEnd();
      console_.Write(ReportLine(end).text());
      console_.WriteLineEnd();
      if (diagnostics_ != nullptr) {
        ReportOnStandardError(end, channels_, *diagnostics_);
      }
      return;
  }
}

void ClosingSequence::ReportLackOfMemoryAt(FailureLocation where) {
  // As WriteReport shows it after a complete line.
  const ReportLine line(
      RunEnd{EndKind::Failure, FailureCode::OutOfMemory, where});
  std::string_view text = line.text();
  size_t size = 0;
  for (std::string_view piece :
       {console_.LineEnd(), text, console_.LineEnd()}) {
    std::memcpy(no_memory_report_ + size, piece.data(), piece.size());
    size += piece.size();
  }
  process_.SetLackOfMemoryReport({no_memory_report_, size},
                                 texts::kNoMemoryLine);
  process_.NoteHeldConsoleText(&console_.held());
}

int ClosingSequence::Run(const RunEnd& end) {
  console_.EndBreaking();
  EndKind end_state = end.kind;
  if (end.kind != EndKind::Normal) channels_.AbandonNewOutputs();
  WriteReport(end);

  // Each failed close releases its channel, so this ends.
  while (std::optional<RunEnd> later =
             channels_.CloseAllChannels(close_site_)) {
    // A close that the user's Ctrl-C cut short, in a run that the Ctrl-C
    // already ends, has nothing more to say.
    if (later->kind == EndKind::Break && end_state == EndKind::Break) continue;
    end_state = later->kind;
    channels_.AbandonNewOutputs();
    WriteReport(*later);
  }

  if (end_state == EndKind::PipeClosed) {
    // As a filter that SIGPIPE kills: no pause, and the signal's own end.
    console_.Flush();
    process_.EndByBrokenPipe();
    return ExitStatus(end_state);
  }
  if (end_state != EndKind::Normal && console_.InputIsConsole() &&
      console_.OutputIsConsole()) {
    console_.WriteLineEnd();
    console_.Write(texts::kPausePrompt);
    console_.Flush();
    terminal_.WaitForOneKey();
    console_.WriteLineEnd();
  }
  console_.Flush();
  return ExitStatus(end_state);
}

}  // namespace colweave
