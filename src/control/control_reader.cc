#include "control/control_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/texts.h"
#include "control/control_columns.h"
#include "control/number_field.h"

namespace colweave {

namespace {

// Call sites of this phase.
constexpr FailureLocation kAtEndSite{kMainBase, 0x0412};
constexpr FailureLocation kReadSite{kMainBase, 0x0431};
constexpr FailureLocation kStartLineSite{kMainBase, 0x04C6};
constexpr FailureLocation kEndLineSite{kMainBase, 0x04F1};
constexpr FailureLocation kOpenInputSite{kMainBase, 0x0568};
constexpr FailureLocation kSameFileStop{kMainBase, 0x0601};
constexpr FailureLocation kStartColumnSite{kMainBase, 0x0637};
constexpr FailureLocation kEndColumnSite{kMainBase, 0x0662};
constexpr FailureLocation kColumnStop{kMainBase, 0x06FF};
constexpr FailureLocation kNumSpacesSite{kMainBase, 0x072A};
constexpr FailureLocation kSpacesStop{kMainBase, 0x07A3};
constexpr FailureLocation kTooManyStop{kMainBase, 0x07C8};
constexpr FailureLocation kCloseSite{kMainBase, 0x07F0};

// The piece of `line` at `columns`; shorter or empty when the line ends
// inside or before them.
std::string_view Piece(std::string_view line, const ControlColumns& columns) {
  // Columns count from 1. Without this test substr would throw for a line that ends well before
  // the field.
  if (line.size() < columns.first) return {};
  return line.substr(columns.first - 1, columns.width);
}

// The first non-blank character alone decides: " yes" gives Y, "NY" gives N, and a blank or absent
// field gives N.
char PadFlag(std::string_view piece) {
  size_t first = piece.find_first_not_of(' ');
  if (first == std::string_view::npos) return 'N';
  char c = piece[first];
  return c == 'Y' || c == 'y' ? 'Y' : 'N';
}

void PrintLabelled(Console& console, std::string_view label, int16_t value) {
  console.PrintString(label, Ending::None);
  console.PrintInteger(value, Ending::LineEnd);
}

std::string Decimal(int64_t value) { return std::to_string(value); }

// The number field at `columns`, as the lines on standard error name it:
// "start line (columns 21-30) '40000'", without the blanks that only
// place its text.
std::string FieldText(const ControlColumns& columns, std::string_view piece) {
  const size_t begin = piece.find_first_not_of(' ');
  piece = begin == std::string_view::npos
              ? std::string_view()
              : piece.substr(begin, piece.find_last_not_of(' ') + 1 - begin);
  return texts::Filled(
      texts::kField,
      {columns.name, std::to_string(columns.first),
       std::to_string(columns.first + columns.width - 1), piece});
}

// Control line `number` of the control file: what its checks, warnings
// and fields name.
class ControlLine {
 public:
  ControlLine(const ChannelTable& channels, Diagnostics& diagnostics,
              std::string_view text, int64_t number)
      : control_file_(channels.PlaceOf(kControlChannel).name),
        diagnostics_(diagnostics),
        text_(text),
        number_(number) {}

  int64_t number() const { return number_; }

  // The number in the field at `columns`, with a warning when the field
  // holds a character its number does not take; a failure names the
  // field.
  int16_t NumberField(const ControlColumns& columns,
                      FailureLocation where) const {
    const std::string_view piece = Piece(text_, columns);
    EndContext context;
    context.control_line = number_;
    context.field.Assign(FieldText(columns, piece));
    size_t end = 0;
    const int16_t value = ConvertNumericField(piece, {where, &context}, &end);
    if (std::optional<char> ignored = IgnoredCharacter(piece, end)) {
      diagnostics_.Warn(
          {control_file_, number_, {}, context.field.view()},
          texts::Filled(texts::kNumberEnds,
                        {std::string_view(&*ignored, 1), Decimal(value)}));
    }
    return value;
  }

  // A row whose end line is below its first line gives no line.
  void WarnOfNoLines(const FileEntry& row) const {
    if (row.EndLine >= std::max<int16_t>(row.StartLine, 1)) return;
    diagnostics_.Warn(
        {control_file_, number_, WrittenName(row), {}},
        row.StartLine > 1
            ? texts::Filled(texts::kNoLinesBelowStart,
                            {Decimal(row.EndLine), Decimal(row.StartLine)})
            : texts::Filled(texts::kNoLinesBelowOne, {Decimal(row.EndLine)}));
  }

 private:
  const std::string_view control_file_;
  Diagnostics& diagnostics_;
  const std::string_view text_;
  const int64_t number_;
};

// The note of an input named `name` on a control line: the name, and a
// slip it may say of itself should it not open: a tab where the columns
// want blanks (shown as the name up to it), "-", which names standard
// input on the command line only, and a name that fills its columns,
// which may go on past them.
struct InputNote {
  InputNote(std::string_view name, int64_t control_line) {
    note.name = name;
    note.control_line = control_line;
    const size_t tab = name.find('\t');
    if (tab != std::string_view::npos) {
      note.name = name.substr(0, tab);
      tab_hint = texts::Filled(texts::kTabInName, {std::to_string(tab + 1)});
      note.hint = tab_hint;
    } else if (name == "-") {
      note.hint = texts::kDashInControlFile;
    } else if (name.size() == kFileNameWidth) {
      note.hint = texts::kFullNameHint;
    }
  }
  std::string tab_hint;
  ChannelNote note;
};

}  // namespace

void ReadControlFile(ChannelTable& channels, Console& console,
                     Diagnostics& diagnostics, FileTable* table) {
  console.PrintString(texts::kInputEcho, Ending::LineEnd);
  table->EntryCount = 0;
  std::string text;
  int64_t line_number = 0;
  while (channels.AtEnd(kControlChannel, kAtEndSite) == 0) {
    channels.ReadLine(kControlChannel, &text, kReadSite);
    const ControlLine line(channels, diagnostics, text, ++line_number);
    console.PrintString(text, Ending::LineEnd);
    if (!text.empty() && text[0] == '*') continue;

    if (table->EntryCount == kMaxEntries) {
      console.PrintString(texts::kTooManyMessage, Ending::LineEnd);
      StopRun(kTooManyStop,
              {texts::kTooManyFinding, kControlChannel, line.number()});
    }
    const int n = ++table->EntryCount;
    FileEntry& row = table->Row(n);
    row.ControlLine = line.number();
    row.FileName = std::string(Piece(text, kNameColumns));
    row.FileName.resize(kFileNameWidth, ' ');
    row.StartLine = line.NumberField(kStartLineColumns, kStartLineSite);
    row.EndLine = line.NumberField(kEndLineColumns, kEndLineSite);

    int earlier = 0;
    for (int d = 1; d < n && earlier == 0; ++d) {
      if (table->Row(d).FileName == row.FileName) earlier = d;
    }
    if (earlier == 0) {
      const InputNote input(WrittenName(row), line.number());
      channels.OpenForReading(TypedName::AsWritten(row.FileName), n,
                              kOpenInputSite, input.note);
      row.SourceIndex = static_cast<int16_t>(n);
    } else {
      row.SourceIndex = static_cast<int16_t>(earlier);
      const FileEntry& first = table->Row(earlier);
      if (row.StartLine != first.StartLine) {
        for (std::string_view message : texts::kSameFileLines) {
          console.PrintString(message, Ending::LineEnd);
        }
        StopRun(kSameFileStop, {texts::Filled(texts::kSameFileFinding,
                                              {Decimal(row.StartLine),
                                               Decimal(first.StartLine),
                                               Decimal(first.ControlLine)}),
                                earlier, line.number()});
      }
    }

    row.StartColumn = line.NumberField(kStartColumnColumns, kStartColumnSite);
    row.EndColumn = line.NumberField(kEndColumnColumns, kEndColumnSite);
    if (row.EndColumn < row.StartColumn || row.StartColumn < 1) {
      console.PrintString(texts::kColumnMessage, Ending::LineEnd);
      PrintFileNameLine(console, row);
      PrintLabelled(console, texts::kStartColumnLabel, row.StartColumn);
      PrintLabelled(console, texts::kEndColumnLabel, row.EndColumn);
      StopRun(kColumnStop, {row.EndColumn < row.StartColumn
                                ? texts::Filled(texts::kEndColumnFinding,
                                                {Decimal(row.EndColumn),
                                                 Decimal(row.StartColumn)})
                                : texts::Filled(texts::kStartColumnFinding,
                                                {Decimal(row.StartColumn)}),
                            row.SourceIndex, line.number()});
    }

    row.NumSpaces = line.NumberField(kNumSpacesColumns, kNumSpacesSite);
    if (row.NumSpaces < 0) {
      console.PrintString(texts::kSpacesMessage, Ending::LineEnd);
      PrintFileNameLine(console, row);
      PrintLabelled(console, texts::kNumSpacesLabel, row.NumSpaces);
      StopRun(kSpacesStop,
              {texts::Filled(texts::kSpacesFinding, {Decimal(row.NumSpaces)}),
               row.SourceIndex, line.number()});
    }

    row.PadWhenDone = PadFlag(Piece(text, kPadColumns));
    row.LinesRead = 0;
    line.WarnOfNoLines(row);
  }
  channels.CloseChannel(kControlChannel, kCloseSite);
}

}  // namespace colweave
