#include "textio/console.h"

#include <algorithm>
#include <utility>

#include "textio/ascii.h"
#include "textio/number_text.h"
#include "textio/reply_editor.h"

namespace colweave {

namespace {

constexpr size_t kReplyLimit = ReplyEditor::kReplyLimit;
constexpr std::string_view kRedoFromStart = "Redo from start";

constexpr int kCtrlA = 1;
constexpr int kCtrlB = 2;
constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;
constexpr int kCtrlE = 5;
constexpr int kCtrlF = 6;
constexpr int kBackspace = 8;
constexpr int kCtrlU = 21;
constexpr int kEscape = 27;
constexpr int kDelete = 127;
constexpr int kNoKey = -2;
// A terminal sends the bytes of one key together; an Esc that nothing
// follows within this time was pressed alone.
constexpr int kKeySequenceWaitMs = 50;

// What a single byte typed on the console does, for the bytes that are
// neither Enter, Ctrl-C, Ctrl-D nor Esc.
EditKey EditKeyForByte(int byte) {
  switch (byte) {
    case kCtrlA:
      return EditKey::Home;
    case kCtrlB:
      return EditKey::Left;
    case kCtrlE:
      return EditKey::End;
    case kCtrlF:
      return EditKey::Right;
    case kCtrlU:
      return EditKey::Clear;
    case kBackspace:
    case kDelete:
      return EditKey::RubOut;
    default:
      return byte < 32 ? EditKey::NoUse : EditKey::Character;
  }
}

// The key of an escape sequence, by its final byte and its first number
// (ESC [ 3 ~ is Del, ESC [ 1 ; 5 C is Ctrl-Right and moves like Right).
EditKey EditKeyForSequence(int final_byte, int number) {
  switch (final_byte) {
    case 'C':
      return EditKey::Right;
    case 'D':
      return EditKey::Left;
    case 'H':
      return EditKey::Home;
    case 'F':
      return EditKey::End;
    case '~':
      switch (number) {
        case 1:
        case 7:
          return EditKey::Home;
        case 2:
          return EditKey::ToggleInsert;
        case 3:
          return EditKey::Delete;
        case 4:
        case 8:
          return EditKey::End;
        default:
          return EditKey::NoUse;
      }
    default:
      return EditKey::NoUse;
  }
}

// The number of bytes that follow a UTF-8 lead byte.
int ContinuationCount(int byte) {
  if (byte >= 0xC0 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF7) return 3;
  return 0;
}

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
      // A CR or LF inside a text starts a new line: a whole CR LF.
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
  // CR LF on a terminal too: the lines do not rest on the terminal's own
  // newline translation, and a transcript of them has the same bytes.
  pending_ += "\r\n";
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
    if (byte == Platform::kInterrupted) BreakRun();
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
  ReplyEditor editor;
  auto echo = [&](const std::string& text) {
    if (!text.empty()) platform_.EchoToConsole(text.data(), text.size());
  };
  // Ctrl-C, typed or sent as a signal, ends the run after the whole
  // reply, wherever the cursor stood.
  auto break_run = [&] {
    echo(editor.MoveToEnd());
    platform_.DiscardTypedAhead();
    BreakRun();
  };
  int pending = kNoKey;
  auto next_byte = [&] {
    if (pending != kNoKey) return std::exchange(pending, kNoKey);
    int byte = platform_.ReadStandardInputByte();
    if (byte == Platform::kInterrupted) break_run();
    return byte;
  };
  for (;;) {
    int key = next_byte();
    switch (key) {
      case Platform::kEndOfInput:
        return std::nullopt;
      case '\r':
      case '\n':
        echo(editor.MoveToEnd());
        return editor.text();
      case kCtrlC:
        break_run();
        break;
      case kCtrlD:
        if (editor.text().empty()) return std::nullopt;
        echo(editor.Apply(EditKey::NoUse));
        break;
      case kEscape: {
        if (!platform_.StandardInputReadyWithin(kKeySequenceWaitMs)) {
          echo(editor.Apply(EditKey::Clear));
          break;
        }
        int introducer = next_byte();
        if (introducer != '[' && introducer != 'O') {
          // Esc and then another key: the Esc clears, the key counts.
          echo(editor.Apply(EditKey::Clear));
          pending = introducer;
          break;
        }
        int number = 0;
        bool first_number = true;
        int byte = next_byte();
        // ESC [ takes numbers and separators before its final byte; ESC O
        // is followed by the final byte alone.
        while (introducer == '[' && byte >= 0x20 && byte <= 0x3F) {
          if (byte >= '0' && byte <= '9' && first_number) {
            number = std::min(number * 10 + (byte - '0'), 1000);
          } else if (byte == ';') {
            first_number = false;
          }
          byte = next_byte();
        }
        if (byte == Platform::kEndOfInput) return std::nullopt;
        echo(editor.Apply(EditKeyForSequence(byte, number)));
        break;
      }
      default: {
        std::string character(1, static_cast<char>(key));
        for (int i = ContinuationCount(key); i > 0; --i) {
          int byte = next_byte();
          if (byte == Platform::kEndOfInput ||
              !IsContinuationByte(static_cast<char>(byte))) {
            pending = byte;
            break;
          }
          character += static_cast<char>(byte);
        }
        echo(editor.Apply(EditKeyForByte(key), character));
        break;
      }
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
      platform_.EchoToConsole("\r\n", 2);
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
  while (pos < reply.size() && IsBlankTabOrLf(reply[pos])) ++pos;
  if (pos < reply.size() && reply[pos] == '"') {
    size_t close = reply.find('"', pos + 1);
    if (close == std::string_view::npos) {
      return std::string(reply.substr(pos + 1));
    }
    std::string item(reply.substr(pos + 1, close - pos - 1));
    for (size_t i = close + 1; i < reply.size(); ++i) {
      if (!IsBlankTabOrLf(reply[i])) return std::nullopt;
    }
    return item;
  }
  std::string_view rest = reply.substr(pos);
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace colweave
