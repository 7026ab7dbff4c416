// The program with every read(2) begun two milliseconds late, as on a
// loaded machine: a signal that comes between the run's look at the
// user's Ctrl-C and the read it then makes lands in that moment.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/program_main.h"

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  struct timespec moment = {0, 2000000};
  nanosleep(&moment, nullptr);
  return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, size));
}

int main(int argc, char* argv[]) { colweave::RunTheProgram(argc, argv); }
