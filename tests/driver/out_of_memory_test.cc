// Every allocation of a whole run made to fail in turn, and every one
// after it: the run must end with "Out of memory" (or complete, when it
// needed no more), and a run that fails must leave the old output as it
// was and no other file. This binary replaces the global allocation functions,
// so it is a program of its own; a sanitizer's allocator cannot be replaced,
// and there the case is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "control_row.h"
#include "driver/run_program.h"
#include "platform/posix.h"
#include "test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLWEAVE_OWN_ALLOCATOR 0
#endif
#endif
#if !defined(COLWEAVE_OWN_ALLOCATOR) && defined(__SANITIZE_ADDRESS__)
#define COLWEAVE_OWN_ALLOCATOR 0
#endif
#ifndef COLWEAVE_OWN_ALLOCATOR
#define COLWEAVE_OWN_ALLOCATOR 1
#endif

namespace {

std::atomic<long> g_allocations{0};
// Allocations from this one on fail; 0 while none may.
std::atomic<long> g_fail_from{0};

[[maybe_unused]] bool NextAllocationFails() {
  const long n = ++g_allocations;
  const long from = g_fail_from.load();
  return from != 0 && n >= from;
}

}  // namespace

#if COLWEAVE_OWN_ALLOCATOR
void* operator new(std::size_t size) {
  if (NextAllocationFails()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (NextAllocationFails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace colweave {
namespace {

std::string Lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += std::string(40, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return bytes;
}

// One run with allocations failing from `fail_from` on (0: none fail), on
// the real system, since a fake would take memory of its own on the way:
// standard input comes from a file and standard output goes into one.
// Names in other letters take the case-blind walk; a KYBD: row reads
// standard input; 250 lines give progress lines.
struct Outcome {
  int status;
  std::string console;
  std::string output;
  long allocations;
};

Outcome RunWithAllocationsFailingFrom(const TempDir& dir,
                                      const std::vector<const char*>& argv,
                                      long fail_from) {
  dir.Write("out.txt", "old\r\n");
  dir.Write("typed.txt", "typed line\n");
  const int saved_in = dup(0);
  const int saved_out = dup(1);
  const int in = open("typed.txt", O_RDONLY);
  const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(out, 1);
  close(in);
  close(out);
  int status;
  long allocations;
  {
    PosixProcess process;
    PosixFileSystem files(process);
    PosixTerminal terminal(process);
    g_allocations = 0;
    g_fail_from = fail_from;
    status = RunCommandLine(process, files, terminal,
                            static_cast<int>(argv.size()), argv.data());
    g_fail_from = 0;
    allocations = g_allocations;
  }
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  return {status, dir.Read("console.txt"), dir.Read("out.txt"), allocations};
}

constexpr std::string_view kStartUpReport = "\r\nOut of memory\r\n";

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutOfMemory, EveryAllocationThatFailsEndsTheRunBeforeTheOutputIsEmptied) {
  if (!COLWEAVE_OWN_ALLOCATOR) {
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced";
  }
  const std::vector<const char*> argv = {"colweave", "job.ctl", "OUT.TXT"};
  TempDir dir;
  WorkingDirectory in_dir(dir.path());
  dir.Write("job.ctl", ControlRow("DATA.TXT", 1, 32767, 1, 20, 1, 'Y') +
                           ControlRow("data.txt", 1, 32767, 21, 30, 0, 'N') +
                           ControlRow("KYBD:", 1, 9, 1, 5, 0, 'Y'));
  dir.Write("data.txt", Lines(250));

  const Outcome whole = RunWithAllocationsFailingFrom(dir, argv, 0);
  ASSERT_EQ(0, whole.status) << Escaped(whole.console);
  const std::vector<std::string> names = NamesIn(dir.path());
  ASSERT_NE("old\r\n", whole.output);
  ASSERT_GT(whole.allocations, 0);
  RecordProperty("allocations", std::to_string(whole.allocations));

  for (long from = 1; from <= whole.allocations; ++from) {
    SCOPED_TRACE("allocations failing from number " + std::to_string(from));
    const Outcome run = RunWithAllocationsFailingFrom(dir, argv, from);
    if (run.status == 0) {
      EXPECT_EQ(whole.output, run.output);
      continue;
    }
    EXPECT_EQ(1, run.status);
    // The failure report, or the start-up report when not even the
    // command line's words or the console had room.
    const std::string report =
        "\r\nOut of memory in module COLWEAVE at address ";
    EXPECT_TRUE(run.console.rfind(report) != std::string::npos ||
                run.console == kStartUpReport)
        << Escaped(run.console.substr(
               run.console.size() > 200 ? run.console.size() - 200 : 0));
    ASSERT_EQ("old\r\n", run.output) << "the old output was changed";
    EXPECT_EQ(names, NamesIn(dir.path())) << "a file was left behind";
  }
}

TEST(OutOfMemory, TheHelpIsWrittenWholeOrGivesTheStartUpReport) {
  if (!COLWEAVE_OWN_ALLOCATOR) {
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced";
  }
  const std::vector<const char*> argv = {"colweave", "--help"};
  TempDir dir;
  WorkingDirectory in_dir(dir.path());
  const Outcome whole = RunWithAllocationsFailingFrom(dir, argv, 0);
  ASSERT_EQ(0, whole.status);
  ASSERT_GT(whole.allocations, 0);
  for (long from = 1; from <= whole.allocations; ++from) {
    SCOPED_TRACE("allocations failing from number " + std::to_string(from));
    const Outcome run = RunWithAllocationsFailingFrom(dir, argv, from);
    if (run.status == 0) {
      EXPECT_EQ(whole.console, run.console);
    } else {
      EXPECT_EQ(1, run.status);
      EXPECT_EQ(kStartUpReport, run.console);
    }
  }
}

}  // namespace
}  // namespace colweave
