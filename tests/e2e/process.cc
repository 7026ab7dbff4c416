/*
 * Runs the program under test as a child process and hands back what it wrote and how it ended.
 * RunColweave does a whole run over pipes in one call: it forks, feeds standard input while
 * collecting both outputs, then reaps the child. TerminalSession instead keeps a child on a
 * pseudo-terminal, so a test can send keys, wait for text or modes, and finally collect the
 * status. Both start the child with a clean environment and turn its end into one number through
 * StatusOf. The remaining helpers prepare scratch folders, files and test data, or watch a process
 * through /proc or a process handle.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace colweave::e2e {

namespace {

// Limits one wait, not a whole run: the poll in RunColweave starts afresh after each piece of
// activity, so a program that keeps writing may run longer than 20 seconds.
constexpr int kDeadlineMs = 20000;

// The pointers aim into `texts`, which must stay alive and unchanged until execve has used them.
// The null at the end is how execve finds the length of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Nothing is inherited from the test runner. `extra` is appended, not merged, so it does not
// replace an entry of the same name.
std::vector<std::string> CleanEnvironment(
    const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Follows the shell's convention: exit status 3 stays 3, and death by SIGKILL (9) becomes 137. A
// raw value that is neither gives -1.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::string BinaryPath() { return COLWEAVE_BINARY; }

// The process number keeps test runners that run at the same time apart. Within one process the
// same name and base give the same folder, which is emptied first.
ScratchFolder::ScratchFolder(const std::string& name, std::string base) {
  namespace fs = std::filesystem;
  if (base.empty()) base = fs::temp_directory_path().string();
  dir =
      (fs::path(base) / ("colweave-" + name + "-" + std::to_string(::getpid())))
          .string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  options.cwd = dir;
}

// `cleanup` runs while the folder still exists. The error_code form of remove_all reports a failed
// removal without throwing, which a destructor must not do.
ScratchFolder::~ScratchFolder() {
  if (cleanup) cleanup();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The handle keeps meaning this process even if its number is used again later. It is -1 on
// failure; otherwise the caller closes it.
int ProcessHandle(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void SignalProcess(int handle, int signal_number) {
  ::syscall(SYS_pidfd_send_signal, handle, signal_number, nullptr, 0);
}

// A process handle becomes readable when the process ends, but this does not reap it: the parent
// still has to call waitpid. A timeout and a poll error both give false.
bool EndsWithin(int handle, int milliseconds) {
  pollfd ended = {handle, POLLIN, 0};
  return ::poll(&ended, 1, milliseconds) == 1;
}

// Looks about once a millisecond until the process is blocked in one of `calls`, which are system
// call numbers of the machine's architecture. False means that the process has gone or the
// deadline has passed.
bool WaitUntilSleepingIn(pid_t pid, std::initializer_list<long> calls) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // "running", or the call's number and its arguments; empty once the
    // process has gone.
    std::istringstream line(ReadFile(path));
    std::string first;
    if (!(line >> first)) return false;
    if (first != "running") {
      const long call = std::strtol(first.c_str(), nullptr, 10);
      if (std::find(calls.begin(), calls.end(), call) != calls.end()) {
        return true;
      }
    }
    usleep(1000);
  }
  return false;
}

// Another user needs the execute bit on each folder along the way, so for /tmp/a both /tmp/a and
// /tmp are checked; the root itself is not. A path that cannot be examined counts as out of reach.
bool OthersCanReach(const std::string& path) {
  for (std::filesystem::path p = path; p != p.root_path();
       p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// Falls back to the usual temporary folder when no candidate qualifies, so a result is no proof of
// reach; AsOrdinaryUser checks the folder again.
std::string SharedTemporaryFolder() {
  const std::string temp = std::filesystem::temp_directory_path().string();
  for (const std::string& base :
       {temp, std::string("/tmp"), std::string("/var/tmp"),
        std::string("/dev/shm")}) {
    if (std::filesystem::is_directory(base) && OthersCanReach(base)) {
      return base;
    }
  }
  return temp;
}

// Returns an empty string on success, or else the reason why it cannot be done. Without root there
// is nothing to give up, and `options` stays as it was. As root, the run gets a copy of the binary
// inside `dir`, whose path has just been checked to be reachable.
std::string AsOrdinaryUser(const std::string& dir, RunOptions* options) {
  if (geteuid() != 0) return "";
  if (!OthersCanReach(dir)) {
    return "no temporary folder here lets other users reach " + dir;
  }
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(dir) / "bin";
  fs::create_directories(bin);
  fs::copy_file(BinaryPath(), bin / "colweave",
                fs::copy_options::overwrite_existing);
  // Sets the mode to 0755 whatever the umask made of it, so that the other user can enter the
  // folder.
  fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  options->binary = (bin / "colweave").string();
  options->uid = kNobody;
  return "";
}

// Sorted because a directory is listed in no particular order. Subfolders are named too, but not
// entered.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string DataLines() {
  std::string data;
  for (int i = 0; i < 3000; ++i) {
    data += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return data;
}

// The same letter on each line as in DataLines, but 60 of them instead of 70: 3000 * 62 = 186000
// bytes.
std::string WovenLines() {
  std::string out;
  for (int i = 0; i < 3000; ++i) {
    out += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return out;
}

// A file that cannot be opened reads as empty. Callers build on this: a golden case without
// expect/stderr expects nothing there, and WaitUntilSleepingIn takes an empty text for a process
// that has gone.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path());
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ProcessResult RunColweave(const std::vector<std::string>& args,
                          const RunOptions& options) {
  // The pipes below must not take the number of a standard handle that
  // the test runner was started without.
  for (int fd = 0; fd <= 2; ++fd) {
    // open takes the lowest free number. As the loop goes upwards from 0, that is exactly the
    // missing `fd`.
    if (fcntl(fd, F_GETFD) == -1)
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  // Closed at the exec of every other run that tests on other threads
  // start meanwhile: such a run must not hold this one's pipes open.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    return {};
  }
  std::vector<std::string> argv;
  const std::string binary =
      options.binary.empty() ? BinaryPath() : options.binary;
  if (options.shell_prefix.empty()) {
    argv.push_back(binary);
    argv.insert(argv.end(), args.begin(), args.end());
  } else {
    // The shell gets the binary as $0 and the arguments as "$@", so none of them needs quoting.
    // exec keeps the process number, so signals and the status still belong to the program. Only a
    // space follows the prefix: one that is a complete command must bring its own ";" or "&&".
    std::string script = options.shell_prefix + " exec \"$0\" \"$@\"";
    argv = {"/bin/sh", "-c", script, binary};
    argv.insert(argv.end(), args.begin(), args.end());
  }
  std::vector<std::string> env = CleanEnvironment(options.env);

  pid_t child = fork();
  if (child == 0) {
    // The tests ignore SIGPIPE; the program starts with its default, as
    // from a shell.
    signal(SIGPIPE, SIG_DFL);
    // Until the exec the child leaves through _exit, which does not flush output buffers copied
    // from the test runner. 126 means that the setup failed, 125 that the user could not be
    // changed, 127 that the exec failed.
    if (chdir(options.cwd.c_str()) != 0) _exit(126);
    if (!options.stdin_file.empty()) {
      int in = open(options.stdin_file.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      dup2(in, 0);
    } else {
      dup2(in_pipe[0], 0);
    }
    if (options.stdout_fd >= 0) {
      dup2(options.stdout_fd, 1);
    } else if (!options.stdout_file.empty()) {
      // Appended to, as ">>" does: the file keeps what it held.
      int out = open(options.stdout_file.c_str(), O_WRONLY | O_APPEND);
      // Without O_CREAT the file must exist already; a missing one ends the child here.
      if (out < 0) _exit(126);
      dup2(out, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    if (!options.stderr_file.empty()) {
      int err =
          open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0) _exit(126);
      dup2(err, 2);
    } else {
      dup2(err_pipe[1], 2);
    }
    // The pipe ends are numbered above 2, thanks to the loop at the top, so this leaves the
    // standard handles just set up alone.
    for (int* ends : {in_pipe, out_pipe, err_pipe}) {
      close(ends[0]);
      close(ends[1]);
    }
    if (options.close_stdout) close(1);
    if (options.own_process_group) setpgid(0, 0);
    // A core file left in the working directory would show up as an unexpected new file in a
    // golden case.
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The group goes first: once the user is no longer root, setgid would be refused. The same
    // number serves for both, and 0 means no change.
    if (options.uid != 0 &&
        (setgid(options.uid) != 0 || setuid(options.uid) != 0)) {
      _exit(125);
    }
    std::vector<char*> arg_pointers = Pointers(argv);
    std::vector<char*> env_pointers = Pointers(env);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  // While this process held a write end of the output pipes, reading them would never reach the
  // end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Runs in the parent before any input is sent, and possibly before the child has reached its
  // exec.
  if (options.started) options.started(child);

  ProcessResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  int held = -1;
  // With no input the program sees end of file at once, even when hold_stdin_open is set.
  if (options.stdin_bytes.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  // A program may quit before reading all its input. The write below then fails instead of killing
  // the test runner. The setting covers the whole process and stays after the return.
  signal(SIGPIPE, SIG_IGN);
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  while (out_fd >= 0 || err_fd >= 0) {
    // poll skips an entry whose descriptor is -1, so pipes already closed can keep their place.
    pollfd fds[3] = {
        {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, kDeadlineMs) <= 0) {
      // A program that goes quiet for the whole deadline is killed: the
      // test fails instead of hanging.
      kill(child, SIGKILL);
      break;
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, options.stdin_bytes.data() + written,
                        options.stdin_bytes.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == options.stdin_bytes.size()) {
        // Keeping the write end open withholds the end of file from the program until the output
        // loop is over.
        if (options.hold_stdin_open) {
          held = in_fd;
        } else {
          close(in_fd);
        }
        in_fd = -1;
      }
    }
    for (int i : {0, 1}) {
      // A hang-up can come with bytes still in the pipe, so it is answered with a read too; only a
      // read that gives nothing closes the pipe.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      int& fd = i == 0 ? out_fd : err_fd;
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fd);
        fd = -1;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
    }
  }
  // Comes before the wait for the end, so that a program which has closed its outputs but still
  // reads its input gets its end of file.
  if (in_fd >= 0) close(in_fd);
  if (held >= 0) close(held);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  // Its output may go elsewhere: the end is waited for with the deadline
  // too.
  const int handle = ProcessHandle(child);
  if (handle >= 0) {
    if (!EndsWithin(handle, kDeadlineMs)) kill(child, SIGKILL);
    close(handle);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  result.status = StatusOf(raw);
  return result;
}

TerminalSession::TerminalSession(const std::vector<std::string>& args,
                                 const std::string& cwd,
                                 const TerminalOptions& options) {
  std::vector<std::string> argv = {BinaryPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = CleanEnvironment({"TERM=dumb"});
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int input[2] = {-1, -1};
  if (options.stdin_pipe && pipe(input) != 0) return;
  // Job control: the child says when the terminal has its modes, and waits
  // until they are read before the program starts.
  int ready[2] = {-1, -1}, go[2] = {-1, -1};
  if (options.job_control && (pipe(ready) != 0 || pipe(go) != 0)) return;
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) == 0) {
      // With ONLCR the terminal turns each LF written into CR LF, and the transcript shows that;
      // without it LF arrives as written.
      if (options.onlcr) {
        mode.c_oflag |= OPOST | ONLCR;
      } else {
        mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    if (options.job_control) {
      char byte = 0;
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
        _exit(126);
      }
      pid_t job = fork();
      if (job < 0) _exit(126);
      if (job > 0) {
        // The shell: waits for the job to end, and ends as it did.
        int raw = 0;
        // Without WUNTRACED a stopped job does not end this wait. If the job dies by SIGTERM (15),
        // the shell exits with 143, which StatusOf then passes on unchanged.
        while (waitpid(job, &raw, 0) < 0 && errno == EINTR) {
        }
        _exit(StatusOf(raw));
      }
      // The new group is still in the background when it calls tcsetpgrp, and SIGTTOU would stop
      // it there. The default is put back because an ignored signal stays ignored across exec.
      signal(SIGTTOU, SIG_IGN);
      if (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpid()) != 0) {
        _exit(126);
      }
      signal(SIGTTOU, SIG_DFL);
    }
    // Has to follow the steps above, which reach the terminal through standard input.
    if (options.stdin_pipe) {
      if (dup2(input[0], STDIN_FILENO) < 0) _exit(126);
      close(input[0]);
      close(input[1]);
    }
    if (options.stdin_read_only) {
      // The descriptor from forkpty is open for reading and writing, so the terminal is opened
      // again by name. Standard input must still be the terminal here.
      int input = open(ttyname(STDIN_FILENO), O_RDONLY);
      if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(126);
      close(input);
    }
    if (!options.stdout_file.empty()) {
      int output =
          open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (output < 0 || dup2(output, STDOUT_FILENO) < 0) _exit(126);
      close(output);
    }
    std::vector<char*> arg_pointers = Pointers(argv);
    std::vector<char*> env_pointers = Pointers(env);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  if (options.stdin_pipe) {
    close(input[0]);
    input_writer_ = input[1];
  }
  if (options.job_control) {
    char byte = 0;
    // The child has set the modes once its byte arrives, and starts nothing until it is answered,
    // so the modes read in between are those the program will find.
    if (child_ > 0 && read(ready[0], &byte, 1) == 1) {
      have_start_modes_ = tcgetattr(master_, &start_modes_) == 0;
      (void)!write(go[1], &byte, 1);
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  }
}

// Gives false, leaving `mode` untouched, unless the session had job_control and the modes could be
// read.
bool TerminalSession::ModesBeforeStart(struct termios* mode) const {
  if (!have_start_modes_) return false;
  *mode = start_modes_;
  return true;
}

// The negative number addresses the whole foreground group, as a key such as Ctrl-C does. Signal
// reaches only child_, which under job_control is the waiting shell.
void TerminalSession::SignalJob(int signal_number) {
  const pid_t job = tcgetpgrp(master_);
  if (job > 0) kill(-job, signal_number);
}

bool TerminalSession::WaitUntilStopped() {
  const pid_t job = tcgetpgrp(master_);
  if (job <= 0) return false;
  const std::string stat_path = "/proc/" + std::to_string(job) + "/stat";
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // "pid (name) state ...": the state follows the last ')'.
    const std::string stat = ReadFile(stat_path);
    // Searches from the back because the name may itself hold a ')': in "12 (a) b) T 1" the last
    // one is followed by a space and then the state T.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() &&
        stat[close + 2] == 'T') {
      return true;
    }
    // Sets the pace of the loop and also drains the output, so that the program does not block on
    // a full terminal.
    ReadSome(10);
  }
  return false;
}

// child_ is -1 once Finish or PressUntilExit has reaped it, so a number that may belong to another
// process by now is not signalled.
TerminalSession::~TerminalSession() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (input_writer_ >= 0) close(input_writer_);
}

void TerminalSession::Signal(int signal_number) {
  if (child_ > 0) kill(child_, signal_number);
}

bool TerminalSession::Modes(struct termios* mode) {
  // The master side reads the terminal's modes as the program set them.
  return tcgetattr(master_, mode) == 0;
}

void TerminalSession::Send(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Adds at most 4096 bytes to the transcript. False covers silence and the end alike: on Linux,
// reading the master fails once the last user of the terminal has closed it.
bool TerminalSession::ReadSome(int timeout_ms) {
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  transcript_.append(buffer, static_cast<size_t>(n));
  return true;
}

// Searches the whole transcript, so text that appeared before the call counts at once.
bool TerminalSession::WaitFor(const std::string& text) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (transcript_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
      return transcript_.find(text) != std::string::npos;
    }
  }
  return true;
}

// With ICANON and ECHO both off, keys reach the program singly and unechoed. Keys sent before that
// would be handled under the old modes.
bool TerminalSession::WaitForKeyEntry() {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // The master side reads the terminal's modes as the program set them.
    struct termios mode;
    if (tcgetattr(master_, &mode) == 0 &&
        (mode.c_lflag & (ICANON | ECHO)) == 0) {
      return true;
    }
    ReadSome(10);
  }
  return false;
}

// Presses again after each 250 ms of silence, since one key may not be enough to end the program.
// After the deadline Finish takes over, without further keys.
int TerminalSession::PressUntilExit(const std::string& key) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    Send(key);
    // Read what comes; a pause in the output is the moment to press again.
    while (ReadSome(250)) {
    }
    int raw = 0;
    if (waitpid(child_, &raw, WNOHANG) == child_) {
      // Collects what the program wrote just before it ended.
      while (ReadSome(100)) {
      }
      child_ = -1;
      return StatusOf(raw);
    }
  }
  return Finish();
}

// Reads until the terminal ends or stays silent for the deadline, then allows as long again for
// the exit. Call it once, and not after PressUntilExit: child_ is then -1, which waitpid takes to
// mean any child of the test runner.
int TerminalSession::Finish() {
  while (ReadSome(kDeadlineMs)) {
  }
  // A program that never ends is killed at the deadline: the test fails
  // instead of hanging.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  int raw = 0;
  while (waitpid(child_, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child_, SIGKILL);
      waitpid(child_, &raw, 0);
      break;
    }
    usleep(10000);
  }
  child_ = -1;
  return StatusOf(raw);
}

}  // namespace colweave::e2e
