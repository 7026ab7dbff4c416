#include "console/console.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/texts.h"
#include "console/key_reader.h"
#include "console/number_text.h"
#include "console/reply_editor.h"

namespace colweave {

namespace {

constexpr size_t kReplyLimit = ReplyEditor::kReplyLimit;
// What the console gathers before it writes, taken at the start and never
// outgrown: a console that is no terminal is written a few kilobytes at a
// time. The last part is the room for any report line and the line it may
// follow, so that a run out of memory still shows its report.
constexpr size_t kPendingRoom = 4096;
constexpr size_t kReportRoom = 512;
// A tab takes the column to the next multiple of this.
constexpr int kTabWidth = 8;

// The console stays in key entry for as long as a reply is typed, however
// the typing ends.
class KeyEntry {
 public:
  explicit KeyEntry(Terminal& terminal) : terminal_(terminal) {
    terminal_.BeginKeyEntry();
  }
  ~KeyEntry() { terminal_.EndKeyEntry(); }
  KeyEntry(const KeyEntry&) = delete;
  KeyEntry& operator=(const KeyEntry&) = delete;

 private:
  Terminal& terminal_;
};

// The first bytes of `text`, `most` at most, that are each a character of
// a column: no line end, no tab and, where the console counts UTF-8
// characters (`characters`), no byte above 127.
size_t PlainRun(std::string_view text, bool characters, size_t most) {
  const size_t limit = std::min(text.size(), most);
  size_t run = 0;
  while (run < limit) {
    const char c = text[run];
    if (c == '\r' || c == '\n' || c == '\t' ||
        (characters && static_cast<unsigned char>(c) >= 0x80)) {
      break;
    }
    ++run;
  }
  return run;
}

}  // namespace

Console::Console(Terminal& terminal) : terminal_(terminal) {
  // Room for any report line and the line it may follow, taken at the
  // start: a run out of memory still shows its report.
  pending_.reserve(kPendingRoom);
}

void Console::Write(std::string_view text) {
  // A character's bytes: one each, unless the console counts UTF-8
  // characters. Read once: the loop's own writes might otherwise be taken
  // to change it.
  const bool characters = !columns_.bytes();
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      // A CR or LF inside a text starts a new line: a whole line end.
      WriteLineEnd();
      ++at;
      continue;
    }
    // A run of characters of a byte each that stays short of the screen's
    // edge (80 bytes at most) goes in at once.
    const size_t run = PlainRun(
        text.substr(at), characters,
        static_cast<size_t>(kConsoleWidth - std::min(column_, kConsoleWidth)));
    if (run > 0) {
      if (pending_.size() + run > kPendingRoom) Flush();
      pending_.append(text.data() + at, run);
      column_ += static_cast<int>(run);
      at += run;
      continue;
    }
    if (c == '\t') {
      column_ = (column_ / kTabWidth + 1) * kTabWidth;
    } else {
      // The screen wraps before a character that finds its line full.
      if (column_ >= kConsoleWidth && OutputIsConsole()) column_ = 0;
      ++column_;
    }
    // A character's bytes are at most four.
    if (pending_.size() + 4 > kPendingRoom) Flush();
    if (!characters || static_cast<unsigned char>(c) < 0x80) {
      pending_ += c;
      ++at;
      continue;
    }
    const size_t bytes = CharacterBytes(text.substr(at));
    pending_.append(text.data() + at, bytes);
    at += bytes;
  }
}

void Console::WriteLineEnd() {
  // CR LF on a terminal too: the lines do not rest on the terminal's own
  // newline translation, and a transcript of them has the same bytes.
  pending_ += LineEnd();
  column_ = 0;
  // A terminal shows each line as it ends; a file or pipe takes them in
  // larger writes.
  if (!hold_ || OutputIsConsole() ||
      pending_.size() > kPendingRoom - kReportRoom) {
    Flush();
  }
}

void Console::Flush() {
  if (pending_.empty()) return;
  const bool written = terminal_.WriteConsole(pending_.data(), pending_.size());
  pending_.clear();
  if (!written && breakable_) BreakRun();
}

void Console::MoveToStandardError() {
  // Standard error is written as each line ends: it may be the stream of
  // the woven lines as well (2>&1).
  WriteEachLine();
  terminal_.MoveConsoleToStandardError();
  output_is_console_.reset();
}

void Console::ApplyFitRule(size_t length) {
  if (column_ > 0 &&
      static_cast<long>(length) > static_cast<long>(kConsoleWidth - column_)) {
    WriteLineEnd();
  }
}

void Console::PrintString(std::string_view text, Ending ending) {
  ApplyFitRule(columns_.Columns(text));
  Write(text);
  if (ending == Ending::LineEnd) WriteLineEnd();
}

void Console::PrintInteger(int16_t value, Ending ending) {
  PrintString(IntegerText(value), ending);
}

void Console::PrintSingle(int64_t value, Ending ending) {
  PrintString(FreeFormatText(value), ending);
}

void Console::PrintGrouped(int64_t value) { Write(GroupedText(value)); }

std::optional<std::string> Console::ReadReply() {
  if (InputIsConsole()) return EditReply();
  // Bytes from a file or pipe: the reply ends at LF, and a CR before it
  // goes.
  std::string reply;
  for (;;) {
    int byte = terminal_.ReadStandardInputByte();
    if (byte == Terminal::kInterrupted) BreakRun();
    if (byte == Terminal::kEndOfInput) return std::nullopt;
    if (byte == '\n') break;
    // One byte past the limit is kept so that a CR before the LF can go.
    if (reply.size() <= kReplyLimit) reply += static_cast<char>(byte);
  }
  if (!reply.empty() && reply.back() == '\r') reply.pop_back();
  if (reply.size() > kReplyLimit) reply.resize(kReplyLimit);
  return reply;
}

std::optional<std::string> Console::EditReply() {
  // The question is written: from here on Ctrl-C is a key of the reply.
  terminal_.TakeSignalKeys();
  ReplyEditor editor;
  KeyReader keys(terminal_);
  for (;;) {
    const TypedKey key = keys.Next();
    switch (key.kind) {
      case TypedKey::Kind::Edit:
        Echo(editor.Apply(key.edit, key.character));
        break;
      case TypedKey::Kind::Enter:
        Echo(editor.MoveToEnd());
        return editor.text();
      case TypedKey::Kind::Break:
        // The break end comes after the whole reply, wherever the cursor
        // stood.
        Echo(editor.MoveToEnd());
        terminal_.DiscardTypedAhead();
        BreakRun();
      case TypedKey::Kind::EndOfReply:
        if (editor.text().empty()) return std::nullopt;
        Echo(editor.Apply(EditKey::NoUse));
        break;
      case TypedKey::Kind::EndOfInput:
        return std::nullopt;
    }
  }
}

void Console::Echo(const std::string& text) {
  if (!text.empty()) terminal_.EchoToConsole(text.data(), text.size());
}

std::string Console::AskText(std::string_view prompt, FailureLocation where) {
  for (;;) {
    std::optional<std::string> reply;
    {
      // Keys are taken without the terminal's echo from before the prompt
      // shows: a key typed the moment it appears is echoed once, by the
      // editor. Ctrl-C still signals while the prompt is written.
      std::optional<KeyEntry> entry;
      if (InputIsConsole()) entry.emplace(terminal_);
      // The lines before the question go out on their own, then the
      // question, whose write may wait for its reader.
      Flush();
      Write(prompt);
      Flush();
      reply = ReadReply();
    }
    if (!reply) {
      FailRun(FailureCode::InputPastEndOfFile, where, EndDetail::NoReply);
    }
    // The line end after the reply goes to standard output and, when that
    // is redirected, to the screen that showed the typing as well.
    if (InputIsConsole() && !OutputIsConsole()) {
      terminal_.EchoToConsole("\r\n", 2);
    }
    WriteLineEnd();
    if (std::optional<std::string> item = ParseTextItem(*reply)) return *item;
    WriteLineEnd();
    Write(texts::kRedoFromStart);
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
