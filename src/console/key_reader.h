#ifndef COLWEAVE_CONSOLE_KEY_READER_H_
#define COLWEAVE_CONSOLE_KEY_READER_H_

#include <string>

#include "console/reply_editor.h"
#include "platform/terminal.h"

namespace colweave {

// One key typed on the console, decoded from the bytes a terminal sends.
struct TypedKey {
  enum class Kind {
    Edit,        // a key for the reply editor: `edit`, and `character`
    Enter,       // CR or LF: the reply is done
    Break,       // Ctrl-C, typed or sent as a signal
    EndOfReply,  // Ctrl-D: the end of input on an empty reply
    EndOfInput,  // standard input has ended
  };
  Kind kind = Kind::Edit;
  EditKey edit = EditKey::NoUse;
  // The bytes of the character that EditKey::Character types: one byte,
  // or one whole UTF-8 sequence.
  std::string character;
};

// Reads the keys of a reply from standard input one at a time. Plain
// bytes are characters or control keys (Ctrl-A Home, Ctrl-B Left, Ctrl-E
// End, Ctrl-F Right, Ctrl-U and Esc clear, Backspace and DEL rub out);
// ESC [ ... and ESC O ... sequences are the cursor keys, Home, End, Ins
// and Del (ESC [ 1 ; 5 C, Ctrl-Right, moves like Right); an Esc that no
// sequence follows clears, and the key after it still counts.
class KeyReader {
 public:
  explicit KeyReader(Terminal& terminal) : terminal_(terminal) {}

  TypedKey Next();

 private:
  // The next byte, or kEndOfInput, or kInterrupted.
  int NextByte();
  TypedKey AfterEscape();

  Terminal& terminal_;
  // A byte read ahead that belongs to the next key, or kNoByte.
  static constexpr int kNoByte = -2;
  int pending_ = kNoByte;
};

}  // namespace colweave

#endif  // COLWEAVE_CONSOLE_KEY_READER_H_
