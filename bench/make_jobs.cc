// Writes the benchmark jobs under a folder, the same bytes every time:
//   max/       10 inputs of 32,767 lines, 10 rows over columns 1 to ~350
//   shared/    the same with three rows on one file
//   small/     3 inputs of 100 lines
//   long/      10 inputs of 200 lines of about 30,000 characters
//   skip/      MAX's inputs from start lines near 32,000
//   wide/      10 inputs of 600 lines of 10,000 characters, columns 101-140
//   skiplong/  1 input of 32,767 lines of 6,000 characters, from line 30,001
//   utf8/      MAX's shape in UTF-8 characters, 40 % of them of two or
//              three bytes, for --utf8 and the same bytes without it
//   tabs/      MAX's shape with lines indented by one to three tabs and a
//              tab in 40 characters after, for --tabs and the same bytes
//              without it
// Each folder holds job.ctl and its inputs in.0 ... in.9.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control_row.h"

namespace {

struct SplitMix {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Between(int low, int high) {
    return low +
           static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
  }
};

// What a job's lines are made of: printable ASCII; UTF-8 characters, 40 %
// of them of two or three bytes; or ASCII indented by tabs, with a tab in
// 40 characters after.
enum class Text { kPlain, kUtf8, kTabs };

// What a job's inputs and rows look like.
struct Shape {
  int lines;                      // in every input
  int shortest, longest;          // characters in a line
  int first_start, last_start;    // the rows' start lines
  int first_column, last_column;  // where the rows' slices start
  int width = 0;                  // every slice's, or 0 for 20 to 60
  Text text = Text::kPlain;
};

// The UTF-8 bytes of `code`, below U+10000 and no surrogate.
void AppendUtf8(std::string& bytes, int code) {
  if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | (code >> 6));
  } else {
    bytes += static_cast<char>(0xE0 | (code >> 12));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  bytes += static_cast<char>(0x80 | (code & 0x3F));
}

void WriteInput(const std::filesystem::path& path, const Shape& shape,
                SplitMix& random) {
  std::string bytes;
  for (int i = 0; i < shape.lines; ++i) {
    int length = random.Between(shape.shortest, shape.longest);
    if (shape.text == Text::kTabs) bytes.append(random.Between(1, 3), '\t');
    for (int j = 0; j < length; ++j) {
      const int kind = random.Between(0, 9);
      if (shape.text == Text::kUtf8 && kind < 2) {
        AppendUtf8(bytes, random.Between(0xA0, 0x7FF));
      } else if (shape.text == Text::kUtf8 && kind < 4) {
        AppendUtf8(bytes, random.Between(0x800, 0xD7FF));
      } else if (shape.text == Text::kTabs && random.Between(0, 39) == 0) {
        bytes += '\t';
      } else {
        bytes += static_cast<char>(random.Between(33, 126));
      }
    }
    bytes += "\r\n";
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// `files[i]` is the input of row i.
void WriteJob(const std::filesystem::path& folder,
              const std::vector<int>& files, const Shape& shape,
              uint64_t seed) {
  std::filesystem::create_directories(folder);
  SplitMix random{seed};
  // The rows' columns come from a stream of their own, so that jobs with
  // the same seed lay out the same columns whatever files they read.
  SplitMix layout{seed * 31 + 7};
  int inputs = 0;
  for (int f : files) inputs = std::max(inputs, f + 1);
  for (int f = 0; f < inputs; ++f) {
    WriteInput(folder / ("in." + std::to_string(f)), shape, random);
  }
  std::string control = "* benchmark job\r\n";
  const int span = shape.last_column - shape.first_column + 1;
  int column = shape.first_column;
  for (size_t row = 0; row < files.size(); ++row) {
    int width = shape.width != 0 ? shape.width : layout.Between(20, 60);
    int start = shape.first_start == shape.last_start
                    ? shape.first_start
                    : layout.Between(shape.first_start, shape.last_start);
    std::string name = "IN." + std::to_string(files[row]);
    control +=
        colweave::ControlRow(name, start, shape.lines, column,
                             column + width - 1, layout.Between(1, 2), 'Y');
    column = shape.width != 0
                 ? shape.first_column
                 : shape.first_column +
                       (column - shape.first_column + 1 + width) % span;
  }
  std::ofstream(folder / "job.ctl", std::ios::binary) << control;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_jobs FOLDER\n");
    return 2;
  }
  std::filesystem::path root = argv[1];
  const std::vector<int> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The largest job the format allows; the same with rows 1, 4 and 8
  // (numbered from 1) sharing one input; a small one, for start-up.
  const Shape lines_of_text = {32767, 60, 300, 1, 1, 1, 320};
  WriteJob(root / "max", ten, lines_of_text, 1);
  WriteJob(root / "shared", {0, 1, 2, 0, 3, 4, 5, 0, 6, 7}, lines_of_text, 1);
  WriteJob(root / "small", {0, 1, 2}, {100, 60, 300, 1, 1, 1, 320}, 3);
  // Lines of 30,000 characters, slices from column 300 to 620: what lies past
  // column 512 is blank by the image rule, and most of each line is read
  // past.
  WriteJob(root / "long", ten, {200, 29000, 30000, 1, 1, 300, 620}, 5);
  // Start lines near 32,000: positioning skips most of every input.
  WriteJob(root / "skip", ten, {32767, 60, 300, 31800, 32200, 1, 320}, 7);
  // Long lines of which a row takes 40 columns: most of each line is read
  // past.
  WriteJob(root / "wide", ten, {600, 10000, 10000, 1, 1, 101, 140, 40}, 11);
  // Lines 30,001 to 32,767 of one large file: positioning skips 30,000
  // lines of 6,000 characters.
  WriteJob(root / "skiplong", {0}, {32767, 6000, 6000, 30001, 30001, 1, 40, 40},
           13);
  // MAX's shape in characters of UTF-8, and indented with tabs.
  Shape characters = lines_of_text;
  characters.text = Text::kUtf8;
  WriteJob(root / "utf8", ten, characters, 17);
  Shape tabbed = lines_of_text;
  tabbed.text = Text::kTabs;
  WriteJob(root / "tabs", ten, tabbed, 19);
  return 0;
}
