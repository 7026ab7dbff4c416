/*
 * Turns the program's arguments into options, name words and, where one is due, an answer that
 * takes the place of the run. ReadCommandLine sorts options from names, then passes the names
 * through CommandTailFrom, which trims, cuts and limits them, to judge how many words remain.
 * GETARG and CommandWord then read a tail's words by number, counted from 1. A CommandLine holds
 * views into argv, so argv must outlive it; a CommandTail owns its words.
 */
#include "driver/command_tail.h"

#include "base/ascii.h"
#include "base/text_limits.h"

namespace colweave {

CommandTail CommandTailFrom(const std::vector<std::string_view>& arguments) {
  CommandTail tail;
  size_t joined = 0;  // the words so far, joined with single blanks
  for (std::string_view argument : arguments) {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    const size_t cut = argument.find_first_of(std::string_view("\r\0", 2));
    const bool ends_line = cut != std::string_view::npos;
    if (ends_line) argument = argument.substr(0, cut);
    const size_t first = argument.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      argument =
          argument.substr(first, argument.find_last_not_of(' ') + 1 - first);
      const size_t separator = tail.words.empty() ? 0 : 1;
      if (joined + separator >= kTextLimit) break;
      // The test above leaves room for at least one character, so this subtraction cannot wrap and
      // no empty word is stored.
      const size_t room = kTextLimit - joined - separator;
      const bool cut_by_limit = argument.size() > room;
      if (cut_by_limit) argument = argument.substr(0, room);
      tail.words.emplace_back(argument);
      joined += separator + argument.size();
      if (cut_by_limit) break;
    }
    // Tested after the shortened argument is stored, so the text before the CR or NUL still counts
    // as a word.
    if (ends_line) break;
  }
  return tail;
}

namespace {

constexpr std::string_view kTabsOption = "--tabs";

// The tab size of "--tabs" or "--tabs=N": N, digits only, from 1 to
// kMostTabSize; 0 for any other text after the "=".
int TabSize(std::string_view word) {
  if (word.size() == kTabsOption.size()) return kDefaultTabSize;
  const std::string_view digits = word.substr(kTabsOption.size() + 1);
  int size = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return 0;
    size = size * 10 + (c - '0');
    // Testing after each digit stops a long number before it can overflow. "0" and an empty text
    // pass through and return 0 as well, which the caller takes as refused.
    if (size > kMostTabSize) return 0;
  }
  return size;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const size_t first = argument.find_first_not_of(' ');
    const std::string_view word =
        first == std::string_view::npos
            ? std::string_view()
            : argument.substr(first,
                              argument.find_last_not_of(' ') + 1 - first);
    if (options_ended || word.size() < 2 || word[0] != '-') {
      // The argument is kept untrimmed, since CommandTailFrom trims it later.
      line.arguments.push_back(argument);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word == "--sync" || word == "--strict" || word == "--lf" ||
        word == "--utf8") {
      bool& option = word == "--sync"     ? line.options.sync
                     : word == "--strict" ? line.options.strict
                     : word == "--lf"     ? line.options.lf
                                          : line.options.text.utf8;
      option = true;
      continue;
    }
    // A word that starts with the option but differs from it is longer, so the index is in range.
    // "--tabsize" fails the "=" test and ends as an unknown option.
    if (word == kTabsOption ||
        (word.starts_with(kTabsOption) && word[kTabsOption.size()] == '=')) {
      if (const int size = TabSize(word); size != 0) {
        line.options.text.tab_size = size;
      } else if (line.answer == CommandLine::Answer::Run) {
        line.answer = CommandLine::Answer::InvalidTabSize;
        line.unknown = word.substr(kTabsOption.size() + 1);
      }
      continue;
    }
    // The first answer stands; the options handled above are still collected after it.
    if (line.answer != CommandLine::Answer::Run) continue;
    if (word == "-h" || word == "--help") {
      line.answer = CommandLine::Answer::Help;
    } else if (word == "-V" || word == "--version") {
      line.answer = CommandLine::Answer::Version;
    } else {
      line.answer = CommandLine::Answer::UnknownOption;
      line.unknown = word;
    }
  }
  if (line.answer == CommandLine::Answer::Run) {
    const CommandTail tail = CommandTailFrom(line.arguments);
    if (tail.words.size() > 2) {
      line.answer = CommandLine::Answer::ExtraOperand;
      line.operand = tail.words[2];
    } else if (tail.words.size() == 1 && tail.words[0] == "-") {
      line.answer = CommandLine::Answer::NoOutputName;
    }
  }
  return line;
}

CommandTail ReadCommandTail(int argc, const char* const* argv) {
  // With an argc of 0 there is no program name to skip, and the range is empty.
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0),
                                          argv + (argc > 0 ? argc : 0));
  return CommandTailFrom(arguments);
}

void GETARG(const CommandTail& tail, int n, std::string& word) {
  if (n <= 0) return;
  if (static_cast<size_t>(n) > tail.words.size()) {
    word.clear();
    return;
  }
  word = UpperAscii(tail.words[static_cast<size_t>(n) - 1]);
}

TypedName CommandWord(const CommandTail& tail, int n) {
  TypedName word;
  if (n <= 0 || static_cast<size_t>(n) > tail.words.size()) return word;
  word.written = tail.words[static_cast<size_t>(n) - 1];
  GETARG(tail, n, word.upper);
  return word;
}

}  // namespace colweave
