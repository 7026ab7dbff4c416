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
  if (line.size() < columns.first) return {};
  return line.substr(columns.first - 1, columns.width);
}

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

// The number in the field at `columns` of `line`, with a warning when the
// field holds a character its number does not take.
int16_t NumberField(std::string_view line, const ControlColumns& columns,
                    FailureLocation where, Diagnostics& diagnostics) {
  const std::string_view piece = Piece(line, columns);
  diagnostics.SetField(columns.name, columns.first,
                       columns.first + columns.width - 1, piece);
  size_t end = 0;
  const int16_t value = ConvertNumericField(piece, where, &end);
  if (std::optional<char> ignored = IgnoredCharacter(piece, end)) {
    diagnostics.Warn(texts::Filled(
        texts::kNumberEnds, {std::string_view(&*ignored, 1), Decimal(value)}));
  }
  diagnostics.ClearField();
  return value;
}

// A row whose end line is below its first line gives no line.
void WarnOfNoLines(const FileEntry& row, Diagnostics& diagnostics) {
  if (row.EndLine >= std::max<int16_t>(row.StartLine, 1)) return;
  diagnostics.SetFile(WrittenName(row));
  diagnostics.Warn(
      row.StartLine > 1
          ? texts::Filled(texts::kNoLinesBelowStart,
                          {Decimal(row.EndLine), Decimal(row.StartLine)})
          : texts::Filled(texts::kNoLinesBelowOne, {Decimal(row.EndLine)}));
  diagnostics.SetFile({});
}

// What a name that cannot be opened may say of a slip: a tab where the
// columns want blanks (shown as the name up to it), "-", which names
// standard input on the command line only, and a name that fills its
// columns, which may go on past them.
void SetNameHint(std::string_view name, Diagnostics& diagnostics) {
  const size_t tab = name.find('\t');
  if (tab != std::string_view::npos) {
    diagnostics.SetFile(name.substr(0, tab));
    diagnostics.SetHint(
        texts::Filled(texts::kTabInName, {std::to_string(tab + 1)}));
  } else if (name == "-") {
    diagnostics.SetHint(texts::kDashInControlFile);
  } else if (name.size() == kFileNameWidth) {
    diagnostics.SetHint(texts::kFullNameHint);
  }
}

}  // namespace

void ReadControlFile(ChannelTable& channels, Console& console,
                     Diagnostics& diagnostics, FileTable* table) {
  console.PrintString(texts::kInputEcho, Ending::LineEnd);
  table->EntryCount = 0;
  std::string line;
  int64_t line_number = 0;
  while (channels.AtEnd(kControlChannel, kAtEndSite) == 0) {
    diagnostics.SetControlLine(line_number + 1);
    channels.ReadLine(kControlChannel, &line, kReadSite);
    diagnostics.SetControlLine(++line_number);
    console.PrintString(line, Ending::LineEnd);
    if (!line.empty() && line[0] == '*') continue;

    if (table->EntryCount == kMaxEntries) {
      console.PrintString(texts::kTooManyMessage, Ending::LineEnd);
      diagnostics.SetFinding(texts::kTooManyFinding);
      StopRun(kTooManyStop);
    }
    const int n = ++table->EntryCount;
    FileEntry& row = table->Row(n);
    row.ControlLine = line_number;
    row.FileName = std::string(Piece(line, kNameColumns));
    row.FileName.resize(kFileNameWidth, ' ');
    row.StartLine =
        NumberField(line, kStartLineColumns, kStartLineSite, diagnostics);
    row.EndLine = NumberField(line, kEndLineColumns, kEndLineSite, diagnostics);

    int earlier = 0;
    for (int d = 1; d < n && earlier == 0; ++d) {
      if (table->Row(d).FileName == row.FileName) earlier = d;
    }
    if (earlier == 0) {
      diagnostics.SetFile(WrittenName(row));
      diagnostics.NoteChannel(n, WrittenName(row), line_number);
      SetNameHint(WrittenName(row), diagnostics);
      channels.OpenForReading(TypedName::AsWritten(row.FileName), n,
                              kOpenInputSite);
      diagnostics.SetFile({});
      diagnostics.SetHint({});
      row.SourceIndex = static_cast<int16_t>(n);
    } else {
      row.SourceIndex = static_cast<int16_t>(earlier);
      const FileEntry& first = table->Row(earlier);
      if (row.StartLine != first.StartLine) {
        for (std::string_view text : texts::kSameFileLines) {
          console.PrintString(text, Ending::LineEnd);
        }
        diagnostics.SetFile(WrittenName(row));
        diagnostics.SetFinding(
            texts::Filled(texts::kSameFileFinding,
                          {Decimal(row.StartLine), Decimal(first.StartLine),
                           Decimal(first.ControlLine)}));
        StopRun(kSameFileStop);
      }
    }

    row.StartColumn =
        NumberField(line, kStartColumnColumns, kStartColumnSite, diagnostics);
    row.EndColumn =
        NumberField(line, kEndColumnColumns, kEndColumnSite, diagnostics);
    if (row.EndColumn < row.StartColumn || row.StartColumn < 1) {
      console.PrintString(texts::kColumnMessage, Ending::LineEnd);
      PrintFileNameLine(console, row);
      PrintLabelled(console, texts::kStartColumnLabel, row.StartColumn);
      PrintLabelled(console, texts::kEndColumnLabel, row.EndColumn);
      diagnostics.SetFile(WrittenName(row));
      diagnostics.SetFinding(row.EndColumn < row.StartColumn
                                 ? texts::Filled(texts::kEndColumnFinding,
                                                 {Decimal(row.EndColumn),
                                                  Decimal(row.StartColumn)})
                                 : texts::Filled(texts::kStartColumnFinding,
                                                 {Decimal(row.StartColumn)}));
      StopRun(kColumnStop);
    }

    row.NumSpaces =
        NumberField(line, kNumSpacesColumns, kNumSpacesSite, diagnostics);
    if (row.NumSpaces < 0) {
      console.PrintString(texts::kSpacesMessage, Ending::LineEnd);
      PrintFileNameLine(console, row);
      PrintLabelled(console, texts::kNumSpacesLabel, row.NumSpaces);
      diagnostics.SetFile(WrittenName(row));
      diagnostics.SetFinding(
          texts::Filled(texts::kSpacesFinding, {Decimal(row.NumSpaces)}));
      StopRun(kSpacesStop);
    }

    row.PadWhenDone = PadFlag(Piece(line, kPadColumns));
    row.LinesRead = 0;
    WarnOfNoLines(row, diagnostics);
  }
  diagnostics.SetControlLine(0);
  channels.CloseChannel(kControlChannel, kCloseSite);
}

}  // namespace colweave
