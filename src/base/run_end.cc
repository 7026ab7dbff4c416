/*
 * Makes the ends a run is thrown out with, and turns a caught one into what the user gets. The
 * helpers that stop, fail or break a run each fill a RunEnd and throw it by value. ReportLine then
 * writes its text and address into a fixed buffer, and ExitStatus gives the number for its kind.
 */
#include "base/run_end.h"

#include <algorithm>
#include <cstring>

#include "base/texts.h"

namespace colweave {

namespace {

// Four upper-case hexadecimal digits, leading zeros kept.
std::string_view Hex4(uint16_t value, char (&digits)[4]) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The shifts are 12, 8, 4 and 0, so the highest digit comes first: 0x01D6 gives "01D6".
  for (int i = 0; i < 4; ++i)
    digits[i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
  return {digits, 4};
}

}  // namespace

std::string_view FailureTexts(FailureCode code) {
  for (const texts::FailureText& row : texts::kFailureTexts) {
    if (row.code == static_cast<int>(code)) return row.text;
  }
  return texts::kUnprintable;
}

void EndRun(const RunEnd& end) { throw end; }

void StopRun(FailureLocation where, const Finding& finding) {
  RunEnd end{EndKind::Stop, FailureCode::None, where};
  end.channel = finding.channel;
  end.context.control_line = finding.control_line;
  // The text is copied, cut at 256 bytes, because the view may point into storage that is gone
  // once the throw unwinds the stack.
  end.context.finding.Assign(finding.text);
  throw end;
}

void FailRun(FailureCode code, FailureLocation where, EndDetail detail,
             int channel) {
  throw RunEnd{EndKind::Failure, code, where, FileCause::None, detail, channel};
}

void FailRun(FailureCode code, FailureLocation where, EndDetail detail,
             const EndContext& context) {
  RunEnd end{EndKind::Failure, code, where, FileCause::None, detail};
  end.context = context;
  throw end;
}

void BreakRun() { throw RunEnd{EndKind::Break}; }

ReportLine::ReportLine(const RunEnd& end) {
  Append(end.kind == EndKind::Stop ? texts::kStop : FailureTexts(end.code));
  Append(texts::kInModule);
  Append(kMainUnit);
  Append(texts::kAtAddress);
  char digits[4];
  Append(Hex4(end.where.base, digits));
  Append(":");
  Append(Hex4(end.where.offset, digits));
}

void ReportLine::Append(std::string_view piece) {
  // Takes only what still fits in the 96 bytes: a piece too long loses its end, and later ones add
  // nothing.
  const size_t n = std::min(piece.size(), sizeof bytes_ - size_);
  std::memcpy(bytes_ + size_, piece.data(), n);
  size_ += n;
}

int ExitStatus(EndKind kind) {
  switch (kind) {
    case EndKind::Normal:
      return 0;
    case EndKind::Stop:
    case EndKind::Failure:
      return 1;
    case EndKind::Break:
      // By the shell's custom, 128 plus the signal's number: SIGINT is 2, and SIGPIPE below is 13.
      return 130;
    case EndKind::PipeClosed:
      return 128 + 13;
  }
  return 1;
}

}  // namespace colweave
