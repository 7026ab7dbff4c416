#include "base/run_end.h"

#include <algorithm>
#include <cstring>

namespace colweave {

namespace {

struct FailureRow {
  FailureCode code;
  std::string_view text;
};

constexpr FailureRow kFailureRows[] = {
    {FailureCode::IllegalFunctionCall, "Illegal function call"},
    {FailureCode::Overflow, "Overflow"},
    {FailureCode::OutOfMemory, "Out of memory"},
    {FailureCode::TypeMismatch, "Type mismatch"},
    {FailureCode::BadFileNameOrNumber, "Bad file name or number"},
    {FailureCode::FileNotFound, "File not found"},
    {FailureCode::BadFileMode, "Bad file mode"},
    {FailureCode::FileAlreadyOpen, "File already open"},
    {FailureCode::DeviceIoError, "Device I/O error"},
    {FailureCode::DiskFull, "Disk full"},
    {FailureCode::InputPastEndOfFile, "Input past end of file"},
    {FailureCode::BadFileName, "Bad file name"},
    {FailureCode::TooManyFiles, "Too many files"},
    {FailureCode::DeviceUnavailable, "Device unavailable"},
    {FailureCode::PermissionDenied, "Permission denied"},
    {FailureCode::PathFileAccessError, "Path/File access error"},
    {FailureCode::PathNotFound, "Path not found"},
};

constexpr std::string_view kStopText = "STOP";
constexpr std::string_view kUnprintable = "Unprintable error";

// Four upper-case hexadecimal digits, leading zeros kept.
std::string_view Hex4(uint16_t value, char (&digits)[4]) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i)
    digits[i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
  return {digits, 4};
}

}  // namespace

std::string_view FailureTexts(FailureCode code) {
  for (const FailureRow& row : kFailureRows) {
    if (row.code == code) return row.text;
  }
  return kUnprintable;
}

void EndRun(const RunEnd& end) { throw end; }

void StopRun(FailureLocation where) {
  throw RunEnd{EndKind::Stop, FailureCode::None, where};
}

void FailRun(FailureCode code, FailureLocation where, EndDetail detail,
             int channel) {
  throw RunEnd{EndKind::Failure, code, where, FileCause::None, detail, channel};
}

void BreakRun() { throw RunEnd{EndKind::Break}; }

ReportLine::ReportLine(const RunEnd& end) {
  Append(end.kind == EndKind::Stop ? kStopText : FailureTexts(end.code));
  Append(" in module ");
  Append(kMainUnit);
  Append(" at address ");
  char digits[4];
  Append(Hex4(end.where.base, digits));
  Append(":");
  Append(Hex4(end.where.offset, digits));
}

void ReportLine::Append(std::string_view piece) {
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
      return 130;
  }
  return 1;
}

}  // namespace colweave
