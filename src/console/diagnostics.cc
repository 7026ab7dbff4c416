#include "console/diagnostics.h"

namespace colweave {

namespace {

constexpr std::string_view kProgram = "colweave: ";
constexpr std::string_view kWarning = "warning: ";
constexpr std::string_view kStopped = "stopped";

struct DetailRow {
  EndDetail detail;
  std::string_view words;
};

constexpr DetailRow kDetailRows[] = {
    {EndDetail::InputLineTooLong, "a line of 32,767 characters or more"},
    {EndDetail::OutputLineTooLong,
     "an output line of more than 32,767 characters"},
    {EndDetail::FileInRun, "this run reads or writes that file"},
    {EndDetail::ConsoleFile, "standard output goes to that file"},
    {EndDetail::ChannelOpen, "its channel is open already"},
    {EndDetail::NoStandardInput, "the run has no standard input"},
    {EndDetail::NoStandardOutput, "the run has no standard output"},
    {EndDetail::NoReply, "standard input ended before a reply"},
    {EndDetail::ReadOnlyFile, "the file has no write permission"},
    {EndDetail::Directory, "it is a directory"},
    {EndDetail::ForeignLink,
     "another user's symbolic link in a folder that everyone may write"},
    {EndDetail::EmptyName, "the name is empty"},
    {EndDetail::BlankName, "the name is blanks only"},
};

struct CauseRow {
  FileCause cause;
  std::string_view words;
};

constexpr CauseRow kCauseRows[] = {
    {FileCause::Refused, "no permission"},
    {FileCause::Locked, "locked by another program"},
    {FileCause::NoHandle, "too many open files"},
    {FileCause::NoRoom, "no space left on the device"},
    {FileCause::ReadOnlyMedium, "read-only file system"},
    {FileCause::DeviceError, "input/output error"},
    {FileCause::BadName, "name too long"},
    {FileCause::NoDevice, "no such device"},
    {FileCause::NameTaken,
     "another program made a file of that name during the run"},
    {FileCause::PipeClosed, "the reader of the pipe has gone"},
};

std::string_view DetailWords(EndDetail detail) {
  for (const DetailRow& row : kDetailRows) {
    if (row.detail == detail) return row.words;
  }
  return {};
}

// The decimal digits of `value`, which is not negative.
template <size_t N>
void AppendDecimal(FixedText<N>* text, int64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (size_t i = n; i > 0; --i)
    text->Append(std::string_view(&digits[i - 1], 1));
}

}  // namespace

std::string_view CauseWords(FileCause cause) {
  for (const CauseRow& row : kCauseRows) {
    if (row.cause == cause) return row.words;
  }
  return {};
}

void Diagnostics::SetField(std::string_view label, std::string_view text) {
  field_.Clear();
  if (label.empty()) return;
  // The text without the blanks around it, which only place it.
  const size_t first = text.find_first_not_of(' ');
  text = first == std::string_view::npos
             ? std::string_view()
             : text.substr(first, text.find_last_not_of(' ') + 1 - first);
  field_.Append(label);
  field_.Append(" '");
  field_.Append(text);
  field_.Append("'");
}

void Diagnostics::NoteChannel(int channel, std::string_view name,
                              int64_t control_line) {
  if (channel < 1 || channel > kNotedChannels) return;
  channels_[channel].name.Assign(name);
  channels_[channel].control_line = control_line;
}

void Diagnostics::BeginLine(Line* line, int channel) const {
  line->Assign(kProgram);
  int64_t at_line = control_line_;
  std::string_view file = file_.view();
  std::string_view field = field_.view();
  if (channel >= 1 && channel <= kNotedChannels &&
      !channels_[channel].name.empty()) {
    if (channels_[channel].control_line != kLineInHand) {
      at_line = channels_[channel].control_line;
    }
    file = channels_[channel].name.view();
    field = {};
  }
  if (at_line > 0 && !control_file_.empty()) {
    line->Append(control_file_.view());
    line->Append(":");
    AppendDecimal(line, at_line);
    line->Append(": ");
    // The control file's own line names it already.
    if (file == control_file_.view()) file = {};
  }
  for (std::string_view part : {file, field}) {
    if (part.empty()) continue;
    line->Append(part);
    line->Append(": ");
  }
}

void Diagnostics::WriteLine(Line* line) {
  line->Append("\n");
  terminal_.WriteStandardError(line->view());
}

void Diagnostics::Warn(std::string_view what) {
  BeginLine(&line_, 0);
  line_.Append(kWarning);
  line_.Append(what);
  WriteLine(&line_);
}

void Diagnostics::ReportEnd(const RunEnd& end) {
  if (reported_ || end.kind == EndKind::Normal || end.kind == EndKind::Break) {
    return;
  }
  reported_ = true;
  BeginLine(&line_, end.channel);
  if (end.kind == EndKind::Stop) {
    line_.Append(finding_.empty() ? kStopped : finding_.view());
  } else {
    line_.Append(FailureTexts(end.code));
    std::string_view words = DetailWords(end.detail);
    // "Disk full" says all that a full disk's cause would.
    if (words.empty() && end.code != FailureCode::DiskFull) {
      words = CauseWords(end.cause);
    }
    if (!words.empty()) {
      line_.Append(": ");
      line_.Append(words);
    }
    if (!hint_.empty()) {
      line_.Append(" (");
      line_.Append(hint_.view());
      line_.Append(")");
    }
  }
  WriteLine(&line_);
}

}  // namespace colweave
