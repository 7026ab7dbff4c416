#include "console/diagnostics.h"

#include "base/texts.h"

namespace colweave {

namespace {

struct DetailRow {
  EndDetail detail;
  std::string_view words;
};

constexpr DetailRow kDetailRows[] = {
    {EndDetail::InputLineTooLong, texts::kInputLineTooLong},
    {EndDetail::OutputLineTooLong, texts::kOutputLineTooLong},
    {EndDetail::FileInRun, texts::kFileInRun},
    {EndDetail::ConsoleFile, texts::kConsoleFile},
    {EndDetail::ChannelOpen, texts::kChannelOpen},
    {EndDetail::NoStandardInput, texts::kNoStandardInput},
    {EndDetail::NoStandardOutput, texts::kNoStandardOutput},
    {EndDetail::NoReply, texts::kNoReply},
    {EndDetail::ReadOnlyFile, texts::kReadOnlyFile},
    {EndDetail::Directory, texts::kDirectory},
    {EndDetail::ForeignLink, texts::kForeignLink},
    {EndDetail::EmptyName, texts::kEmptyName},
    {EndDetail::BlankName, texts::kBlankName},
    {EndDetail::OutOfRange, texts::kOutOfRange},
    {EndDetail::NoNewFileInFolder, texts::kNoNewFileInFolder},
    {EndDetail::NoRenameInFolder, texts::kNoRenameInFolder},
};

struct CauseRow {
  FileCause cause;
  std::string_view words;
};

constexpr CauseRow kCauseRows[] = {
    {FileCause::Refused, texts::kNoPermission},
    {FileCause::Locked, texts::kLocked},
    {FileCause::NoHandle, texts::kTooManyOpen},
    {FileCause::NoRoom, texts::kNoSpace},
    {FileCause::ReadOnlyMedium, texts::kReadOnlyMedium},
    {FileCause::DeviceError, texts::kInputOutputError},
    {FileCause::BadName, texts::kNameTooLong},
    {FileCause::NoDevice, texts::kNoDevice},
    {FileCause::NameTaken, texts::kNameTaken},
    {FileCause::FolderGone, texts::kFolderGone},
    {FileCause::FileGone, texts::kFileGone},
};

// An empty result means the detail has no row in the table; ReportEnd then turns to the cause.
std::string_view DetailWords(EndDetail detail) {
  for (const DetailRow& row : kDetailRows) {
    if (row.detail == detail) return row.words;
  }
  return {};
}

// The folder part of a file's name as written: "." for a name without
// one, "/" for a name in the root.
std::string_view FolderOfName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? name.substr(0, 1) : name.substr(0, slash);
}

// `pattern` with its "{}" replaced by `value`, appended without taking
// memory.
template <size_t N>
void AppendFilled(FixedText<N>* text, std::string_view pattern,
                  std::string_view value) {
  const size_t at = pattern.find("{}");
  if (at == std::string_view::npos) {
    text->Append(pattern);
    return;
  }
  text->Append(pattern.substr(0, at));
  text->Append(value);
  text->Append(pattern.substr(at + 2));
}

// The decimal digits of `value`, which is not negative.
template <size_t N>
void AppendDecimal(FixedText<N>* text, int64_t value) {
  // The largest int64_t has 19 digits, so 20 places are enough.
  char digits[20];
  size_t n = 0;
  // The body runs once even for 0, which gives "0". Digits come lowest first: 305 is stored as 5,
  // 0, 3 and appended from the back.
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

void Diagnostics::BeginLine(const Place& place) {
  line_.Assign(texts::kProgram);
  std::string_view file = place.file;
  if (place.control_line > 0 && !place.control_file.empty()) {
    line_.Append(place.control_file);
    line_.Append(":");
    AppendDecimal(&line_, place.control_line);
    line_.Append(": ");
    // The control file's own line names it already.
    if (file == place.control_file) file = {};
  }
  for (std::string_view part : {file, place.field}) {
    if (part.empty()) continue;
    line_.Append(part);
    // A device's name ends with its own colon ("SCRN:").
    line_.Append(part.back() == ':' ? " " : ": ");
  }
}

void Diagnostics::WriteLine() {
  line_.Append("\n");
  if (console_ != nullptr) console_->Flush();
  terminal_.WriteStandardError(line_.view());
}

void Diagnostics::Warn(const Place& place, std::string_view what) {
  ++warnings_;
  BeginLine(place);
  line_.Append(texts::kWarning);
  line_.Append(what);
  WriteLine();
}

void Diagnostics::ReportEnd(const RunEnd& end, const Place& place,
                            std::string_view hint) {
  if (reported_ || end.kind == EndKind::Normal || end.kind == EndKind::Break ||
      end.kind == EndKind::PipeClosed) {
    return;
  }
  reported_ = true;
  BeginLine(place);
  if (end.kind == EndKind::Stop) {
    line_.Append(end.context.finding.empty() ? texts::kStopped
                                             : end.context.finding.view());
  } else {
    line_.Append(FailureTexts(end.code));
    std::string_view words = DetailWords(end.detail);
    // "Disk full" says all that a full disk's cause would.
    if (words.empty() && end.code != FailureCode::DiskFull) {
      words = CauseWords(end.cause);
    }
    if (!words.empty()) {
      line_.Append(": ");
      // The folder a name refers to is named as the folder.
      AppendFilled(&line_, words, FolderOfName(place.file));
    }
    if (!hint.empty()) {
      line_.Append(" (");
      line_.Append(hint);
      line_.Append(")");
    }
  }
  WriteLine();
}

}  // namespace colweave
