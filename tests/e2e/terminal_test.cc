// The program on an interactive console: a pseudo-terminal for both
// standard input and standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

// The transcript without the echoes of `key` after the pause prompt: the
// terminal echoes a key pressed before the program went silent for its
// pause, or after it ended.
std::string WithoutEchoedKeys(std::string transcript, char key) {
  const std::string pause = "Hit any key to return to system";
  size_t at = transcript.find(pause);
  if (at == std::string::npos) return transcript;
  std::string tail = transcript.substr(at + pause.size());
  std::erase(tail, key);
  return transcript.substr(0, at + pause.size()) + tail;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("colweave-tty-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    std::ofstream(dir / "job.ctl", std::ios::binary)
        << "data.txt                     1         2         1         3\r\n";
    std::ofstream(dir / "data.txt", std::ios::binary) << "abcdef\r\nghijkl\r\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(TerminalTest, UsageStopsAndPausesForAKey) {
  TerminalSession session({}, dir.string());
  ASSERT_TRUE(session.WaitFor("Hit any key to return to system"))
      << Escaped(session.transcript());
  EXPECT_EQ(1, session.PressUntilExit("x"));
  EXPECT_EQ(
      "COLWEAVE  Weaves column slices of up to 10 text files into one file\r\n"
      "Usage: COLWEAVE controlfile  outfile\r\n"
      "See COLWEAVE.DOC for documentation\r\n\r\n\r\n"
      "STOP in module COLWEAVE at address 1F3A:0136\r\n"
      // Standard error is the terminal too.
      "colweave: no control file named\n\r\n"
      "Hit any key to return to system\r\n",
      WithoutEchoedKeys(session.transcript(), 'x'));
}

TEST_F(TerminalTest, CtrlCAtThePauseIsAnOrdinaryKey) {
  TerminalSession session({}, dir.string());
  ASSERT_TRUE(session.WaitFor("Hit any key to return to system"));
  EXPECT_EQ(1, session.PressUntilExit("\x03"));
}

// The reply to the question, typed a few keys at a time: each step's
// keys go as one write, and its echo is awaited before the next step.
TEST_F(TerminalTest, TheReplyIsTypedWithTheKeysOfTheTerminal) {
  struct Step {
    std::string keys;
    std::string echo;  // awaited after the keys; empty: none
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* output;
  };
  const Case kCases[] = {
      {"a quoted name with blanks",
       {{"  \"Woven File.txt\"  \r", ""}},
       "Woven File.txt"},
      {"Home and End as key sequences",
       {{"ut.tx", "ut.tx"}, {"\x1b[H", "\b\b\b\b\b"}, {"o\x1b[Ft\r", ""}},
       "out.txt"},
      {"an Esc pressed alone clears the reply",
       {{"junk", "junk"},
        {"\x1b", "junk\b\b\b\b    \b\b\b\b"},
        {"out.txt\r", ""}},
       "out.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TerminalSession session({"job.ctl"}, dir.string());
    ASSERT_TRUE(session.WaitFor("Enter output file name: "));
    for (const Step& step : c.steps) {
      session.Send(step.keys);
      if (!step.echo.empty()) {
        ASSERT_TRUE(session.WaitFor(step.echo))
            << Escaped(session.transcript());
      }
    }
    EXPECT_EQ(0, session.Finish());
    EXPECT_NE(std::string::npos,
              session.transcript().find("Done.  2  lines in output file.\r\n"))
        << Escaped(session.transcript());
    EXPECT_EQ("abc\r\nghi\r\n", ReadFile((dir / c.output).string()));
    // Only the output is new: no file was made of an edited-away reply.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(3u, files);
    fs::remove(dir / c.output);
  }
}

// With standard output redirected, the question goes to the output and
// the typing to the screen, also when standard input is the terminal
// opened for reading only (as after "< /dev/tty").
TEST_F(TerminalTest, WithOutputRedirectedTheTypingIsEchoedOnTheScreen) {
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "read-write");
    std::string log = (dir / "log.txt").string();
    TerminalSession session({"job.ctl"}, dir.string(), {log, read_only});
    ASSERT_TRUE(session.WaitForKeyEntry());
    session.Send(
        "ab\x7f"
        "c\r");
    EXPECT_EQ(0, session.Finish());
    EXPECT_EQ("ab\b \bc\r\n", session.transcript());
    EXPECT_NE(std::string::npos,
              ReadFile(log).find("Enter output file name: \r\n"
                                 "Input Echo\r\n"))
        << Escaped(ReadFile(log));
    EXPECT_EQ("abc\r\nghi\r\n", ReadFile((dir / "ac").string()));
  }
}

TEST_F(TerminalTest, CtrlCAtThePromptBreaksRightAfterTheTypedText) {
  TerminalSession session({"job.ctl"}, dir.string());
  ASSERT_TRUE(session.WaitFor("Enter output file name: "));
  session.Send("abc");
  ASSERT_TRUE(session.WaitFor("abc"));
  session.Send("\x03");
  ASSERT_TRUE(session.WaitFor("Hit any key to return to system"))
      << Escaped(session.transcript());
  EXPECT_EQ(130, session.PressUntilExit("k"));
  EXPECT_NE(std::string::npos,
            WithoutEchoedKeys(session.transcript(), 'k')
                .find("Enter output file name: abc*Break*\r\n"
                      "Hit any key to return to system\r\n"))
      << Escaped(session.transcript());
}

// Ctrl-C while the question's write waits for a reader that takes
// nothing ends the run there: the terminal's echo is off by then, but its
// Ctrl-C still signals until the question is written.
TEST_F(TerminalTest, CtrlCBreaksTheQuestionWhoseWriteWaits) {
  // The console's text before the question, as a first run shows it.
  std::string before;
  {
    const std::string log = (dir / "log.txt").string();
    TerminalSession session({"job.ctl"}, dir.string(), {log});
    ASSERT_TRUE(session.WaitForKeyEntry());
    session.Send("\x03");
    EXPECT_EQ(130, session.Finish());
    const std::string text = ReadFile(log);
    const size_t at = text.find("Enter output file name: ");
    ASSERT_NE(std::string::npos, at) << Escaped(text);
    before = text.substr(0, at);
  }
  // A pipe of one page with room for that text and no more.
  int ends[2];
  ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
  ASSERT_EQ(4096, fcntl(ends[1], F_SETPIPE_SZ, 4096));
  const std::string filler(4096 - before.size(), '.');
  ASSERT_EQ(static_cast<ssize_t>(filler.size()),
            write(ends[1], filler.data(), filler.size()));
  TerminalSession session({"job.ctl"}, dir.string(),
                          {"/proc/self/fd/" + std::to_string(ends[1])});
  close(ends[1]);
  ASSERT_TRUE(session.WaitForKeyEntry()) << Escaped(session.transcript());
  int queued = 0;
  for (int tries = 0; tries < 20000 && queued < 4096; ++tries) {
    if (ioctl(ends[0], FIONREAD, &queued) != 0) break;
    if (queued < 4096) usleep(1000);
  }
  ASSERT_EQ(4096, queued) << "the text before the question never came";
  EXPECT_EQ(130, session.PressUntilExit("\x03"));
  std::string piped(8192, '\0');
  const ssize_t got = read(ends[0], piped.data(), piped.size());
  close(ends[0]);
  ASSERT_GE(got, 0);
  piped.resize(static_cast<size_t>(got));
  EXPECT_EQ(filler + before, piped);
}

// The program writes CR LF itself: with the terminal's own translation on,
// each line end only gains the CR the terminal adds. --lf leaves the
// terminal its CR LF, and ends the output's lines with LF.
TEST_F(TerminalTest, LinesEndInCrLfWithOrWithoutTheTerminalsTranslation) {
  std::string transcripts[2];
  for (bool onlcr : {false, true}) {
    TerminalOptions options;
    options.onlcr = onlcr;
    TerminalSession session({"job.ctl", "out.txt"}, dir.string(), options);
    EXPECT_EQ(0, session.Finish());
    transcripts[onlcr] = session.transcript();
  }
  {
    TerminalSession session({"--lf", "job.ctl", "lf.txt"}, dir.string());
    EXPECT_EQ(0, session.Finish());
    EXPECT_EQ(transcripts[0], session.transcript());
    EXPECT_EQ("abc\nghi\n", ReadFile((dir / "lf.txt").string()));
  }
  EXPECT_NE(std::string::npos, transcripts[0].find("Input Echo\r\n"))
      << Escaped(transcripts[0]);
  EXPECT_EQ(std::string::npos, transcripts[0].find("\r\r"));
  std::string translated = transcripts[1];
  for (size_t at; (at = translated.find("\r\r\n")) != std::string::npos;) {
    translated.erase(at, 1);
  }
  EXPECT_EQ(transcripts[0], translated);
}

// Ctrl-C ends the run wherever it waits, with "*Break*" where the console
// stands and the break status; the pause follows when both standard
// handles are the terminal.
TEST_F(TerminalTest, CtrlCEndsTheRunWhereverItWaits) {
  struct Case {
    const char* name;
    std::string input;  // the control row's file name
    std::vector<std::string> args;
    bool stdin_pipe;
    std::string wait_for;  // the console text before the wait
  };
  const Case kCases[] = {
      {"the question, on a piped standard input",
       "data.txt",
       {"job.ctl"},
       true,
       "Enter output file name: "},
      {"the open of a FIFO that nobody writes",
       "fifo",
       {"job.ctl", "out.txt"},
       false,
       "Input Echo\r\nfifo"},
      {"an endless line from /dev/zero",
       "/dev/zero",
       {"job.ctl", "out.txt"},
       false,
       "Building output file\r\n"},
  };
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string row = c.input;
    row.resize(20, ' ');
    std::ofstream(dir / "job.ctl", std::ios::binary)
        << row << "         1         9         1         3\r\n";
    TerminalOptions options;
    options.stdin_pipe = c.stdin_pipe;
    TerminalSession session(c.args, dir.string(), options);
    ASSERT_TRUE(session.WaitFor(c.wait_for)) << Escaped(session.transcript());
    session.Send("\x03");
    ASSERT_TRUE(session.WaitFor("*Break*")) << Escaped(session.transcript());
    if (c.stdin_pipe) {
      EXPECT_EQ(130, session.Finish());
      // The terminal itself echoes the key as "^C".
      std::string shown = session.transcript();
      for (size_t at; (at = shown.find("^C")) != std::string::npos;) {
        shown.erase(at, 2);
      }
      EXPECT_NE(std::string::npos, shown.find(c.wait_for + "*Break*"))
          << Escaped(shown);
    } else {
      // A key pressed before the pause takes the terminal would be echoed
      // by it, and dropped: press once the pause is shown.
      ASSERT_TRUE(session.WaitFor("Hit any key to return to system"))
          << Escaped(session.transcript());
      EXPECT_EQ(130, session.PressUntilExit("k"));
      EXPECT_NE(std::string::npos,
                WithoutEchoedKeys(session.transcript(), 'k')
                    .find("*Break*\r\nHit any key to return to system\r\n"))
          << Escaped(session.transcript());
    }
  }
  // No line of /dev/zero ever ended, so the output holds none.
  EXPECT_EQ("", ReadFile((dir / "out.txt").string()));
}

// Ctrl-C while the output goes to a FIFO that a reader holds open but
// does not read, or has read a page of: the write that waits, or the one
// after a part of a block was taken, gives way to the break end. Nobody
// reads after the Ctrl-C, so a run that held on to its block would never
// end.
TEST_F(TerminalTest, CtrlCEndsTheRunWhileTheOutputWaitsForItsReader) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += std::string(70, 'x') + "\r\n";
  std::ofstream(dir / "data.txt", std::ios::binary) << data;
  std::ofstream(dir / "job.ctl", std::ios::binary)
      << "data.txt                     1     32767         1        60\r\n";
  ASSERT_EQ(0, mkfifo((dir / "outfifo").c_str(), 0600));
  struct Case {
    const char* name;
    bool reads_a_page;  // a pipe frees its room a page at a time
  };
  for (const Case& c : {Case{"not read", false}, Case{"a page read", true}}) {
    SCOPED_TRACE(c.name);
    TerminalOptions options;
    options.stdin_pipe = true;  // no pause after the break
    TerminalSession session({"job.ctl", "outfifo"}, dir.string(), options);
    ASSERT_TRUE(session.WaitFor("Building output file\r\n"))
        << Escaped(session.transcript());
    const int reader = open((dir / "outfifo").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    // The run is in a write that waits once the pipe is full and the run
    // sleeps in its wait.
    const auto wait_for_the_full_pipe = [&] {
      int queued = 0;
      for (int tries = 0; tries < 20000 && queued < capacity; ++tries) {
        if (ioctl(reader, FIONREAD, &queued) != 0) break;
        if (queued < capacity) usleep(1000);
      }
      ASSERT_GE(queued, capacity) << "the run never filled its output pipe";
      ASSERT_TRUE(WaitUntilSleepingIn(
          session.pid(),
          {SYS_ppoll, SYS_poll, SYS_write, SYS_writev, SYS_pwritev2}))
          << "the run never waited for its reader";
    };
    wait_for_the_full_pipe();
    if (c.reads_a_page) {
      char page[4096];
      ASSERT_EQ(static_cast<ssize_t>(sizeof page),
                read(reader, page, sizeof page));
      wait_for_the_full_pipe();
    }
    session.Signal(SIGINT);
    const int status = session.Finish();
    close(reader);
    EXPECT_EQ(130, status) << Escaped(session.transcript());
    EXPECT_NE(std::string::npos, session.transcript().find("*Break*"))
        << Escaped(session.transcript());
  }
}

// Ctrl-Z (SIGTSTP from the shell) where the program has the terminal raw:
// while the job is stopped the terminal has its modes from before the
// program started, and after SIGCONT the program takes the terminal again
// and goes on where it was.
TEST_F(TerminalTest, AStoppedJobLeavesTheTerminalAsItWasAndGoesOnAfterwards) {
  struct Case {
    const char* where;
    std::vector<std::string> args;
    std::string wait_for;
    std::string keys;  // typed after SIGCONT
    int status;
  };
  const Case kCases[] = {
      {"the question", {"job.ctl"}, "Enter output file name: ", "out.txt\r", 0},
      {"the exit pause", {}, "Hit any key to return to system", "x", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.where);
    TerminalOptions options;
    options.job_control = true;
    TerminalSession session(c.args, dir.string(), options);
    struct termios before;
    ASSERT_TRUE(session.ModesBeforeStart(&before));
    ASSERT_TRUE(session.WaitFor(c.wait_for)) << Escaped(session.transcript());
    ASSERT_TRUE(session.WaitForKeyEntry());
    // At the exit pause, the stop comes while the key is awaited.
    if (c.status != 0) {
      ASSERT_TRUE(WaitUntilSleepingIn(session.ProgramPid(), {SYS_read}));
    }
    session.SignalJob(SIGTSTP);
    ASSERT_TRUE(session.WaitUntilStopped()) << "the job did not stop";
    struct termios stopped;
    ASSERT_TRUE(session.Modes(&stopped));
    EXPECT_EQ(before.c_iflag, stopped.c_iflag);
    EXPECT_EQ(before.c_oflag, stopped.c_oflag);
    EXPECT_EQ(before.c_lflag, stopped.c_lflag);
    EXPECT_EQ(before.c_cc[VMIN], stopped.c_cc[VMIN]);
    EXPECT_EQ(before.c_cc[VTIME], stopped.c_cc[VTIME]);

    session.SignalJob(SIGCONT);
    ASSERT_TRUE(session.WaitForKeyEntry())
        << "the terminal was not taken again";
    if (c.status == 0) {
      session.Send(c.keys);
      EXPECT_EQ(0, session.Finish()) << Escaped(session.transcript());
      EXPECT_EQ("abc\r\nghi\r\n", ReadFile((dir / "out.txt").string()));
    } else {
      // The pause goes on: it ends at a key, not at the signal that
      // interrupted its wait.
      ASSERT_TRUE(WaitUntilSleepingIn(session.ProgramPid(), {SYS_read}))
          << "the exit pause ended without a key";
      EXPECT_EQ(c.status, session.PressUntilExit(c.keys));
    }
    struct termios after;
    ASSERT_TRUE(session.Modes(&after));
    EXPECT_EQ(before.c_lflag, after.c_lflag);
  }
}

// Every signal whose default action ends the program, at the question and
// at the exit pause: the terminal has its modes back.
// The output named "-" at the question, on a pipe whose reader goes: the
// run ends as SIGPIPE ends it, with the terminal as it was before.
TEST_F(TerminalTest, AClosedPipeEndsTheRunWithTheTerminalGivenBack) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += std::string(70, 'x') + "\r\n";
  std::ofstream(dir / "data.txt", std::ios::binary) << data;
  std::ofstream(dir / "job.ctl", std::ios::binary)
      << "data.txt                     1     32767         1        60\r\n";
  const fs::path fifo = dir / "stdout.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::thread reader([fifo] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char bytes[256];
    // The console's lines before the question, then the reader goes.
    if (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) close(fd);
  });
  TerminalOptions options;
  options.stdout_file = fifo.string();
  TerminalSession session({"job.ctl"}, dir.string(), options);
  ASSERT_TRUE(session.WaitForKeyEntry());
  session.Send("-\r");
  EXPECT_EQ(128 + SIGPIPE, session.Finish()) << Escaped(session.transcript());
  reader.join();
  EXPECT_EQ(std::string::npos, session.transcript().find(" in module "));
  struct termios mode;
  ASSERT_TRUE(session.Modes(&mode));
  EXPECT_EQ(static_cast<tcflag_t>(ICANON | ECHO),
            mode.c_lflag & (ICANON | ECHO));
}

TEST_F(TerminalTest, ASignalThatEndsTheProgramGivesTheTerminalItsModesBack) {
  for (int signal_number :
       {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN + 1}) {
    SCOPED_TRACE(signal_number);
    TerminalSession session({"job.ctl"}, dir.string());
    ASSERT_TRUE(session.WaitForKeyEntry());
    session.Signal(signal_number);
    EXPECT_EQ(128 + signal_number, session.Finish());
    struct termios mode;
    ASSERT_TRUE(session.Modes(&mode));
    EXPECT_EQ(static_cast<tcflag_t>(ICANON | ECHO),
              mode.c_lflag & (ICANON | ECHO));
  }
  // The exit pause, after the usage's stop.
  TerminalSession session({}, dir.string());
  ASSERT_TRUE(session.WaitFor("Hit any key to return to system"));
  ASSERT_TRUE(session.WaitForKeyEntry());
  session.Signal(SIGUSR2);
  EXPECT_EQ(128 + SIGUSR2, session.Finish());
  struct termios mode;
  ASSERT_TRUE(session.Modes(&mode));
  EXPECT_EQ(static_cast<tcflag_t>(ICANON | ECHO),
            mode.c_lflag & (ICANON | ECHO));
}

}  // namespace
}  // namespace colweave::e2e
