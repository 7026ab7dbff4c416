// Golden cases: each folder under tests/golden is one run of the program.
//   args            one argument per line (no file: no arguments)
//   stdin           bytes for standard input (no file: empty)
//   env             NAME=value lines added to the clean environment
//   in/             copied to a fresh temporary directory, the working one
//   expect/stdout   standard output, byte for byte
//   expect/stderr   standard error, byte for byte (no file: nothing)
//   expect/status   the exit status
//   expect/files/   every file that is new or changed afterwards; every
//                   other file must still hold what in/ gave it
// COLWEAVE_BLESS=1 rewrites expect/ from the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> lines;
  if (!fs::exists(path)) return lines;
  std::istringstream text(ReadFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Regular files under `root`, by relative name.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(COLWEAVE_GOLDEN_DIR)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether two names under `root` differ in letter case only.
bool HasNamesDifferingInCaseOnly(const fs::path& root) {
  std::map<std::string, int> folded;
  if (!fs::exists(root)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    if (++folded[name] > 1) return true;
  }
  return false;
}

// Whether the file system of `folder` tells "a" from "A".
bool TellsLetterCaseApart(const fs::path& folder) {
  WriteFile(folder / "case-probe", "");
  const bool apart = !fs::exists(folder / "CASE-PROBE");
  fs::remove(folder / "case-probe");
  return apart;
}

// The help names the configured documentation folder; the expected text
// has kDocDirMark in its place.
constexpr std::string_view kDocDirMark = "@DOCDIR@";

std::string Replaced(std::string text, std::string_view from,
                     std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, Run) {
  const fs::path folder = fs::path(COLWEAVE_GOLDEN_DIR) / GetParam();
  const fs::path work =
      fs::temp_directory_path() /
      ("colweave-golden-" + GetParam() + "-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  if (HasNamesDifferingInCaseOnly(folder / "in") &&
      !TellsLetterCaseApart(work)) {
    fs::remove_all(work);
    GTEST_SKIP() << "the temporary folder " << work.parent_path()
                 << " folds letter case, and this case has names that "
                    "differ in case only";
  }
  if (fs::exists(folder / "in")) {
    fs::copy(folder / "in", work, fs::copy_options::recursive);
  }

  RunOptions options;
  options.cwd = work.string();
  options.stdin_bytes =
      fs::exists(folder / "stdin") ? ReadFile(folder / "stdin") : "";
  options.env = LinesOf(folder / "env");
  ProcessResult result = RunColweave(LinesOf(folder / "args"), options);

  const std::map<std::string, std::string> inputs = FilesUnder(folder / "in");
  std::map<std::string, std::string> changed;
  for (const auto& [name, bytes] : FilesUnder(work)) {
    auto input = inputs.find(name);
    if (input == inputs.end() || input->second != bytes) changed[name] = bytes;
  }
  for (const auto& [name, bytes] : inputs) {
    if (!fs::exists(work / name)) changed[name] = "(removed)";
  }

  const char* bless = std::getenv("COLWEAVE_BLESS");
  if (bless != nullptr && std::string(bless) == "1") {
    fs::remove_all(folder / "expect");
    WriteFile(folder / "expect" / "stdout",
              Replaced(result.out, COLWEAVE_DOC_DIR, kDocDirMark));
    if (!result.err.empty()) {
      WriteFile(folder / "expect" / "stderr", result.err);
    }
    WriteFile(folder / "expect" / "status",
              std::to_string(result.status) + "\n");
    for (const auto& [name, bytes] : changed) {
      WriteFile(folder / "expect" / "files" / name, bytes);
    }
  } else {
    const std::string expected_out = Replaced(
        ReadFile(folder / "expect" / "stdout"), kDocDirMark, COLWEAVE_DOC_DIR);
    EXPECT_EQ(expected_out, result.out) << Difference(expected_out, result.out);
    const std::string expected_err = ReadFile(folder / "expect" / "stderr");
    EXPECT_EQ(expected_err, result.err) << Difference(expected_err, result.err);
    EXPECT_EQ(std::stoi(ReadFile(folder / "expect" / "status")), result.status);
    const std::map<std::string, std::string> expected_files =
        FilesUnder(folder / "expect" / "files");
    for (const auto& [name, bytes] : expected_files) {
      auto got = changed.find(name);
      if (got == changed.end()) {
        ADD_FAILURE() << name << " was expected to be written";
        continue;
      }
      EXPECT_EQ(bytes, got->second)
          << name << ": " << Difference(bytes, got->second);
    }
    for (const auto& [name, bytes] : changed) {
      if (!expected_files.count(name)) {
        ADD_FAILURE() << name << " changed unexpectedly: "
                      << Escaped(bytes.substr(0, 80));
      }
    }
  }
  fs::remove_all(work);
}

// The shipped demo, and the same files with every CR LF made LF as a
// Linux editor saves them: one output, byte for byte.
TEST(Demo, LfCopyWritesTheSameOutputAsTheShippedOne) {
  std::string outputs[2];
  for (int lf = 0; lf < 2; ++lf) {
    const fs::path work =
        fs::temp_directory_path() / ("colweave-demo-" + std::to_string(lf) +
                                     "-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(COLWEAVE_EXAMPLES_DIR)) {
      std::string bytes = ReadFile(entry.path());
      ASSERT_NE(std::string::npos, bytes.find("\r\n")) << entry.path();
      if (lf == 1) std::erase(bytes, '\r');
      WriteFile(work / entry.path().filename(), bytes);
    }
    RunOptions options;
    options.cwd = work.string();
    ProcessResult result = RunColweave({"DEMO.CTL", "staff.txt"}, options);
    EXPECT_EQ(0, result.status) << Escaped(result.out);
    outputs[lf] = ReadFile(work / "staff.txt");
    fs::remove_all(work);
  }
  EXPECT_NE(std::string::npos, outputs[0].find("Lovelace"));
  EXPECT_EQ(outputs[0], outputs[1]) << Difference(outputs[0], outputs[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace colweave::e2e
