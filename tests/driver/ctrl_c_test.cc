// The user's Ctrl-C at every wait of a run, at each moment it can land
// there: the run ends with the break end, and the old output is whole;
// once the output has its name, the run is done all the same.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control_row.h"
#include "driver/run_program.h"
#include "test_support.h"

namespace colweave {
namespace {

// A run's parts on fakes, with data.txt, an old out.txt and the job.
struct Fakes {
  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  FakeFolder dir{files};
};

constexpr char kLines[] = "one\r\ntwo\r\nthree\r\n";
constexpr char kOld[] = "old\r\n";

// One way a run waits, and the job that makes it wait there.
struct WaitCase {
  const char* name;
  std::function<void(Fakes&)> arrange;
  std::vector<std::string> words = {"job.ctl", "out.txt"};
};

const WaitCase kWaitCases[] = {
    {"the reads of a FIFO input",
     [](Fakes& f) {
       f.files.MakeFifo(f.dir.Path("fifo.txt"), kLines);
       f.dir.Write("job.ctl", ControlRow("fifo.txt", 1, 99, 1, 5, 0, 'Y'));
     }},
    {"the reads of standard input through KYBD:",
     [](Fakes& f) {
       f.process.in = kLines;
       f.process.in_by_lines = true;
       f.dir.Write("job.ctl", ControlRow("KYBD:", 1, 99, 1, 5, 0, 'Y'));
     }},
    {"the reply to the question, byte by byte",
     [](Fakes& f) {
       f.process.in = "out.txt\n";
       f.dir.Write("job.ctl", ControlRow("data.txt", 1, 99, 1, 5, 0, 'Y'));
     },
     {"job.ctl"}},
    {"the console's writes, for their reader",
     [](Fakes& f) {
       f.terminal.console_waits = true;
       f.dir.Write("job.ctl", ControlRow("data.txt", 1, 99, 1, 5, 0, 'Y'));
     }},
    {"the open of a FIFO output, for its reader",
     [](Fakes& f) {
       f.files.MakeFifo(f.dir.Path("out.fifo"), "");
       f.dir.Write("job.ctl", ControlRow("data.txt", 1, 99, 1, 5, 0, 'Y'));
     },
     {"job.ctl", "out.fifo"}},
};

int RunWaiting(Fakes& f, const WaitCase& c) {
  f.dir.Write("data.txt", kLines);
  f.dir.Write("out.txt", kOld);
  c.arrange(f);
  std::vector<std::string_view> words(c.words.begin(), c.words.end());
  return RunProgram(f.process, f.files, f.terminal, CommandTailFrom(words),
                    kMinBlockSize);
}

TEST(CtrlC, AtEveryWaitAndEveryMomentEndsTheRunWithTheBreakEnd) {
  using Moment = FakeProcess::Moment;
  for (const WaitCase& c : kWaitCases) {
    SCOPED_TRACE(c.name);
    // Whether the output had its name at each wait.
    std::vector<bool> named;
    {
      Fakes f;
      f.process.on_wait = [&] {
        named.push_back(!f.files.log.names_taken.empty());
      };
      ASSERT_EQ(0, RunWaiting(f, c)) << Escaped(f.terminal.out);
    }
    const int waits = static_cast<int>(named.size());
    ASSERT_GT(waits, 0);
    for (int at = 1; at <= waits; ++at) {
      for (Moment moment :
           {Moment::BeforeWait, Moment::InWait, Moment::AfterWait}) {
        SCOPED_TRACE("wait " + std::to_string(at) + " of " +
                     std::to_string(waits) + ", moment " +
                     std::to_string(static_cast<int>(moment)));
        Fakes f;
        f.process.ctrl_c_at_wait = at;
        f.process.ctrl_c_moment = moment;
        const int status = RunWaiting(f, c);
        if (named[at - 1]) {
          EXPECT_EQ(0, status);
          EXPECT_EQ("one  \r\ntwo  \r\nthree\r\n", f.dir.Read("out.txt"));
          continue;
        }
        EXPECT_EQ(130, status);
        EXPECT_EQ(kOld, f.dir.Read("out.txt"));
        EXPECT_EQ(std::string::npos, f.terminal.out.find("Done."));
        if (!f.terminal.console_waits) {
          EXPECT_NE(std::string::npos, f.terminal.out.find("*Break*"))
              << Escaped(f.terminal.out);
        }
      }
    }
  }
}

}  // namespace
}  // namespace colweave
