#ifndef COLWEAVE_TESTS_E2E_PROCESS_H_
#define COLWEAVE_TESTS_E2E_PROCESS_H_

#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "escaped.h"

namespace colweave::e2e {

struct ProcessResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, unless it went to a file
  int status = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
  std::string cwd = ".";
  std::string stdin_bytes;
  // Standard input stays open after stdin_bytes, with nothing more on it,
  // until the program ends: a read past them would wait for ever.
  bool hold_stdin_open = false;
  std::string stdin_file;        // when set, standard input comes from there
  std::string binary;            // when set, the program to run instead
  std::vector<std::string> env;  // NAME=value, added to a clean environment
  std::string stdout_file;       // when set, standard output is appended there
  int stdout_fd = -1;            // when set, standard output is this descriptor
  std::string shell_prefix;      // e.g. "ulimit -n 8;" run through sh
  bool close_stdout = false;     // start without standard output
  std::string stderr_file;       // when set, standard error goes there
  uid_t uid = 0;  // when not 0 (and we are root), run as this user
  // The program leads a process group of its own, as a shell's job does,
  // so that a signal to that group reaches it and nothing else.
  bool own_process_group = false;
  // Called with the program's process id as soon as it is started, while
  // the run goes on: where a test acts on the running program.
  std::function<void(pid_t)> started;
};

// Runs the built program with `args` (without the program name). It may
// not dump core: a test that ends it by a signal leaves nothing behind.
ProcessResult RunColweave(const std::vector<std::string>& args,
                          const RunOptions& options = {});

struct TerminalOptions {
  std::string stdout_file;       // when set, standard output goes there
  bool stdin_read_only = false;  // standard input: the terminal, read-only
  // Standard input: a pipe that nobody writes to (the session holds its
  // other end open).
  bool stdin_pipe = false;
  // The terminal's own LF to CR LF translation; off, the transcript holds
  // exactly the bytes the program wrote.
  bool onlcr = false;
  // The program runs as a job of a small shell, in a process group of its
  // own in the terminal's foreground, so that it can be stopped (a group
  // without a shell is orphaned, and SIGTSTP passes it by).
  bool job_control = false;
};

// The program under a pseudo-terminal: standard input and output are the
// terminal unless `options` say otherwise. Reads wait for text, never for
// time, with a generous deadline.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& args, const std::string& cwd,
                  const TerminalOptions& options = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void Send(const std::string& keys);
  // Reads until the transcript contains `text`; false at the deadline.
  bool WaitFor(const std::string& text);
  // Waits until the program has taken the terminal for key entry (no
  // line editing, no echo by the terminal); false at the deadline.
  bool WaitForKeyEntry();
  // Presses `key` again and again until the program ends (a key pressed
  // before it waits is dropped as typed ahead), then reads to the end and
  // returns the exit status.
  int PressUntilExit(const std::string& key);
  // Reads to the end and returns the exit status.
  int Finish();
  void Signal(int signal_number);
  // Sends `signal_number` to the terminal's foreground process group, the
  // program's job.
  void SignalJob(int signal_number);
  // Waits until the job is stopped; false at the deadline.
  bool WaitUntilStopped();
  // The terminal's modes just before the program started (job control
  // sessions only); false when unknown.
  bool ModesBeforeStart(struct termios* mode) const;
  // The terminal's modes as the program left them; false when unknown.
  bool Modes(struct termios* mode);
  const std::string& transcript() const { return transcript_; }
  pid_t pid() const { return child_; }
  // The program's process: the terminal's foreground job, which under
  // job control is the one the shell started.
  pid_t ProgramPid() const { return tcgetpgrp(master_); }

 private:
  bool ReadSome(int timeout_ms);

  int master_ = -1;
  int input_writer_ = -1;  // the other end of a piped standard input
  pid_t child_ = -1;
  std::string transcript_;
  bool have_start_modes_ = false;
  struct termios start_modes_ {};
};

// A fresh folder under the temporary one (or `base`) for one case, its
// run's working directory, removed with everything in it afterwards.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& name, std::string base = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string dir;
  RunOptions options;
  std::vector<std::string> args = {"job.ctl", "out.txt"};
  std::function<void()> cleanup;  // run before the folder is removed
};

// A descriptor for the process `pid`: a signal through it never reaches
// another process that took the number since, and it shows when the
// process has ended (EndsWithin: false at the deadline).
int ProcessHandle(pid_t pid);
void SignalProcess(int handle, int signal_number);
bool EndsWithin(int handle, int milliseconds);
// Waits until `pid` sleeps in one of the system calls `calls` (SYS_
// numbers, as /proc/PID/syscall shows the call a process sleeps in): the
// event a test acts on where it would otherwise sleep and hope. False at
// the deadline or once the process has ended.
bool WaitUntilSleepingIn(pid_t pid, std::initializer_list<long> calls);

// Every name in `dir`, hidden ones too, in byte order.
std::vector<std::string> NamesIn(const std::string& dir);

// The user the runs that may not be root take.
inline constexpr uid_t kNobody = 65534;

// Whether every folder above `path` lets other users pass.
bool OthersCanReach(const std::string& path);
// The temporary folder, or the first of the usual ones that every user can
// reach where it is not (a TMPDIR inside a private folder): where a run as
// another user keeps its files.
std::string SharedTemporaryFolder();
// Makes the run of `options` one by a user whom file modes bind: the one
// running the tests, or for root kNobody with a copy of the program in
// `dir`, which that user can reach wherever the build lives. Returns why
// not where no such user can be had, "" when done.
std::string AsOrdinaryUser(const std::string& dir, RunOptions* options);
// The common job's data.txt, 3,000 lines of 70 letters, and what a row of
// its columns 1-60 weaves from it, 186,000 bytes: several blocks.
std::string DataLines();
std::string WovenLines();

std::string BinaryPath();
// A whole file's bytes (empty when it cannot be read), and a file written
// with exactly `bytes`, its folders made first.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace colweave::e2e

#endif  // COLWEAVE_TESTS_E2E_PROCESS_H_
