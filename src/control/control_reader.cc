#include "control/control_reader.h"

#include <string>
#include <string_view>

#include "control/control_columns.h"
#include "control/number_field.h"

namespace colweave {

namespace {

constexpr std::string_view kInputEcho = "Input Echo";
constexpr std::string_view kSameFileLines[] = {
    "When using the same file more than once, the start line must",
    "be the same for every instance of the file.  Fix it and try again.",
    "If you want the start lines to be different, copy the file to",
    "another file and use different file names.",
};
constexpr std::string_view kColumnMessage =
    "End column < start column OR start column < 1.  Fix and retry.";
constexpr std::string_view kSpacesMessage = "Num spaces < 0.  Fix and retry.";
constexpr std::string_view kTooManyMessage =
    "More than 10 input entries in the control file.  Fix and retry.";
constexpr std::string_view kStartColumnLabel = "Start column: ";
constexpr std::string_view kEndColumnLabel = "End column: ";
constexpr std::string_view kNumSpacesLabel = "Num spaces: ";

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

}  // namespace

void ReadControlFile(ChannelTable& channels, Console& console,
                     FileTable* table) {
  console.PrintString(kInputEcho, Ending::LineEnd);
  table->EntryCount = 0;
  std::string line;
  while (channels.AtEnd(kControlChannel, kAtEndSite) == 0) {
    channels.ReadLine(kControlChannel, &line, kReadSite);
    console.PrintString(line, Ending::LineEnd);
    if (!line.empty() && line[0] == '*') continue;

    if (table->EntryCount == kMaxEntries) {
      console.PrintString(kTooManyMessage, Ending::LineEnd);
      StopRun(kTooManyStop);
    }
    const int n = ++table->EntryCount;
    FileEntry& row = table->Row(n);
    row.FileName = std::string(Piece(line, kNameColumns));
    row.FileName.resize(kFileNameWidth, ' ');
    row.StartLine =
        ConvertNumericField(Piece(line, kStartLineColumns), kStartLineSite);
    row.EndLine =
        ConvertNumericField(Piece(line, kEndLineColumns), kEndLineSite);

    int earlier = 0;
    for (int d = 1; d < n && earlier == 0; ++d) {
      if (table->Row(d).FileName == row.FileName) earlier = d;
    }
    if (earlier == 0) {
      channels.OpenForReading(TypedName::AsWritten(row.FileName), n,
                              kOpenInputSite);
      row.SourceIndex = static_cast<int16_t>(n);
    } else {
      row.SourceIndex = static_cast<int16_t>(earlier);
      if (row.StartLine != table->Row(earlier).StartLine) {
        for (std::string_view text : kSameFileLines) {
          console.PrintString(text, Ending::LineEnd);
        }
        StopRun(kSameFileStop);
      }
    }

    row.StartColumn =
        ConvertNumericField(Piece(line, kStartColumnColumns), kStartColumnSite);
    row.EndColumn =
        ConvertNumericField(Piece(line, kEndColumnColumns), kEndColumnSite);
    if (row.EndColumn < row.StartColumn || row.StartColumn < 1) {
      console.PrintString(kColumnMessage, Ending::LineEnd);
      PrintFileNameLine(console, row);
      PrintLabelled(console, kStartColumnLabel, row.StartColumn);
      PrintLabelled(console, kEndColumnLabel, row.EndColumn);
      StopRun(kColumnStop);
    }

    row.NumSpaces =
        ConvertNumericField(Piece(line, kNumSpacesColumns), kNumSpacesSite);
    if (row.NumSpaces < 0) {
      console.PrintString(kSpacesMessage, Ending::LineEnd);
      PrintFileNameLine(console, row);
      PrintLabelled(console, kNumSpacesLabel, row.NumSpaces);
      StopRun(kSpacesStop);
    }

    row.PadWhenDone = PadFlag(Piece(line, kPadColumns));
    row.LinesRead = 0;
  }
  channels.CloseChannel(kControlChannel, kCloseSite);
}

}  // namespace colweave
