// Runs that meet a fault of the system: a full disk, refused access, a
// closed pipe, too few descriptors, a link to an input.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A control row for `name` taking columns 1-60 of lines 1-32767.
std::string ControlRow(const std::string& name) {
  std::string row = name;
  row.resize(20, ' ');
  return row + "         1     32767         1        60         0\r\n";
}

bool EndsWithReport(const std::string& out, const std::string& failure) {
  std::string tail = "\r\n" + failure + " in module COLWEAVE at address ";
  size_t at = out.rfind(tail);
  return at != std::string::npos && out.size() == at + tail.size() + 11;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("colweave-fault-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    std::string data;
    for (int i = 0; i < 3000; ++i) data += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
    WriteAll(dir / "data.txt", data);
    WriteAll(dir / "job.ctl", ControlRow("data.txt"));
  }
  void TearDown() override { fs::remove_all(dir); }

  // What a complete output file of job.ctl holds.
  std::string ExpectedOutput() {
    std::string out;
    for (int i = 0; i < 3000; ++i) out += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    return out;
  }

  RunOptions In(const fs::path& cwd) {
    RunOptions options;
    options.cwd = cwd.string();
    return options;
  }

  fs::path dir;
};

TEST_F(FaultTest, OutputToDevFullIsDiskFull) {
  ProcessResult result = RunColweave({"job.ctl", "/dev/full"}, In(dir));
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "Disk full")) << Escaped(result.out);
}

TEST_F(FaultTest, AFullFileSystemKeepsEveryAcceptedByte) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fs::path small = dir / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  ProcessResult result = RunColweave({"job.ctl", "small/out.txt"}, In(dir));
  std::string written = ReadAll(small / "out.txt");
  umount(small.c_str());
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "Disk full")) << Escaped(result.out);
  std::string expected = ExpectedOutput();
  ASSERT_GT(written.size(), 0u);
  ASSERT_LT(written.size(), expected.size());
  EXPECT_EQ(expected.substr(0, written.size()), written);
}

TEST_F(FaultTest, AClosedPipeOrFullDeviceOnStandardOutputStillCompletesTheFile) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  close(ends[0]);
  RunOptions options = In(dir);
  options.stdout_fd = ends[1];
  ProcessResult result = RunColweave({"job.ctl", "out.txt"}, options);
  close(ends[1]);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(ExpectedOutput(), ReadAll(dir / "out.txt"));

  fs::remove(dir / "out.txt");
  options.stdout_fd = -1;
  options.stdout_file = "/dev/full";
  result = RunColweave({"job.ctl", "out.txt"}, options);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(ExpectedOutput(), ReadAll(dir / "out.txt"));
}

TEST_F(FaultTest, AnOutputLinkToAnInputLeavesTheInputWhole) {
  fs::create_symlink(dir / "data.txt", dir / "link.txt");
  std::string before = ReadAll(dir / "data.txt");
  ProcessResult result = RunColweave({"job.ctl", "link.txt"}, In(dir));
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "File already open")) << Escaped(result.out);
  EXPECT_EQ(before, ReadAll(dir / "data.txt"));
}

TEST_F(FaultTest, RefusedAccessIsPathFileAccessError) {
  if (geteuid() != 0) {
    // Without root the files below are simply ours to refuse.
    fs::permissions(dir / "data.txt", fs::perms::none);
    ProcessResult result = RunColweave({"job.ctl", "out.txt"}, In(dir));
    fs::permissions(dir / "data.txt", fs::perms::owner_all);
    EXPECT_TRUE(EndsWithReport(result.out, "Path/File access error"));
    return;
  }
  RunOptions options = In(dir);
  options.uid = kNobody;
  fs::permissions(dir / "data.txt", fs::perms::none);
  ProcessResult result = RunColweave({"job.ctl", "out.txt"}, options);
  ASSERT_NE(125, result.status) << "cannot run as an unprivileged user";
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "Path/File access error")) << Escaped(result.out);

  fs::permissions(dir / "data.txt", fs::perms::all);
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_all);
  result = RunColweave({"job.ctl", "locked/out.txt"}, options);
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "Path/File access error")) << Escaped(result.out);

  WriteAll(dir / "readonly.txt", "old\r\n");
  fs::permissions(dir / "readonly.txt", fs::perms::owner_read | fs::perms::others_read);
  result = RunColweave({"job.ctl", "readonly.txt"}, options);
  EXPECT_TRUE(EndsWithReport(result.out, "Path/File access error")) << Escaped(result.out);
  EXPECT_EQ("old\r\n", ReadAll(dir / "readonly.txt"));
}

TEST_F(FaultTest, TooFewDescriptorsForTheInputsIsFileNotFound) {
  std::string control;
  for (int i = 1; i <= 8; ++i) {
    std::string name = "in" + std::to_string(i) + ".txt";
    WriteAll(dir / name, "x\r\n");
    control += ControlRow(name);
  }
  WriteAll(dir / "many.ctl", control);
  RunOptions options = In(dir);
  options.shell_prefix = "ulimit -n 8;";
  ProcessResult result = RunColweave({"many.ctl", "out.txt"}, options);
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "File not found")) << Escaped(result.out);
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
}

TEST_F(FaultTest, AnInputThatIsADirectoryIsRefused) {
  fs::create_directories(dir / "folder");
  WriteAll(dir / "dir.ctl", ControlRow("folder"));
  ProcessResult result = RunColweave({"dir.ctl", "out.txt"}, In(dir));
  EXPECT_EQ(1, result.status);
  EXPECT_TRUE(EndsWithReport(result.out, "Path/File access error")) << Escaped(result.out);
}

}  // namespace
}  // namespace colweave::e2e
