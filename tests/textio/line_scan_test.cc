#include "textio/line_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace colweave {
namespace {

// The answer by definition: the first NUL, LF, CR or end-of-text byte.
size_t FirstLineByte(const std::string& text, char end_of_text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0' || c == '\n' || c == '\r' || c == end_of_text) return i;
  }
  return text.size();
}

// One byte of each kind at every place of texts up to three vector widths
// long, among printable text or among control bytes that are no line
// bytes (a tab, byte 31), with byte 26 as the end of text and without.
TEST(FindLineByte, FindsTheFirstLineByteWhereverItStands) {
  const char kBytes[] = {'\0', '\t', '\n',   '\r',   '\x1a', '\x1f',
                         ' ',  'a',  '\x7f', '\x80', '\xff'};
  for (char end_of_text : {'\x1a', '\r'}) {
    for (char filler : {'x', '\t', '\x1f'}) {
      for (size_t length = 0; length <= 48; ++length) {
        for (size_t at = 0; at < length; ++at) {
          for (char byte : kBytes) {
            std::string text(length, filler);
            text[at] = byte;
            const char* start = text.data();
            const size_t found = static_cast<size_t>(
                FindLineByte(start, start + text.size(), end_of_text) - start);
            ASSERT_EQ(FirstLineByte(text, end_of_text), found)
                << "length " << length << ", byte " << int(byte) << " at " << at
                << ", filler " << int(filler) << ", end of text "
                << int(end_of_text);
          }
        }
      }
    }
  }
}

// Two line bytes: the first is found, and a scan that starts past it
// finds the second.
TEST(FindLineByte, FindsTheFirstOfTwoAndTheNextFromPastIt) {
  const std::string text = std::string(20, 'a') + "\r" + std::string(9, 'b') +
                           "\n" + std::string(5, 'c');
  const char* start = text.data();
  const char* stop = start + text.size();
  const char* first = FindLineByte(start, stop, '\x1a');
  ASSERT_EQ(20, first - start);
  EXPECT_EQ(30, FindLineByte(first + 1, stop, '\x1a') - start);
  EXPECT_EQ(stop, FindLineByte(start + 31, stop, '\x1a'));
}

}  // namespace
}  // namespace colweave
