// What the kernel's answers become: the errno table, and the two kinds of
// lock on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix.h"
#include "platform/posix_process.h"
#include "test_support.h"

namespace colweave {
namespace {

using posix::CauseOf;
using posix::FailedCall;

// The call is part of the key because one errno can mean different things: EINVAL is Other from
// Any but None from Lock, and EACCES is Refused from Any but Locked from Lock.
struct CauseRow {
  int error;
  FailedCall call;
  FileCause cause;
};

TEST(CauseOfTest, EachErrnoBecomesItsCause) {
  const CauseRow rows[] = {
      {0, FailedCall::Any, FileCause::None},
      {ENOENT, FailedCall::Any, FileCause::MissingFile},
      {ENOTDIR, FailedCall::Any, FileCause::MissingPath},
      {ELOOP, FailedCall::Any, FileCause::MissingPath},
      {EACCES, FailedCall::Any, FileCause::Refused},
      {EISDIR, FailedCall::Any, FileCause::Refused},
      {EWOULDBLOCK, FailedCall::Any, FileCause::Locked},
      {EMFILE, FailedCall::Any, FileCause::NoHandle},
      {ENOSPC, FailedCall::Any, FileCause::NoRoom},
      {EDQUOT, FailedCall::Any, FileCause::NoRoom},
      {EROFS, FailedCall::Any, FileCause::ReadOnlyMedium},
      {EIO, FailedCall::Any, FileCause::DeviceError},
      {ENAMETOOLONG, FailedCall::Any, FileCause::BadName},
      {ENXIO, FailedCall::Any, FileCause::NoDevice},
      {EEXIST, FailedCall::Any, FileCause::NameTaken},
      {EPIPE, FailedCall::Any, FileCause::PipeClosed},
      {ENOMEM, FailedCall::Any, FileCause::OutOfMemory},
      {EINTR, FailedCall::Any, FileCause::Interrupted},
      {EINVAL, FailedCall::Any, FileCause::Other},
      // A lock: a kind not offered is no failure, and a record lock
      // another holds may answer EACCES as well as EAGAIN.
      {ENOLCK, FailedCall::Lock, FileCause::None},
      {EOPNOTSUPP, FailedCall::Lock, FileCause::None},
      {EINVAL, FailedCall::Lock, FileCause::None},
      {EBADF, FailedCall::Lock, FileCause::None},
      {EACCES, FailedCall::Lock, FileCause::Locked},
      {EAGAIN, FailedCall::Lock, FileCause::Locked},
      {EIO, FailedCall::Lock, FileCause::DeviceError},
  };
  for (const CauseRow& row : rows) {
    // strerrorname_np gives the symbol, such as "ENOENT", but null for a number it does not know,
    // and a std::string cannot be built from null. A new row needs an errno the C library can
    // name.
    const char* name = row.error == 0 ? "0" : strerrorname_np(row.error);
    // The suffix tells apart rows that share an errno, such as the two for EIO.
    SCOPED_TRACE(std::string(name) +
                 (row.call == FailedCall::Lock ? " from a lock" : ""));
    EXPECT_EQ(CauseOf(row.error, row.call), row.cause);
  }
}

// Another program's lock, of either kind, on the file the run would lock.
class PosixLockTest : public ::testing::Test {
 protected:
  // The file is opened twice on purpose. Both flock and F_OFD_SETLK locks belong to the open file
  // description, so two opens conflict within one process as two programs would; a dup of one
  // descriptor would share its locks.
  void SetUp() override {
    dir.Write("file.txt", "line\r\n");
    other = ::open(dir.Path("file.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    OpenResult ours = files.Open(dir.Path("file.txt"), OpenMode::Update);
    ASSERT_EQ(ours.cause, FileCause::None);
    fd = ours.fd;
  }
  // This runs even when an assertion in SetUp fails, so a descriptor still at -1 is one that was
  // never opened.
  void TearDown() override {
    if (fd >= 0) files.Close(fd);
    if (other >= 0) ::close(other);
  }

  // A record lock on the whole file through the other descriptor.
  void HoldRecordLock(short type) {
    // The zeroed fields matter: l_start and l_len of 0 reach from the first byte to the end of the
    // file however it grows, and F_OFD_SETLK demands an l_pid of 0.
    struct flock record {};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &record), 0) << strerror(errno);
  }

  TempDir dir;
  PosixProcess process;
  // Built from process, so it must be declared after it.
  PosixFileSystem files{process};
  int other = -1;
  int fd = -1;
};

TEST_F(PosixLockTest, AWholeFileLockOfEitherKindRefusesTheExclusiveOne) {
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  EXPECT_EQ(files.Lock(fd, LockMode::Exclusive), FileCause::Locked);
  // With the flock gone, the second refusal can come only from the record lock.
  ASSERT_EQ(::flock(other, LOCK_UN), 0);

  HoldRecordLock(F_RDLCK);
  EXPECT_EQ(files.Lock(fd, LockMode::Exclusive), FileCause::Locked);
}

// The other descriptor holds both kinds at once, so neither may stand in the way of a shared lock.
TEST_F(PosixLockTest, SharedLocksLetEachOtherBe) {
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  HoldRecordLock(F_RDLCK);
  EXPECT_EQ(files.Lock(fd, LockMode::Shared), FileCause::None);
}

}  // namespace
}  // namespace colweave
