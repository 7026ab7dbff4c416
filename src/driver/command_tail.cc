#include "driver/command_tail.h"

#include "textio/ascii.h"

namespace colweave {

namespace {

// 1-based position of the first blank, 0 when there is none.
size_t FirstBlank(std::string_view text) {
  size_t pos = text.find(' ');
  return pos == std::string_view::npos ? 0 : pos + 1;
}

}  // namespace

CommandTail CommandTailFromRaw(std::string_view raw) {
  size_t start = raw.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  raw.remove_prefix(start);
  size_t cut = raw.find_first_of(std::string_view("\r\0", 2));
  if (cut != std::string_view::npos) raw = raw.substr(0, cut);
  CommandTail tail;
  tail.typed = std::string(raw);
  tail.upper.reserve(raw.size());
  for (char c : raw) tail.upper += UpperAscii(c);
  return tail;
}

CommandTail ReadCommandTail(int argc, const char* const* argv) {
  std::string raw;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) raw += ' ';
    raw += argv[i];
  }
  return CommandTailFromRaw(raw);
}

void GETARG(std::string_view tail, int n, std::string& word) {
  int counter = 0;
  std::string_view remaining = tail;
  size_t blank = FirstBlank(remaining);
  while (n > counter) {
    if (blank == 0) {
      word = std::string(remaining);
      remaining = {};
    } else {
      word = std::string(remaining.substr(0, blank - 1));
      remaining.remove_prefix(blank - 1);
      size_t next = remaining.find_first_not_of(' ');
      remaining.remove_prefix(next == std::string_view::npos ? remaining.size()
                                                             : next);
      blank = FirstBlank(remaining);
    }
    ++counter;
  }
}

TypedName CommandWord(const CommandTail& tail, int n) {
  TypedName word;
  GETARG(tail.upper, n, word.upper);
  GETARG(tail.typed, n, word.typed);
  return word;
}

}  // namespace colweave
