#ifndef COLWEAVE_CONSOLE_REPLY_EDITOR_H_
#define COLWEAVE_CONSOLE_REPLY_EDITOR_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace colweave {

// What a key does to the reply being typed.
enum class EditKey {
  Character,     // types a character at the cursor
  Left,          // one character back
  Right,         // one character on
  Home,          // to the start of the reply
  End,           // to the end of the reply
  RubOut,        // Backspace: removes the character before the cursor
  Delete,        // Del: removes the character under the cursor
  ToggleInsert,  // Ins: switches between insert and overwrite
  Clear,         // Esc: empties the reply
  NoUse,         // anything else: the bell
};

// A byte that goes on a UTF-8 character begun before it.
inline bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The reply line of a prompt, as typed on the console: its text, the
// cursor within it, and insert or overwrite mode (insert at the start).
//
// Every operation returns the bytes that bring the screen up to date,
// with the terminal's cursor taken to stand where the editor's does:
// plain characters, backspaces to move left, blanks to rub out, and the
// bell for a key that has no use. A character is one byte, or one whole
// UTF-8 sequence, which the screen shows in one column; the reply holds
// at most kReplyLimit bytes.
class ReplyEditor {
 public:
  static constexpr size_t kReplyLimit = 255;

  // `character` is used by EditKey::Character only.
  std::string Apply(EditKey key, std::string_view character = {});
  // Takes the cursor to the end of the reply, as Enter and Ctrl-C do
  // before the line is left.
  std::string MoveToEnd() { return Apply(EditKey::End); }

  const std::string& text() const { return text_; }
  size_t cursor() const { return cursor_; }

 private:
  std::string Type(std::string_view character);
  // Removes the character at `at` and redraws from there to the end.
  std::string Remove(size_t at);
  size_t NextCharacter(size_t at) const;
  size_t PreviousCharacter(size_t at) const;

  std::string text_;
  size_t cursor_ = 0;
  bool inserting_ = true;
};

}  // namespace colweave

#endif  // COLWEAVE_CONSOLE_REPLY_EDITOR_H_
