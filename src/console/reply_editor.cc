/*
 * Edits one reply line and works out the bytes that make the screen match it. Apply moves the
 * cursor itself for the movement keys and hands typing and removal to Type and Remove, which
 * change the text first and then redraw from the place of the change. The cursor is a byte offset
 * kept at the start of a character or at the end of the text, while echoes count columns.
 */
#include "console/reply_editor.h"

namespace colweave {

namespace {

constexpr char kBell[] = "\a";

// The number of screen columns `text` takes: one per character.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || !IsContinuationByte(text[i])) ++columns;
  }
  return columns;
}

std::string Backspaces(size_t count) { return std::string(count, '\b'); }

}  // namespace

size_t ReplyEditor::NextCharacter(size_t at) const {
  ++at;
  while (at < text_.size() && IsContinuationByte(text_[at])) ++at;
  return at;
}

// The caller makes sure that `at` is above 0, since the decrement would wrap otherwise.
size_t ReplyEditor::PreviousCharacter(size_t at) const {
  --at;
  while (at > 0 && IsContinuationByte(text_[at])) --at;
  return at;
}

std::string ReplyEditor::Apply(EditKey key, std::string_view character) {
  switch (key) {
    case EditKey::Character:
      return Type(character);
    case EditKey::Left:
      if (cursor_ == 0) return kBell;
      cursor_ = PreviousCharacter(cursor_);
      return "\b";
    case EditKey::Right: {
      if (cursor_ == text_.size()) return kBell;
      size_t from = cursor_;
      cursor_ = NextCharacter(cursor_);
      return text_.substr(from, cursor_ - from);
    }
    case EditKey::Home: {
      std::string echo =
          Backspaces(Columns(std::string_view(text_).substr(0, cursor_)));
      cursor_ = 0;
      return echo;
    }
    case EditKey::End: {
      std::string echo = text_.substr(cursor_);
      cursor_ = text_.size();
      return echo;
    }
    case EditKey::RubOut:
      if (cursor_ == 0) return kBell;
      // The backspace comes first because Remove draws from the column of the removed character.
      return "\b" + Remove(PreviousCharacter(cursor_));
    case EditKey::Delete:
      if (cursor_ == text_.size()) return kBell;
      return Remove(cursor_);
    case EditKey::ToggleInsert:
      inserting_ = !inserting_;
      return {};
    case EditKey::Clear: {
      size_t columns = Columns(text_);
      // Home must run before the text is cleared, because its backspaces are counted from the text
      // before the cursor.
      std::string echo = Apply(EditKey::Home) + std::string(columns, ' ') +
                         Backspaces(columns);
      text_.clear();
      return echo;
    }
    case EditKey::NoUse:
      break;
  }
  return kBell;
}

std::string ReplyEditor::Type(std::string_view character) {
  size_t replaced = 0;
  if (!inserting_ && cursor_ < text_.size()) {
    replaced = NextCharacter(cursor_) - cursor_;
  }
  // Bytes about to be overwritten are taken off first: in a full reply of 255 bytes, one byte may
  // replace another, but a two-byte character over a one-byte one rings the bell.
  if (character.empty() ||
      text_.size() - replaced + character.size() > kReplyLimit) {
    return kBell;
  }
  text_.replace(cursor_, replaced, character);
  cursor_ += character.size();
  if (replaced > 0) return std::string(character);
  // An inserted character pushes the rest of the reply one column on.
  std::string_view rest = std::string_view(text_).substr(cursor_);
  return std::string(character) + std::string(rest) + Backspaces(Columns(rest));
}

std::string ReplyEditor::Remove(size_t at) {
  text_.erase(at, NextCharacter(at) - at);
  cursor_ = at;
  std::string_view rest = std::string_view(text_).substr(at);
  // The blank wipes the column the shortened text no longer reaches: removing b from "abc" writes
  // "c " and two backspaces.
  return std::string(rest) + " " + Backspaces(Columns(rest) + 1);
}

}  // namespace colweave
