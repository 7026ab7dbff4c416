// Ctrl-C at any instant of a run that waits for its input ends it: no
// signal is lost between the run's look at it and a wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control_row.h"
#include "e2e/process.h"

namespace colweave::e2e {
namespace {

// How the run reads the FIFO that the test feeds byte by byte.
struct Reading {
  const char* name;
  bool as_standard_input;  // KYBD: on standard input, or the FIFO by name
};

// 2,000 runs, each reading a FIFO fed one byte at a time and never ended,
// each sent one SIGINT at a random instant: from before the program
// catches it, through the open and the first wait for a writer, to the
// reads between bytes. Every run ends with 130, and none waits on. The
// program's reads begin late, so that a signal that comes between the
// look at the Ctrl-C and the read would be lost there; under a sanitizer,
// which takes the read call, the program is the one built.
TEST(CtrlCStress, ARunThatWaitsForItsInputEndsAtOneSigintEveryTime) {
  constexpr int kRunsEach = 1000;
  constexpr int kWorkers = 4;
  constexpr int kBytes = 60;
  constexpr auto kByteGap = std::chrono::microseconds(150);
  // The signal falls anywhere from the start to a little past the bytes
  // and the late read after the last of them.
  constexpr int64_t kSpanUs = kBytes * 150 * 3 / 2 + 2000;
  std::map<std::string, int> counts;
  std::mutex counted;
  auto worker = [&](int id, const Reading& reading) {
    ScratchFolder f("ctrl-c-" + std::to_string(id));
#ifdef COLWEAVE_SLOW_READS_BINARY
    f.options.binary = COLWEAVE_SLOW_READS_BINARY;
#endif
    std::mt19937 random(static_cast<unsigned>(id) * 7919u + 17u);
    for (int run = 0; run < kRunsEach / kWorkers * 2; ++run) {
      // A FIFO of its own for each run: nothing of an earlier run's is in
      // it.
      const std::string name = "fifo-" + std::to_string(run) + ".txt";
      const std::string fifo = f.dir + "/" + name;
      ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
      WriteFile(f.dir + "/job.ctl",
                ControlRow(reading.as_standard_input ? "KYBD:" : name, 1, 32767,
                           1, 5, 0, 'Y'));
      if (reading.as_standard_input) f.options.stdin_file = fifo;
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, kSpanUs)(random));
      std::thread feeder;
      std::thread killer;
      std::atomic<bool> hung{false};
      std::atomic<bool> ended{false};
      f.options.started = [&](pid_t pid) {
        const int handle = ProcessHandle(pid);
        killer = std::thread([&, handle] {
          std::this_thread::sleep_for(delay);
          SignalProcess(handle, SIGINT);
          if (!EndsWithin(handle, 3000)) {
            hung = true;
            SignalProcess(handle, SIGKILL);
            EndsWithin(handle, 10000);
          }
          ended = true;
          close(handle);
        });
        feeder = std::thread([&] {
          // The writer's end, once the run has opened the reader's: it
          // stays open, so that the input never ends of itself.
          int writer = -1;
          while (!ended && writer < 0) {
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) std::this_thread::sleep_for(kByteGap);
          }
          for (int i = 0; i < kBytes && !ended; ++i) {
            if (write(writer, i % 6 == 5 ? "\n" : "x", 1) < 0) break;
            std::this_thread::sleep_for(kByteGap);
          }
          while (!ended) std::this_thread::sleep_for(kByteGap);
          if (writer >= 0) close(writer);
        });
      };
      const ProcessResult result = RunColweave(f.args, f.options);
      killer.join();
      feeder.join();
      unlink(fifo.c_str());
      std::lock_guard<std::mutex> lock(counted);
      if (hung) ++counts["hung until killed"];
      ++counts["status " + std::to_string(result.status)];
      if (result.status != 130) {
        std::printf("run %d of %s ended with %d: %s\n", run, reading.name,
                    result.status, Escaped(result.out).c_str());
      }
    }
  };
  const Reading kReadings[] = {{"a FIFO named in the control file", false},
                               {"KYBD: on a FIFO standard input", true}};
  std::vector<std::thread> workers;
  for (int id = 0; id < kWorkers; ++id) {
    workers.emplace_back(worker, id, kReadings[id % 2]);
  }
  for (std::thread& t : workers) t.join();
  for (const auto& [outcome, count] : counts) {
    std::printf("%s: %d\n", outcome.c_str(), count);
  }
  EXPECT_EQ(0, counts["hung until killed"]);
  EXPECT_EQ(2 * kRunsEach, counts["status 130"]);
}

}  // namespace
}  // namespace colweave::e2e
