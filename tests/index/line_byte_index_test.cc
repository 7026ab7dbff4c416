#include "index/line_byte_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace colweave {
namespace {

using Look = LineByteIndex::Look;

// `text` as a reader's block holds it: a NUL after it, and then bytes a
// scan may read, none of them marked.
std::string Scannable(const std::string& text) {
  return text + '\0' + std::string(LineByteIndex::kScanSlack, 'x');
}

// The bytes the index marks, by definition.
bool IsMarked(char c) {
  return c == '\0' || c == '\n' || c == '\r' || c == '\x1a' || c == '\x10' ||
         c == '\x1d';
}

// The answer by definition: the first marked byte at or after `from`.
size_t NextMarked(const std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (IsMarked(text[i])) return i;
  }
  return text.size();
}

// Each way this processor can index a block, not only the one a run
// takes, from every place; the answers by definition, for every place at
// once. The block starts `offset` bytes past a cache line's edge.
void ExpectIndexAgrees(const std::string& text, size_t offset = 0) {
  std::vector<size_t> answers(text.size() + 1, text.size());
  for (size_t from = text.size(); from-- > 0;) {
    answers[from] = IsMarked(text[from]) ? from : answers[from + 1];
  }
  const std::string scannable = Scannable(text);
  std::vector<char> room(scannable.size() + 128);
  const size_t to_edge =
      (64 - reinterpret_cast<uintptr_t>(room.data()) % 64) % 64;
  char* const block = room.data() + to_edge + offset % 64;
  std::memcpy(block, scannable.data(), scannable.size());
  for (const LineByteIndex::Way& way : LineByteIndex::WaysHere()) {
    for (Look look : {Look::kBits, Look::kScan}) {
      LineByteIndex index(way);
      ASSERT_TRUE(index.Reserve(text.size()));
      index.Build(block, text.size(), look);
      for (size_t from = 0; from <= text.size(); ++from) {
        ASSERT_EQ(answers[from], index.Find(from))
            << way.name << (look == Look::kScan ? " scan" : " bits")
            << ", from " << from << " in " << text.size() << " bytes";
      }
    }
  }
}

// One byte of each kind at every place of blocks up to three words long,
// among printable text or among control bytes that are not marked (a tab,
// byte 31).
TEST(LineByteIndex, FindsEachLineByteWhereverItStands) {
  const char kBytes[] = {'\0',   '\t',   '\n',   '\r',   '\x10',
                         '\x1a', '\x1d', '\x1f', ' ',    'a',
                         '\x7f', '\x80', '\x8a', '\x90', '\xff'};
  for (char filler : {'x', '\t', '\x1f'}) {
    for (size_t length : {0, 1, 15, 31, 63, 64, 65, 127, 128, 130, 192}) {
      for (size_t at = 0; at < length; ++at) {
        for (char byte : kBytes) {
          SCOPED_TRACE(testing::Message()
                       << "length " << length << ", byte " << int(byte)
                       << " at " << at << ", filler " << int(filler));
          std::string text(length, filler);
          text[at] = byte;
          ExpectIndexAgrees(text);
        }
      }
    }
  }
}

// A scan looks at its first 64 bytes as they lie, then on from a cache
// line's edge: a line byte just before, at and just after each edge a
// search may meet, wherever the block lies against the edges.
TEST(LineByteIndex, FindsALineByteWhereverTheBlockLies) {
  for (size_t offset = 0; offset < 64; ++offset) {
    for (size_t at : {0, 1, 62, 63, 64, 65, 127, 128, 191, 255, 256, 319, 320,
                      383, 447, 448, 575, 599, 600}) {
      SCOPED_TRACE(testing::Message()
                   << "block " << offset << " bytes past an edge, line byte at "
                   << at);
      std::string text(600, 'x');
      if (at < text.size()) text[at] = '\r';
      text[300] = '\t';  // looked at exactly, and passed
      ExpectIndexAgrees(text, offset);
    }
  }
}

// A line byte far ahead, or none: the search goes by the marks of whole
// words, across groups of 64 words (4 KiB) and to the place past the
// block, from every place before it.
TEST(LineByteIndex, FindsALineByteManyWordsAhead) {
  for (size_t length : {4095, 4096, 4097, 8256, 12289}) {
    for (size_t at : {size_t{0}, size_t{63}, size_t{64}, size_t{4031},
                      size_t{4032}, size_t{4095}, size_t{4096}, size_t{8191},
                      size_t{8192}, length - 1, length}) {
      if (at > length) continue;
      SCOPED_TRACE(testing::Message()
                   << "length " << length << ", line byte at " << at);
      std::string text(length, 'x');
      if (at < length) text[at] = '\n';
      ExpectIndexAgrees(text);
    }
  }
}

// Each of the 256 byte values filling two whole words and a part: the
// bytes that share low bits with a marked byte (0x2A, 0x8D, 0x90 ...) are
// not marked.
TEST(LineByteIndex, KnowsEveryByteValue) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(testing::Message() << "byte " << value);
    ExpectIndexAgrees(std::string(130, static_cast<char>(value)));
  }
}

// Random blocks of a 64 KiB block's size and less, dense and sparse in
// line bytes, indexed again into the same room.
TEST(LineByteIndex, AgreesOnRandomBlocksBuiltInTurn) {
  for (const LineByteIndex::Way& way : LineByteIndex::WaysHere()) {
    std::mt19937 random(20261222);
    LineByteIndex index(way);
    ASSERT_TRUE(index.Reserve(65536));
    for (size_t size : {65536, 65535, 1000, 64, 3, 0}) {
      for (int density : {2, 50, 5000}) {
        std::string text(size, 'a');
        for (char& c : text) {
          if (random() % density == 0) c = "\0\n\r\x1a\x10\x1d"[random() % 6];
        }
        const std::string block = Scannable(text);
        for (Look look : {Look::kBits, Look::kScan}) {
          index.Build(block.data(), text.size(), look);
          for (size_t from = 0; from <= size; from += 1 + random() % 97) {
            ASSERT_EQ(NextMarked(text, from), index.Find(from))
                << way.name << (look == Look::kScan ? " scan" : " bits")
                << ", from " << from << " in " << size << " bytes";
          }
        }
      }
    }
  }
}

// An indexed block's pass says whether the block holds a tab or a byte
// above 127, as it is asked, wherever the one such byte stands: in a
// whole word of the block (early or late among four) or in its part
// word; it still indexes the line bytes beside it. A scanned block is
// not looked through.
TEST(LineByteIndex, SaysWhetherABlockHoldsATabOrAHighByte) {
  const LineByteIndex::Also kAlso[] = {
      {false, false}, {true, false}, {false, true}, {true, true}};
  for (const LineByteIndex::Way& way : LineByteIndex::WaysHere()) {
    LineByteIndex index(way);
    ASSERT_TRUE(index.Reserve(1000));
    for (const size_t size :
         {size_t{0}, size_t{5}, size_t{64}, size_t{300}, size_t{1000}}) {
      for (const char special : {'\t', '\x80', '\xff', 'a'}) {
        for (size_t at = 0; at < std::max<size_t>(size, 1); at += 7) {
          std::string text(size, 'a');
          for (size_t i = 3; i < size; i += 41) text[i] = '\n';
          if (at < size) text[at] = special;
          const std::string block = Scannable(text);
          for (const LineByteIndex::Also also : kAlso) {
            SCOPED_TRACE(testing::Message()
                         << way.name << ", " << size << " bytes, byte "
                         << int{static_cast<unsigned char>(special)} << " at "
                         << at << ", tabs " << also.tabs << ", high "
                         << also.high);
            const bool expected =
                at < size && ((also.tabs && special == '\t') ||
                              (also.high && special != '\t' && special != 'a'));
            EXPECT_EQ(expected,
                      index.Build(block.data(), size, Look::kBits, also));
            EXPECT_EQ(NextMarked(text, 0), index.Find(0));
            EXPECT_FALSE(index.Build(block.data(), size, Look::kScan, also));
          }
        }
      }
    }
  }
}

// The ways this processor cannot run are tested where one can.
TEST(LineByteIndex, EveryWayOfTheBuildRunsHere) {
  const auto all = LineByteIndex::AllWays();
  const auto here = LineByteIndex::WaysHere();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(all.data() + all.size(), here.data() + here.size());
  std::string missing;
  for (const LineByteIndex::Way& way : all.first(all.size() - here.size())) {
    missing += std::string(missing.empty() ? "" : ", ") + way.name;
  }
  if (!missing.empty()) {
    GTEST_SKIP() << "this processor does not run the " << missing
                 << " way; its tests ran only the others";
  }
}

// A block of long lines is scanned after it, one of short lines is indexed
// after it, whichever look it took itself.
TEST(LineByteIndex, TakesTheLookThatTheLastBlockCalledFor) {
  std::string sparse(65536, 'a');
  std::string dense(65536, 'a');
  for (size_t at = 0; at < sparse.size(); at += 3000) sparse[at] = '\n';
  for (size_t at = 0; at < dense.size(); at += 200) dense[at] = '\n';
  const std::string sparse_block = Scannable(sparse);
  const std::string dense_block = Scannable(dense);
  LineByteIndex index;
  ASSERT_TRUE(index.Reserve(65536));
  index.Build(sparse_block.data(), sparse.size(), Look::kBits);
  EXPECT_EQ(Look::kScan, index.LookForNext());
  index.Build(dense_block.data(), dense.size(), Look::kBits);
  EXPECT_EQ(Look::kBits, index.LookForNext());
  // A scanned block calls for the look its searches did: one for each
  // line of it.
  for (const std::string* block : {&sparse_block, &dense_block}) {
    const size_t size = block->size() - 1 - LineByteIndex::kScanSlack;
    index.Build(block->data(), size, Look::kScan);
    for (size_t at = 0; at < size; at = index.Find(at) + 1) {
    }
    EXPECT_EQ(block == &sparse_block ? Look::kScan : Look::kBits,
              index.LookForNext());
  }
}

}  // namespace
}  // namespace colweave
