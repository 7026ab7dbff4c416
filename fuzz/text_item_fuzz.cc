// Any bytes as the replies typed to the output-name question.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "fake_file_system.h"
#include "fake_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace colweave;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (std::optional<std::string> item = ParseTextItem(bytes)) {
    // Parsing may drop bytes of a reply but not add any.
    if (item->size() > bytes.size()) __builtin_trap();
  }
  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  process.in = bytes;
  // The first byte is both part of the reply and the choice of input: 'a' (97) makes it a
  // terminal, 'b' (98) does not. The size test keeps an empty input from being read.
  terminal.input_is_terminal = size > 0 && data[0] % 2 == 1;
  Console console(terminal);
  try {
    std::string item = console.AskText("Enter output file name: ", {0, 0});
    if (item.size() > 255) __builtin_trap();
  } catch (const RunEnd& end) {
    // Replies that run out are the one failure allowed; ends of another kind pass.
    if (end.kind == EndKind::Failure &&
        end.code != FailureCode::InputPastEndOfFile) {
      __builtin_trap();
    }
  }
  return 0;
}
