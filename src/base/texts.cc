#include "base/texts.h"

#include <iterator>

namespace colweave::texts {

std::string Filled(std::string_view pattern,
                   std::initializer_list<std::string_view> values) {
  std::string text;
  const std::string_view* value = values.begin();
  for (size_t at = 0; at < pattern.size();) {
    const size_t mark = pattern.find("{}", at);
    if (mark == std::string_view::npos || value == values.end()) {
      text.append(pattern.substr(at));
      break;
    }
    text.append(pattern.substr(at, mark - at));
    text.append(*value++);
    at = mark + 2;
  }
  return text;
}

const std::string_view kEveryText[] = {
    kBanner,
    kUsage,
    kSeeDocumentation,
    kAskOutputName,
    kRedoFromStart,
    kInputEcho,
    kBuilding,
    kLineNumber,
    kDone,
    kDoneTail,
    kSameFileLines[0],
    kSameFileLines[1],
    kSameFileLines[2],
    kSameFileLines[3],
    kColumnMessage,
    kSpacesMessage,
    kTooManyMessage,
    kPastEndMessage,
    kFileNameLabel,
    kStartColumnLabel,
    kEndColumnLabel,
    kNumSpacesLabel,
    kStartLineLabel,
    kStop,
    kInModule,
    kAtAddress,
    kBreak,
    kPausePrompt,
    kUnprintable,
    kOutOfMemory,
    kProgram,
    kWarning,
    kStopped,
    kNoControlFile,
    kStrictStop,
    kStrictFinding,
    kUnknownOption,
    kExtraOperand,
    kNoOutputName,
    kTryHelp,
    kWriteError,
    kStandardInput,
    kStandardOutput,
    kSameFileFinding,
    kEndColumnFinding,
    kStartColumnFinding,
    kSpacesFinding,
    kTooManyFinding,
    kPastEndFinding,
    kField,
    kNumberEnds,
    kNoLinesBelowStart,
    kNoLinesBelowOne,
    kFullNameHint,
    kInputLineTooLong,
    kOutputLineTooLong,
    kFileInRun,
    kConsoleFile,
    kChannelOpen,
    kNoStandardInput,
    kNoStandardOutput,
    kNoReply,
    kReadOnlyFile,
    kDirectory,
    kForeignLink,
    kEmptyName,
    kBlankName,
    kOutOfRange,
    kNoNewFileInFolder,
    kNoRenameInFolder,
    kTabInName,
    kDashInControlFile,
    kNoPermission,
    kLocked,
    kTooManyOpen,
    kNoSpace,
    kReadOnlyMedium,
    kInputOutputError,
    kNameTooLong,
    kNoDevice,
    kNameTaken,
    kFolderGone,
    kFileGone,
};
const size_t kEveryTextCount = std::size(kEveryText);

}  // namespace colweave::texts
