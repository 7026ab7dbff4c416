// Any bytes as a file, read to its end by ReadLine and ReadNextLine
// in turn, with a block size and field width from the first two bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fake_file_system.h"
#include "fake_terminal.h"
#include "files/channel_table.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// What every line read must look like: no NUL, no byte 26, no CR, no LF.
void CheckLine(std::string_view line) {
  for (char c : line) {
    Check(c != '\0' && c != '\x1a' && c != '\r' && c != '\n');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace colweave;
  if (size < 2) return 0;
  const size_t block = kMinBlockSize + data[0] * 7;
  const size_t width = 1 + data[1] * 3;
  const std::string path = "lines.txt";
  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  files.WriteFile(
      path, std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  ChannelTable channels(files, process, block);
  constexpr FailureLocation kSite{0, 0};
  try {
    channels.OpenForReading(TypedName::AsWritten(path), 1, kSite);
    std::string line;
    size_t stored = 0;
    for (int n = 0; channels.AtEnd(1, kSite) == 0; ++n) {
      if (n % 2 == 0) {
        channels.ReadLine(1, &line, kSite);
        CheckLine(line);
        stored += line.size();
      } else {
        Check(channels.Reader(1, kSite).NextLine(width, kSite, kSite));
        const std::string_view current =
            channels.Reader(1, kSite).CurrentLine();
        Check(current.size() <= width);
        CheckLine(current);
        stored += current.size();
        // The end test may read the next block: the line stays current.
        const std::string before(current);
        (void)channels.AtEnd(1, kSite);
        Check(channels.Reader(1, kSite).CurrentLine() == before);
      }
    }
    Check(stored <= size - 2);
    (void)channels.CloseAllChannels(kSite);
  } catch (const RunEnd& end) {
    Check(end.code == FailureCode::IllegalFunctionCall);
  }
  return 0;
}
