/*
 * Drives a whole run. RunProgram sets up the console, the channels and the closing sequence, then
 * lets RunSequence take the phases in order; the file table filled from the control file passes
 * through positioning to the output. A phase ends the run early by throwing a RunEnd, which
 * RunProgram catches, so that both ways out go through the closing sequence and get their exit
 * status there.
 */
#include "driver/run_sequence.h"

#include <string>
#include <string_view>

#include "build/output_builder.h"
#include "build/positioning.h"
#include "control/control_reader.h"
#include "control/file_table.h"
#include "driver/banner.h"
#include "textio/closing_sequence.h"

namespace colweave {

namespace {

constexpr std::string_view kAskOutputName = "Enter output file name: ";
constexpr std::string_view kDone = "Done. ";
constexpr std::string_view kDoneTail = " lines in output file.";

constexpr FailureLocation kUsageStop{kMainBase, 0x0136};
constexpr FailureLocation kAskSite{kMainBase, 0x0198};
constexpr FailureLocation kOpenControlSite{kMainBase, 0x01D6};
constexpr FailureLocation kCloseAllSite{kMainBase, 0x0C12};
constexpr FailureLocation kEndActionSite{kMainBase, 0x0C5E};

}  // namespace

void RunSequence(const CommandTail& tail, Console& console,
                 ChannelTable& channels) {
  console.PrintString(kBanner, Ending::LineEnd);
  if (tail.upper.empty()) {
    for (std::string_view line : kUsageLines) {
      console.PrintString(line, Ending::LineEnd);
    }
    StopRun(kUsageStop);
  }

  const TypedName control_name = CommandWord(tail, 1);
  TypedName output_name = CommandWord(tail, 2);
  // The question comes before the control file is opened, so a control file that cannot be opened
  // is noticed only after the reply.
  if (output_name.upper.empty()) {
    output_name =
        TypedName::AsWritten(console.AskText(kAskOutputName, kAskSite));
  }

  channels.OpenForReading(control_name, kControlChannel, kOpenControlSite);
  FileTable table;
  ReadControlFile(channels, console, &table);
  PositionInputs(table, channels, console);
  int64_t line_count = BuildOutput(table, channels, console, output_name);
  // Closing comes before the count is printed: a RunEnd thrown here skips the lines below, and
  // "Done." does not appear.
  channels.CloseAllChannels(kCloseAllSite);

  console.PrintString(kDone, Ending::None);
  console.PrintSingle(line_count, Ending::None);
  console.PrintString(kDoneTail, Ending::LineEnd);
}

int RunProgram(Platform& platform, const CommandTail& tail, size_t block_size) {
  Console console(platform);
  ChannelTable channels(platform, block_size);
  ClosingSequence closing(platform, console);
  closing.StartUp();
  // The action holds channels by reference, so channels must outlive closing; declared earlier, it
  // is destroyed later.
  closing.AddEndAction([&] { channels.CloseAllChannels(kEndActionSite); });
  try {
    RunSequence(tail, console, channels);
  } catch (const RunEnd& end) {
    return closing.Run(end);
  }
  return closing.Run(RunEnd{});
}

}  // namespace colweave
