// Golden cases: each folder under tests/golden is one run of the program.
//   args            one argument per line (no file: no arguments)
//   stdin           bytes for standard input (no file: empty)
//   env             NAME=value lines added to the clean environment
//   in/             copied to a fresh temporary directory, the working one
//   expect/stdout   standard output, byte for byte
//   expect/status   the exit status
//   expect/files/   every file that is new or changed afterwards; every
//                   other file must still hold what in/ gave it
// COLWEAVE_BLESS=1 rewrites expect/ from the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, Run) {
  const fs::path folder = fs::path(COLWEAVE_GOLDEN_DIR) / GetParam();
  const fs::path work =
      fs::temp_directory_path() /
      ("colweave-golden-" + GetParam() + "-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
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
    WriteFile(folder / "expect" / "stdout", result.out);
    WriteFile(folder / "expect" / "status",
              std::to_string(result.status) + "\n");
    for (const auto& [name, bytes] : changed) {
      WriteFile(folder / "expect" / "files" / name, bytes);
    }
  } else {
    const std::string expected_out = ReadFile(folder / "expect" / "stdout");
    EXPECT_EQ(expected_out, result.out) << Difference(expected_out, result.out);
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
