/*
 * Gives the tests a real directory to work in, a scoped change of the working directory and a
 * check on how a run ends. Constructors set things up and throw on failure, and destructors undo
 * them.
 */
#include "test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace colweave {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "colweave-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which matters because an exception
  // leaving a destructor terminates the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(Path(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream file(Path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(Path(name));
}

void ExpectEnd(EndKind kind, FailureCode code,
               const std::function<void()>& body) {
  try {
    body();
  } catch (const RunEnd& end) {
    EXPECT_EQ(static_cast<int>(kind), static_cast<int>(end.kind));
    EXPECT_EQ(static_cast<int>(code), static_cast<int>(end.code))
        << "ended with " << FailureTexts(end.code);
    // Only a body that returns normally may reach the failure below.
    return;
  }
  ADD_FAILURE() << "the run did not end";
}

}  // namespace colweave
