#include "console/reply_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "escaped.h"

namespace colweave {
namespace {

// One line of a terminal: a cell per character, a cursor that a
// backspace moves left and a character moves right, and a count of bells.
class ScreenLine {
 public:
  void Show(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\a') {
        ++bells;
      } else if (bytes[i] == '\b') {
        if (column_ > 0) --column_;
      } else {
        std::string cell(1, bytes[i]);
        while (i + 1 < bytes.size() && IsContinuationByte(bytes[i + 1])) {
          cell += bytes[++i];
        }
        if (column_ == cells_.size()) cells_.emplace_back();
        cells_[column_++] = cell;
      }
    }
  }
  // What the line shows, without the blanks at its end.
  std::string Text() const {
    std::string text;
    for (const std::string& cell : cells_) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  size_t column() const { return column_; }

  int bells = 0;

 private:
  std::vector<std::string> cells_;
  size_t column_ = 0;
};

size_t CharactersIn(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || !IsContinuationByte(text[i])) ++count;
  }
  return count;
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Whatever is typed, the screen shows the reply and its cursor where the
// editor has them.
TEST(ReplyEditor, TheScreenAlwaysShowsTheReplyAndItsCursor) {
  struct Key {
    EditKey key;
    std::string_view character;
  };
  const Key kKeys[] = {
      {EditKey::Character, "a"},
      {EditKey::Character, "b"},
      {EditKey::Character, " "},
      {EditKey::Character, "\xc3\xa9"},
      {EditKey::Character, "\xe2\x82\xac"},
      {EditKey::Left, {}},
      {EditKey::Right, {}},
      {EditKey::Home, {}},
      {EditKey::End, {}},
      {EditKey::RubOut, {}},
      {EditKey::Delete, {}},
      {EditKey::ToggleInsert, {}},
      {EditKey::Clear, {}},
      {EditKey::NoUse, {}},
  };
  std::mt19937 random(20261222);
  // Mostly characters, so that replies grow long enough to edit.
  std::discrete_distribution<size_t> pick(
      {6, 4, 2, 2, 2, 3, 3, 1, 1, 2, 2, 1, 0.2, 0.5});
  for (int round = 0; round < 500; ++round) {
    ReplyEditor editor;
    ScreenLine screen;
    std::string typed;
    for (int step = 0; step < 120; ++step) {
      const Key& key = kKeys[pick(random)];
      typed += std::to_string(static_cast<int>(key.key)) + ",";
      int bells_before = screen.bells;
      screen.Show(editor.Apply(key.key, key.character));
      SCOPED_TRACE(typed);
      ASSERT_EQ(WithoutTrailingBlanks(editor.text()), screen.Text());
      ASSERT_EQ(CharactersIn(
                    std::string_view(editor.text()).substr(0, editor.cursor())),
                screen.column());
      if (key.key == EditKey::NoUse) {
        ASSERT_EQ(bells_before + 1, screen.bells);
      }
    }
  }
}

TEST(ReplyEditor, RefusesWhatWouldPassTheLimit) {
  ReplyEditor editor;
  for (size_t i = 0; i < ReplyEditor::kReplyLimit - 1; ++i) {
    editor.Apply(EditKey::Character, "x");
  }
  // A two-byte character no longer fits, a one-byte one does.
  EXPECT_EQ("\a", editor.Apply(EditKey::Character, "\xc3\xa9"));
  EXPECT_EQ("y", editor.Apply(EditKey::Character, "y"));
  EXPECT_EQ("\a", editor.Apply(EditKey::Character, "z"));
  // Overwriting keeps the length, so it is still allowed.
  editor.Apply(EditKey::ToggleInsert);
  editor.Apply(EditKey::Home);
  EXPECT_EQ("z", editor.Apply(EditKey::Character, "z"));
  EXPECT_EQ(ReplyEditor::kReplyLimit, editor.text().size());
  EXPECT_EQ('z', editor.text()[0]);
}

TEST(ReplyEditor, TheKeysWithoutUseRingTheBell) {
  struct Case {
    const char* typed;
    size_t cursor;
    EditKey key;
  };
  const Case kCases[] = {
      {"", 0, EditKey::RubOut},   {"", 0, EditKey::Delete},
      {"", 0, EditKey::Left},     {"", 0, EditKey::Right},
      {"ab", 2, EditKey::Delete}, {"ab", 2, EditKey::Right},
      {"ab", 0, EditKey::Left},   {"ab", 0, EditKey::RubOut},
      {"ab", 1, EditKey::NoUse},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.typed));
    ReplyEditor editor;
    for (const char* p = c.typed; *p != '\0'; ++p) {
      editor.Apply(EditKey::Character, std::string_view(p, 1));
    }
    while (editor.cursor() > c.cursor) editor.Apply(EditKey::Left);
    EXPECT_EQ("\a", editor.Apply(c.key));
    EXPECT_EQ(c.typed, editor.text());
  }
}

}  // namespace
}  // namespace colweave
