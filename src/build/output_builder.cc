#include "build/output_builder.h"

#include <algorithm>
#include <cstring>

namespace colweave {

namespace {

constexpr std::string_view kBuilding = "Building output file";
constexpr std::string_view kLineNumber = "Line number ";
constexpr std::string_view kProgressColon = ": ";
constexpr size_t kProgressTextWidth = 50;
constexpr int64_t kProgressEvery = 100;

constexpr FailureLocation kOpenOutputSite{kMainBase, 0x0954};
constexpr FailureLocation kAtEndSite{kMainBase, 0x09A1};
constexpr FailureLocation kReadSite{kMainBase, 0x09C8};
constexpr FailureLocation kAppendSite{kMainBase, 0x0A3E};
constexpr FailureLocation kMoreAtEndSite{kMainBase, 0x0A77};
constexpr FailureLocation kWriteSite{kMainBase, 0x0ABD};

}  // namespace

OutputLine::OutputLine() : data_(new char[kTextLimit + kSlack]) {}

void OutputLine::Append(std::string_view bytes, size_t blanks,
                        FailureLocation where) {
  if (bytes.size() > kTextLimit - size_ ||
      blanks > kTextLimit - size_ - bytes.size()) {
    FailRun(FailureCode::IllegalFunctionCall, where);
  }
  char* at = data_.get() + size_;
  // An empty view may hold no pointer at all.
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  at += bytes.size();
  // Whole groups of 16: a fixed-size copy is one store, where a short
  // memset would be a call.
  static constexpr char kBlanks[kSlack] = {' ', ' ', ' ', ' ', ' ', ' ',
                                           ' ', ' ', ' ', ' ', ' ', ' ',
                                           ' ', ' ', ' ', ' '};
  for (size_t laid = 0; laid < blanks; laid += kSlack) {
    std::memcpy(at + laid, kBlanks, kSlack);
  }
  size_ += bytes.size() + blanks;
}

void AppendRowPiece(const FileEntry& row, const FileEntry& source,
                    OutputLine* output_line, FailureLocation where) {
  const int columns = row.EndColumn - row.StartColumn + 1;
  const size_t width = static_cast<size_t>(columns);
  const size_t spaces = static_cast<size_t>(row.NumSpaces);
  if (source.LinesRead > row.EndLine) {
    // Pad "Y" keeps the row's place blank; "N" lets the rows after it
    // move left.
    if (row.PadWhenDone == 'Y') output_line->Append({}, width + spaces, where);
    return;
  }
  const LineField& image = source.LineImage;
  const size_t first = static_cast<size_t>(row.StartColumn);  // 1-based
  size_t slice = 0;
  if (first <= image.width) slice = std::min(width, image.width - first + 1);
  size_t stored = image.text.size() >= first
                      ? std::min(slice, image.text.size() - first + 1)
                      : 0;
  output_line->Append(image.text.substr(stored > 0 ? first - 1 : 0, stored),
                      slice - stored + spaces, where);
}

int64_t BuildOutput(FileTable& table, ChannelTable& channels, Console& console,
                    const TypedName& output_name) {
  console.PrintString(kBuilding, Ending::LineEnd);
  // Taken before the output is opened: once its old bytes are gone, the
  // run needs no more memory.
  OutputLine output_line;
  channels.OpenForWriting(output_name, kOutputChannel, kOpenOutputSite);
  int64_t line_count = 0;
  bool more_lines;
  do {
    output_line.clear();
    more_lines = false;
    for (int i = 1; i <= table.EntryCount; ++i) {
      FileEntry& row = table.Row(i);
      const int r = row.SourceIndex;
      FileEntry& source = table.Row(r);
      // A row that shares an earlier row's file takes its slice from that
      // row's image, filled earlier in this pass: the bytes a copy holds.
      if (r == i) {
        if (channels.ReadLineIntoFieldIfAny(i, &row.LineImage, kAtEndSite,
                                            kReadSite)) {
          ++row.LinesRead;
        } else {
          row.LineImage.text = {};  // all blanks
        }
      }
      AppendRowPiece(row, source, &output_line, kAppendSite);
      // A row within its lines asks for another output line while its
      // file has one and its end line is still ahead (the end test first).
      if (source.LinesRead <= row.EndLine &&
          channels.AtEnd(r, kMoreAtEndSite) == 0 &&
          source.LinesRead < row.EndLine) {
        more_lines = true;
      }
    }
    channels.WriteLine(kOutputChannel, output_line.text(), kWriteSite);
    ++line_count;
    if (line_count % kProgressEvery == 0) {
      console.PrintString(kLineNumber, Ending::None);
      console.PrintGrouped(line_count);
      console.PrintString(kProgressColon, Ending::None);
      console.PrintString(output_line.text().substr(0, kProgressTextWidth),
                          Ending::LineEnd);
    }
  } while (more_lines);
  return line_count;
}

}  // namespace colweave
