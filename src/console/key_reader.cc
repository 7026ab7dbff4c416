#include "console/key_reader.h"

#include <algorithm>
#include <utility>

namespace colweave {

namespace {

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
// A terminal sends the bytes of one key together; an Esc that nothing
// follows within this time was pressed alone.
constexpr int kKeySequenceWaitMs = 50;
// Numbers in a sequence stop growing here; no key has a larger one.
constexpr int kSequenceNumberCap = 1000;

TypedKey Edit(EditKey key) { return {TypedKey::Kind::Edit, key, {}}; }
TypedKey Signal(TypedKey::Kind kind) { return {kind, EditKey::NoUse, {}}; }

// What a single byte does, for the bytes that are neither Enter, Ctrl-C,
// Ctrl-D nor Esc.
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
// (ESC [ 3 ~ is Del).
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

}  // namespace

int KeyReader::NextByte() {
  if (pending_ != kNoByte) return std::exchange(pending_, kNoByte);
  return terminal_.ReadStandardInputByte();
}

TypedKey KeyReader::Next() {
  const int byte = NextByte();
  switch (byte) {
    case Terminal::kEndOfInput:
      return Signal(TypedKey::Kind::EndOfInput);
    case Terminal::kInterrupted:
    case kCtrlC:
      return Signal(TypedKey::Kind::Break);
    case '\r':
    case '\n':
      return Signal(TypedKey::Kind::Enter);
    case kCtrlD:
      return Signal(TypedKey::Kind::EndOfReply);
    case kEscape:
      return AfterEscape();
    default:
      break;
  }
  TypedKey key = Edit(EditKeyForByte(byte));
  key.character.assign(1, static_cast<char>(byte));
  for (int i = ContinuationCount(byte); i > 0; --i) {
    const int next = NextByte();
    if (next == Terminal::kInterrupted) return Signal(TypedKey::Kind::Break);
    if (next < 0 || !IsContinuationByte(static_cast<char>(next))) {
      // Not part of this character: it is the next key.
      pending_ = next;
      break;
    }
    key.character += static_cast<char>(next);
  }
  return key;
}

TypedKey KeyReader::AfterEscape() {
  if (!terminal_.StandardInputReadyWithin(kKeySequenceWaitMs)) {
    return Edit(EditKey::Clear);
  }
  const int introducer = NextByte();
  if (introducer == Terminal::kInterrupted) {
    return Signal(TypedKey::Kind::Break);
  }
  if (introducer != '[' && introducer != 'O') {
    // Esc and then another key: the Esc clears, the key counts.
    pending_ = introducer;
    return Edit(EditKey::Clear);
  }
  // ESC [ takes numbers and separators before its final byte; ESC O is
  // followed by the final byte alone.
  int number = 0;
  bool first_number = true;
  int byte = NextByte();
  while (introducer == '[' && byte >= 0x20 && byte <= 0x3F) {
    if (byte >= '0' && byte <= '9' && first_number) {
      number = std::min(number * 10 + (byte - '0'), kSequenceNumberCap);
    } else if (byte == ';') {
      first_number = false;
    }
    byte = NextByte();
  }
  if (byte == Terminal::kEndOfInput) return Signal(TypedKey::Kind::EndOfInput);
  if (byte == Terminal::kInterrupted) return Signal(TypedKey::Kind::Break);
  return Edit(EditKeyForSequence(byte, number));
}

}  // namespace colweave
