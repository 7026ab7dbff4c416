#include "text/columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "escaped.h"

namespace colweave {
namespace {

constexpr TextOptions kBytes{};
constexpr TextOptions kUtf8{0, true};
constexpr TextOptions kTabs{8, false};
constexpr TextOptions kTabsUtf8{4, true};

std::string Times(size_t n, const std::string& text) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

// A line through the column part: its image, then a slice of it, as the
// bytes it takes and the blanks it lacks.
struct LineCase {
  const char* name;
  TextOptions options;
  std::string line;
  std::string image;
  size_t skip;
  size_t count;
  std::string slice;
  size_t fill;
};

TEST(ColumnRule, ImagesAndSlices) {
  const std::string wide = Times(600, "\xC3\xA9");  // 600 times U+00E9
  const LineCase kCases[] = {
      {"bytes: a tab is one column", kBytes, "a\tbc", "a\tbc", 1, 2, "\tb", 0},
      {"bytes: an accented letter is two", kBytes, "\xC3\xA9x", "\xC3\xA9x", 1,
       1, "\xA9", 0},
      {"bytes: a short line is filled", kBytes, "abc", "abc", 2, 4, "c", 3},
      {"a 2-, 3- and 4-byte character", kUtf8,
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
       "b",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
       "b",
       1, 3, "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", 0},
      {"a slice edge inside a character's bytes", kUtf8, "\xC3\xA9\xC3\xA8z",
       "\xC3\xA9\xC3\xA8z", 1, 1, "\xC3\xA8", 0},
      {"a slice past the characters", kUtf8, "\xC3\xA9\xC3\xA8",
       "\xC3\xA9\xC3\xA8", 1, 3, "\xC3\xA8", 2},
      {"a slice that starts past them", kUtf8, "\xC3\xA9", "\xC3\xA9", 3, 2, "",
       2},
      {"bytes that begin no character", kUtf8,
       "\xFF\x80"
       "a",
       "\xFF\x80"
       "a",
       1, 2,
       "\x80"
       "a",
       0},
      {"an overlong form", kUtf8,
       "\xC0\xAF"
       "a",
       "\xC0\xAF"
       "a",
       1, 1, "\xAF", 0},
      {"an overlong three-byte form", kUtf8,
       "\xE0\x80\xAF"
       "a",
       "\xE0\x80\xAF"
       "a",
       0, 3, "\xE0\x80\xAF", 0},
      {"a surrogate", kUtf8, "\xED\xA0\x80", "\xED\xA0\x80", 0, 2, "\xED\xA0",
       0},
      {"past U+10FFFF", kUtf8, "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", 1, 3,
       "\x90\x80\x80", 0},
      {"U+10FFFF itself", kUtf8,
       "\xF4\x8F\xBF\xBF"
       "a",
       "\xF4\x8F\xBF\xBF"
       "a",
       0, 1, "\xF4\x8F\xBF\xBF", 0},
      {"a sequence cut short at the line's end", kUtf8, "a\xE2\x82",
       "a\xE2\x82", 1, 3, "\xE2\x82", 1},
      {"600 two-byte characters, at the image's last columns", kUtf8, wide,
       wide, 510, 2, "\xC3\xA9\xC3\xA9", 0},
      {"a tab at column 1", kTabs, "\tx", "        x", 7, 3, " x", 1},
      {"a tab at a stop", kTabs, "abcdefgh\tx", "abcdefgh        x", 16, 1, "x",
       0},
      {"a tab just before a stop", kTabs, "abcdefg\tx", "abcdefg x", 7, 2, " x",
       0},
      {"two tabs", kTabs, "a\t\tb", "a               b", 16, 1, "b", 0},
      {"a tab of 1", {1, false}, "a\tb", "a b", 0, 3, "a b", 0},
      {"a tab of 100",
       {100, false},
       "a\tb",
       "a" + std::string(99, ' ') + "b",
       99,
       2,
       " b",
       0},
      {"tabs fill the image's last columns only", kTabs,
       std::string(508, 'x') + "\tz", std::string(508, 'x') + "    ", 510, 2,
       "  ", 0},
      {"tab stops count characters under --utf8", kTabsUtf8,
       "\xC3\xA9\tx\xE2\x82\xAC\tz", "\xC3\xA9   x\xE2\x82\xAC  z", 4, 4,
       "x\xE2\x82\xAC  ", 0},
  };
  for (const LineCase& c : kCases) {
    for (const TextScanWay& way : TextScanWaysHere()) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << way.name);
      const ColumnRule rule(c.options, way);
      char room[ColumnRule::kImageRoom];
      EXPECT_EQ(Escaped(c.image),
                Escaped(std::string(rule.Image(c.line, room))));
      // A line as a reader keeps it, with 32 bytes after it.
      const std::string kept = c.line + std::string(32, '\0');
      const ColumnSlice slice = rule.Slice(
          std::string_view(kept.data(), c.line.size()), c.skip, c.count, room);
      EXPECT_EQ(Escaped(c.slice),
                Escaped(std::string(slice.data, slice.bytes)));
      EXPECT_EQ(c.fill, slice.fill);
    }
  }
}

// What the console and the progress line count.
TEST(ColumnRule, ColumnsAndTheirBytes) {
  const ColumnRule bytes(kBytes);
  const ColumnRule utf8(kUtf8);
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC\xFF"
      "b";
  EXPECT_EQ(text.size(), bytes.Columns(text));
  EXPECT_EQ(5u, utf8.Columns(text));
  EXPECT_EQ(3u, bytes.BytesOfColumns(text, 3));
  EXPECT_EQ(6u, utf8.BytesOfColumns(text, 3));
  EXPECT_EQ(text.size(), utf8.BytesOfColumns(text, 50));
  const std::string fifty = Times(60, "\xC3\xA9");
  EXPECT_EQ(100u, utf8.BytesOfColumns(fifty, 50));
}

TEST(ColumnRule, APlainLineHoldsNoByteTheOptionsLookAt) {
  const std::string ascii = std::string(40, 'a');
  for (size_t at : {0u, 7u, 8u, 39u}) {
    SCOPED_TRACE(at);
    std::string tabbed = ascii;
    tabbed[at] = '\t';
    std::string high = ascii;
    high[at] = '\x80';
    EXPECT_TRUE(ColumnRule(kBytes).Plain(tabbed + high));
    EXPECT_FALSE(ColumnRule(kTabs).Plain(tabbed));
    EXPECT_TRUE(ColumnRule(kTabs).Plain(high));
    EXPECT_FALSE(ColumnRule(kUtf8).Plain(high));
    EXPECT_TRUE(ColumnRule(kUtf8).Plain(tabbed));
    EXPECT_FALSE(ColumnRule(kTabsUtf8).Plain(high));
  }
  EXPECT_TRUE(ColumnRule(kTabsUtf8).Plain(ascii));
}

// Whether every byte of `text` is ASCII or part of a well-formed sequence,
// by the walk a character at a time.
bool WellFormed(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t n = CharacterBytes(text.substr(at));
    if (n == 1 && static_cast<unsigned char>(text[at]) >= 0x80) return false;
    at += n;
  }
  return true;
}

// Every way's scan of characters gives the walk's places, or says it
// cannot; on well-formed text it always can. The texts hold every byte
// that begins, continues or breaks a sequence, at every place around the
// edges of 32- and 64-byte turns.
TEST(TextScanWays, LocateAsTheWalkDoes) {
  const TextScanWay& walk = AllTextScanWays().back();
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0x70; b < 0x100; b += (b >= 0x7F && b < 0xC0) ? 1 : 7) {
      texts.push_back(std::string(1, static_cast<char>(a)) +
                      static_cast<char>(b) + "\x80\xbf" + "z");
    }
  }
  const unsigned char kBytes[] = {'a',  '\t', 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                  0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                  0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,
                                  0xF3, 0xF4, 0xF5, 0xFF};
  const char* const kCharacters[] = {"\xc3\xa9", "\xe2\x82\xac",
                                     "\xf0\x9d\x84\x9e", "\xed\x9f\xbf",
                                     "\xf4\x8f\xbf\xbf"};
  std::mt19937 random(7);
  for (int n = 0; n < 4000; ++n) {
    std::string text;
    const size_t length = random() % 100;
    const bool well_formed = n % 2 == 0;
    while (text.size() < length) {
      if (well_formed) {
        text += random() % 3 == 0 ? std::string(kCharacters[random() % 5])
                                  : std::string(1, 'a' + random() % 26);
      } else {
        text += static_cast<char>(kBytes[random() % std::size(kBytes)]);
      }
    }
    texts.push_back(text);
  }
  for (size_t pad : {0u, 30u, 61u}) {
    for (size_t t = 0; t < texts.size(); ++t) {
      const std::string text = std::string(pad, 'x') + texts[t];
      CharacterPlaces expected;
      ASSERT_TRUE(walk.locate(text, 0, 0, &expected));
      for (const TextScanWay& way : TextScanWaysHere()) {
        for (size_t first : {size_t{0}, pad + 1, pad + 2}) {
          for (size_t second : {first, first + 2, first + 200}) {
            SCOPED_TRACE(testing::Message()
                         << way.name << ", " << Escaped(text) << ", " << first
                         << " to " << second);
            ASSERT_TRUE(walk.locate(text, first, second, &expected));
            CharacterPlaces got;
            const bool located = way.locate(text, first, second, &got);
            if (WellFormed(text)) {
              ASSERT_TRUE(located);
            }
            if (!located) continue;
            ASSERT_EQ(expected.first, got.first);
            ASSERT_EQ(expected.second, got.second);
            ASSERT_EQ(expected.characters, got.characters);
          }
        }
      }
    }
  }
}

// Every way finds the first tab or byte above 127 where the bytes hold
// one, at every place in a text of every length up to some turns.
TEST(TextScanWays, FindTheFirstSpecialByte) {
  for (size_t length : {0u, 1u, 15u, 16u, 31u, 32u, 127u, 128u, 300u}) {
    for (size_t at = 0; at <= length; ++at) {
      for (const char special : {'\t', '\x80', '\xff'}) {
        std::string text(length, 'a');
        if (at < length) text[at] = special;
        for (const TextScanWay& way : TextScanWaysHere()) {
          SCOPED_TRACE(testing::Message()
                       << way.name << ", " << length << " bytes, at " << at);
          const size_t expected = at < length ? at : length;
          EXPECT_EQ(special == '\t' ? expected : length,
                    way.first_special(text, true, false));
          EXPECT_EQ(special != '\t' ? expected : length,
                    way.first_special(text, false, true));
          EXPECT_EQ(expected, way.first_special(text, true, true));
          EXPECT_EQ(length, way.first_special(text, false, false));
        }
      }
    }
  }
}

// The image of `line` under --tabs=`tab` alone, by its definition: each
// tab the blanks to the next multiple of `tab`, kLineImageWidth columns
// at most.
std::string ModelTabImage(std::string_view line, size_t tab) {
  std::string image;
  for (const char c : line) {
    if (c == '\t') {
      do {
        image += ' ';
      } while (image.size() % tab != 0);
    } else {
      image += c;
    }
    if (image.size() >= kLineImageWidth) break;
  }
  return image.substr(0, std::min(image.size(), kLineImageWidth));
}

// Columns `skip` to `skip` + `count` - 1 of that image, as far as it
// reaches.
std::string ModelTabSlice(std::string_view line, size_t tab, size_t skip,
                          size_t count) {
  const std::string image = ModelTabImage(line, tab);
  return skip < image.size() ? image.substr(skip, count) : "";
}

// Random lines of letters and tabs, each in a buffer of its own with the
// 32 bytes of slack a line has and no byte more.
class TabLines {
 public:
  explicit TabLines(uint32_t seed) : random_(seed) {}

  size_t Below(size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random_);
  }
  // `length` bytes, one in `one_in` a tab (none for 0); valid until Clear.
  std::string_view Line(size_t length, size_t one_in) {
    std::vector<char>& kept = kept_.emplace_back(length + 32, '\0');
    for (size_t i = 0; i < length; ++i) {
      kept[i] = one_in != 0 && Below(one_in) == 0
                    ? '\t'
                    : static_cast<char>('a' + Below(26));
    }
    return {kept.data(), length};
  }
  void Clear() { kept_.clear(); }

 private:
  std::mt19937 random_;
  std::deque<std::vector<char>> kept_;
};

// Every way slices a line with tabs as its image has it: sparse and
// dense tabs (more than 32 in a word of 64 bytes), runs longer than 128
// bytes, tab sizes that are and are not powers of two, blanks of more
// than 64, slices past the image. Nothing is read past the line's 32 bytes of
// slack, and nothing is written before the room, where a batch keeps the slices
// before it.
TEST(TextScanWays, SliceTabsAsTheImageHasThem) {
  TabLines lines(20270103);
  auto below = [&](size_t n) { return lines.Below(n); };
  constexpr size_t kGuard = 64;
  for (int trial = 0; trial < 3000; ++trial) {
    const size_t tab =
        std::vector<size_t>{1, 2, 3, 7, 8, 13, 64, 65, 100}[below(9)];
    // One byte in `one_in` a tab: every other one, or one in 2 to 200.
    const size_t one_in = below(4) == 0 ? 2 : 2 + below(199);
    lines.Clear();
    const std::string_view line = lines.Line(below(700), one_in);
    // A slice from past the image (a start column past 512) takes none of
    // its columns.
    const bool past = below(10) == 0;
    const size_t skip =
        past ? kLineImageWidth + below(32000) : below(kLineImageWidth);
    const size_t count = past ? 0 : 1 + below(kLineImageWidth - skip);
    const std::string expected = ModelTabSlice(line, tab, skip, count);
    for (const TextScanWay& way : TextScanWaysHere()) {
      SCOPED_TRACE(testing::Message()
                   << way.name << ", tab " << tab << ", " << line.size()
                   << " bytes, skip " << skip << ", count " << count);
      const ColumnRule rule({static_cast<int>(tab), false}, way);
      std::vector<char> room(kGuard + ColumnRule::kImageRoom, '#');
      const ColumnSlice slice =
          rule.Slice(line, skip, count, room.data() + kGuard);
      ASSERT_EQ(Escaped(expected),
                Escaped(std::string(slice.data, slice.bytes)));
      EXPECT_EQ(count - expected.size(), slice.fill);
      EXPECT_EQ(std::string(kGuard, '#'), std::string(room.data(), kGuard));
    }
  }
}

// Every way slices a batch of lines as it slices each alone: one slice of
// columns for all, lines with no tab before its end, with more than 32,
// and lines that end before it, batches of 1 to 100 lines (groups of 32
// and what is left), tab sizes that are and are not powers of two. The
// room slices lie one after another from the room's start, nothing is
// written before it, and nothing is read past a line's 32 bytes of slack.
TEST(TextScanWays, SliceABatchOfLinesAsEachAlone) {
  TabLines made(20270104);
  auto below = [&](size_t n) { return made.Below(n); };
  constexpr size_t kGuard = 64;
  for (int trial = 0; trial < 300; ++trial) {
    const size_t tab =
        std::vector<size_t>{1, 2, 4, 8, 8, 16, 64, 3, 13, 100}[below(10)];
    const size_t skip = below(kLineImageWidth);
    // Half of the slices no wider than a word, as most jobs cut them.
    const size_t count =
        below(8) == 0 ? 0
        : below(2) == 0
            ? 1 + below(std::min<size_t>(64, kLineImageWidth - skip))
            : 1 + below(kLineImageWidth - skip);
    const size_t lines = 1 + below(100);
    made.Clear();
    std::vector<LineBytes> batch;
    std::vector<std::string> expected;
    size_t room_bytes = 0;
    for (size_t i = 0; i < lines; ++i) {
      // No tab, one in 2 (more than 32 in a word), or one in 3 to 60.
      const size_t kind = below(6);
      const size_t one_in = kind == 0 ? 0 : kind == 1 ? 2 : 3 + below(58);
      // Past the image's 512 bytes too, which no slice takes.
      const std::string_view line = made.Line(below(600), one_in);
      batch.push_back({line.data(), static_cast<uint32_t>(line.size()), 0});
      expected.push_back(ModelTabSlice(line, tab, skip, count));
      room_bytes += expected.back().size();
    }
    for (const TextScanWay& way : TextScanWaysHere()) {
      SCOPED_TRACE(testing::Message()
                   << way.name << ", tab " << tab << ", " << lines
                   << " lines, skip " << skip << ", count " << count);
      const ColumnRule rule({static_cast<int>(tab), false}, way);
      std::vector<char> room(kGuard + room_bytes + ColumnRule::kImageRoom, '#');
      char* const start = room.data() + kGuard;
      std::vector<LineBytes> slices(lines);
      const char* const past =
          rule.TabSlices(batch, skip, count, start, slices.data());
      const char* next = start;
      for (size_t i = 0; i < lines; ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        ASSERT_EQ(Escaped(expected[i]),
                  Escaped(std::string(slices[i].data, slices[i].length)));
        const bool in_line = slices[i].data >= batch[i].data &&
                             slices[i].data <= batch[i].data + batch[i].length;
        if (!in_line) {
          EXPECT_EQ(next, slices[i].data);
          next += slices[i].length;
        }
      }
      EXPECT_EQ(next, past);
      EXPECT_EQ(std::string(kGuard, '#'), std::string(room.data(), kGuard));
    }
  }
}

}  // namespace
}  // namespace colweave
