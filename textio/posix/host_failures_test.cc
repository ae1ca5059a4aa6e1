#include "textio/posix/host_failures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace textio {
namespace {

// The causes that cannot be made real in a test, straight from the table.
TEST(HostFailuresTest, EachCauseHasItsNumberAndItsWords) {
  struct Row {
    int error;
    FailureNumber number;
    const char* reason;
  };
  const Row rows[] = {
      {ENOENT, failure::kFileNotFound, "no such file"},
      {EACCES, failure::kAccessDenied, "access denied"},
      {EROFS, failure::kFileInUse, "read-only file system"},  // a write-protected disk
      {ETXTBSY, failure::kFileInUse, "in use by another program"},
      {ENOSPC, failure::kDiskFull, "no space left on the disk"},
      {EFBIG, failure::kDiskFull, "file too big"},
      {EDQUOT, failure::kDiskFull, "disk quota exhausted"},
      {EMFILE, failure::kTooManyFiles, "too many open files"},
      {ENOMEM, failure::kOutOfMemory, "out of memory"},
      {EIO, failure::kDeviceIo, "I/O error"},
      {ENOTDIR, failure::kPathNotFound, "a directory on the way is not one"},
      {EXDEV, failure::kNotSameDevice, "not on the same file system"},
      {ENOTCONN, failure::kDriveNotReady,
       "the volume went away: its client lost its servers (transport endpoint is not connected)"},
      {ENOLCK, failure::kFileInUse,
       "the file system gives no locks (mount it with locking on: NFS needs its lock service, "
       "not nolock or local_lock)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failure_for_errno(row.error), row.number) << row.reason;
    EXPECT_EQ(reason_for_errno(row.error), row.reason);
  }
  EXPECT_EQ(failure_for_errno(EPROTO), failure::kDeviceIo) << "an unknown cause is no refusal";
  EXPECT_FALSE(reason_for_errno(EPROTO).empty()) << "still says what it was";
}

}  // namespace
}  // namespace textio
