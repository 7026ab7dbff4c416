#include "textio/console.h"

#include "textio/number_text.h"

namespace colweave {

namespace {

constexpr size_t kReplyLimit = 255;
constexpr std::string_view kRedoFromStart = "Redo from start";

bool IsItemSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

constexpr char kBell[] = "\a";
constexpr char kRubOut[] = "\b \b";
constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;
constexpr int kBackspace = 8;
constexpr int kEscape = 27;
constexpr int kDelete = 127;

// The console stays in key entry for as long as a reply is typed, however
// the typing ends.
class KeyEntry {
 public:
  explicit KeyEntry(Platform& platform) : platform_(platform) {
    platform_.BeginKeyEntry();
  }
  ~KeyEntry() { platform_.EndKeyEntry(); }
  KeyEntry(const KeyEntry&) = delete;
  KeyEntry& operator=(const KeyEntry&) = delete;

 private:
  Platform& platform_;
};

}  // namespace

void Console::TakeConsoleFlags() {
  input_is_console_ = platform_.IsTerminal(0);
  output_is_console_ = platform_.IsTerminal(1);
}

void Console::Write(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      // A CR or LF inside a text starts a new line, and a redirected
      // standard output gets a whole CR LF for it, as it always did.
      WriteLineEnd();
      continue;
    }
    if (c == '\t') {
      column_ = (column_ / 8 + 1) * 8;
    } else {
      // The screen wraps before a character that finds its line full.
      if (output_is_console_ && column_ >= kConsoleWidth) column_ = 0;
      ++column_;
    }
    pending_ += c;
  }
}

void Console::WriteLineEnd() {
  pending_ += output_is_console_ ? "\n" : "\r\n";
  column_ = 0;
  Flush();
}

void Console::Flush() {
  if (pending_.empty()) return;
  platform_.WriteStandardOutput(pending_.data(), pending_.size());
  pending_.clear();
}

void Console::ApplyFitRule(size_t length) {
  if (column_ > 0 &&
      static_cast<long>(length) > static_cast<long>(kConsoleWidth - column_)) {
    WriteLineEnd();
  }
}

void Console::PrintString(std::string_view text, Ending ending) {
  ApplyFitRule(text.size());
  Write(text);
  if (ending == Ending::LineEnd) WriteLineEnd();
}

void Console::PrintInteger(int16_t value, Ending ending) {
  PrintString(IntegerText(value), ending);
}

void Console::PrintSingle(float value, Ending ending) {
  PrintString(FreeFormatText(value), ending);
}

void Console::PrintSingle(int64_t value, Ending ending) {
  PrintString(FreeFormatText(value), ending);
}

void Console::PrintGrouped(int64_t value) { Write(GroupedText(value)); }

std::optional<std::string> Console::ReadReply() {
  if (input_is_console_) return EditReply();
  // Bytes from a file or pipe: the reply ends at LF, and a CR before it
  // goes.
  std::string reply;
  for (;;) {
    int byte = platform_.ReadStandardInputByte();
    if (byte == Platform::kEndOfInput) return std::nullopt;
    if (byte == '\n') break;
    // One byte past the limit is kept so that a CR before the LF can go.
    if (reply.size() <= kReplyLimit) reply += static_cast<char>(byte);
  }
  if (!reply.empty() && reply.back() == '\r') reply.pop_back();
  if (reply.size() > kReplyLimit) reply.resize(kReplyLimit);
  return reply;
}

std::optional<std::string> Console::EditReply() {
  KeyEntry entry(platform_);
  std::string reply;
  auto echo = [&](std::string_view text) {
    platform_.EchoToConsole(text.data(), text.size());
  };
  auto clear = [&] {
    for (size_t i = 0; i < reply.size(); ++i) echo(kRubOut);
    reply.clear();
  };
  for (;;) {
    int key = platform_.ReadStandardInputByte();
    switch (key) {
      case Platform::kEndOfInput:
        return std::nullopt;
      case '\r':
      case '\n':
        return reply;
      case kCtrlC:
        platform_.DiscardTypedAhead();
        BreakRun();
      case kCtrlD:
        if (reply.empty()) return std::nullopt;
        echo(kBell);
        break;
      case kBackspace:
      case kDelete:
        if (reply.empty()) {
          echo(kBell);
        } else {
          reply.pop_back();
          echo(kRubOut);
        }
        break;
      case kEscape: {
        // A cursor or function key arrives as ESC [ ... or ESC O ...: it
        // has no use here. A lone Esc clears the reply.
        int next = platform_.ReadStandardInputByte();
        if (next == '[' || next == 'O') {
          do {
            next = platform_.ReadStandardInputByte();
          } while (next != Platform::kEndOfInput &&
                   !(next >= 0x40 && next <= 0x7E));
          echo(kBell);
        } else {
          clear();
          if (next >= 32 && next != kDelete && reply.size() < kReplyLimit) {
            reply += static_cast<char>(next);
            char c = static_cast<char>(next);
            echo(std::string_view(&c, 1));
          }
        }
        break;
      }
      default:
        if (key < 32 || reply.size() >= kReplyLimit) {
          echo(kBell);
        } else {
          char c = static_cast<char>(key);
          reply += c;
          echo(std::string_view(&c, 1));
        }
        break;
    }
  }
}

std::string Console::AskText(std::string_view prompt, FailureLocation where) {
  for (;;) {
    Write(prompt);
    Flush();
    std::optional<std::string> reply = ReadReply();
    if (!reply) FailRun(FailureCode::InputPastEndOfFile, where);
    // The line end after the reply goes to standard output and, when that
    // is redirected, to the screen that showed the typing as well.
    if (input_is_console_ && !output_is_console_) {
      platform_.EchoToConsole("\n", 1);
    }
    WriteLineEnd();
    if (std::optional<std::string> item = ParseTextItem(*reply)) return *item;
    WriteLineEnd();
    Write(kRedoFromStart);
    WriteLineEnd();
  }
}

std::optional<std::string> ParseTextItem(std::string_view reply) {
  size_t pos = 0;
  while (pos < reply.size() && IsItemSpace(reply[pos])) ++pos;
  if (pos < reply.size() && reply[pos] == '"') {
    size_t close = reply.find('"', pos + 1);
    if (close == std::string_view::npos) {
      return std::string(reply.substr(pos + 1));
    }
    std::string item(reply.substr(pos + 1, close - pos - 1));
    for (size_t i = close + 1; i < reply.size(); ++i) {
      if (!IsItemSpace(reply[i])) return std::nullopt;
    }
    return item;
  }
  std::string_view rest = reply.substr(pos);
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace colweave
