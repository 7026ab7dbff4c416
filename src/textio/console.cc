#include "textio/console.h"

#include "textio/number_text.h"

namespace colweave {

namespace {

constexpr size_t kReplyLimit = 255;
constexpr std::string_view kRedoFromStart = "Redo from start";

bool IsItemSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Ctrl-C means the break end only while a reply is typed on the console;
// the key goes back to being ignored however the read ends.
class InterruptKeyArmed {
 public:
  InterruptKeyArmed(Platform& platform, bool armed)
      : platform_(platform), armed_(armed) {
    if (armed_) platform_.ArmInterruptKey(true);
  }
  ~InterruptKeyArmed() {
    if (armed_) platform_.ArmInterruptKey(false);
  }
  InterruptKeyArmed(const InterruptKeyArmed&) = delete;
  InterruptKeyArmed& operator=(const InterruptKeyArmed&) = delete;

 private:
  Platform& platform_;
  bool armed_;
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
  std::string reply;
  for (;;) {
    int byte = platform_.ReadStandardInputByte();
    if (byte == Platform::kEndOfInput) return std::nullopt;
    if (byte == Platform::kInterrupted) {
      platform_.DiscardTypedAhead();
      BreakRun();
    }
    if (byte == '\n') break;
    // One byte past the limit is kept so that a CR before the LF can go.
    if (reply.size() <= kReplyLimit) reply += static_cast<char>(byte);
  }
  if (!reply.empty() && reply.back() == '\r') reply.pop_back();
  if (reply.size() > kReplyLimit) reply.resize(kReplyLimit);
  return reply;
}

std::string Console::AskText(std::string_view prompt, FailureLocation where) {
  for (;;) {
    Write(prompt);
    Flush();
    std::optional<std::string> reply;
    {
      InterruptKeyArmed armed(platform_, input_is_console_);
      reply = ReadReply();
    }
    if (!reply) FailRun(FailureCode::InputPastEndOfFile, where);

    if (input_is_console_ && output_is_console_) {
      column_ = 0;  // the terminal's echo of Enter already ended the line
    } else {
      WriteLineEnd();
    }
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
