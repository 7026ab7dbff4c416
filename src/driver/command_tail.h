#ifndef COLWEAVE_DRIVER_COMMAND_TAIL_H_
#define COLWEAVE_DRIVER_COMMAND_TAIL_H_

#include <string>
#include <string_view>

#include "textio/file_names.h"

namespace colweave {

// The command tail as the program sees it: the arguments joined with
// single blanks, without leading blanks, cut at the first CR or NUL, with
// the letters a-z upper-cased. `typed` holds the same bytes before the
// upper-casing, so a new output file can get the name the user typed.
struct CommandTail {
  std::string upper;
  std::string typed;
};

CommandTail ReadCommandTail(int argc, const char* const* argv);
// The same rules applied to a raw tail handed over as one text.
CommandTail CommandTailFromRaw(std::string_view raw);

// Sets `word` to the n-th blank-separated word of `tail`, or to the empty
// text when the tail has fewer words; a run of blanks is one separator and
// only the blank separates. For n of 0 or less `word` is left as it was.
void GETARG(std::string_view tail, int n, std::string& word);

// Word n of the tail in both its forms, as GETARG takes them apart.
TypedName CommandWord(const CommandTail& tail, int n);

}  // namespace colweave

#endif  // COLWEAVE_DRIVER_COMMAND_TAIL_H_
