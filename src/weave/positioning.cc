/*
 * Brings each input to just before its start line, so that the weave's first read gives that line.
 * The skipped lines stay counted in LinesRead, which BuildOutput goes on counting and holds
 * against end lines, so this comes before it.
 */
#include "weave/positioning.h"

#include <string>
#include <string_view>

#include "base/texts.h"

namespace colweave {

namespace {

constexpr FailureLocation kAtEndSite{kMainBase, 0x0846};
constexpr FailureLocation kReadSite{kMainBase, 0x0871};
constexpr FailureLocation kPastEndStop{kMainBase, 0x08E2};

}  // namespace

void PositionInputs(FileTable& table, ChannelTable& channels,
                    Console& console) {
  for (int i = 1; i <= table.EntryCount; ++i) {
    FileEntry& row = table.Row(i);
    if (row.SourceIndex != i) continue;
    for (int k = 1; k < row.StartLine; ++k) {
      if (channels.AtEnd(i, kAtEndSite) != 0) {
        console.PrintString(texts::kPastEndMessage, Ending::LineEnd);
        PrintFileNameLine(console, row);
        console.PrintString(texts::kStartLineLabel, Ending::None);
        console.PrintInteger(row.StartLine, Ending::LineEnd);
        StopRun(kPastEndStop, {texts::Filled(texts::kPastEndFinding,
                                             {std::to_string(row.StartLine),
                                              std::to_string(row.LinesRead)}),
                               i, row.ControlLine});
      }
      // Reached only after the end test found a line to drop.
      channels.SkipLine(i, kReadSite);
      ++row.LinesRead;
    }
  }
}

}  // namespace colweave
