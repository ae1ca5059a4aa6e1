/*
 * Turns an errno value into a failure number and a short reason by scanning one table. Both
 * lookups share that scan and differ in what they fall back on when no row matches. The raising
 * functions use errno as they find it, so they must be called right after the call that failed,
 * before other work can change it.
 */
#include "textio/posix/host_failures.h"

#include <cerrno>
#include <cstring>

namespace textio {

namespace {

struct Row {
  int error;
  FailureNumber number;
  const char* reason;
};

// The first matching row wins and each error has one row, so the order is free; a second row for
// an error would never be reached. Causes may share a number: ENOSPC and EDQUOT both give
// kDiskFull, and only the reason tells them apart.
constexpr Row kTable[] = {
    {ENOENT, failure::kFileNotFound, "no such file"},  // its directory is known to exist
    {ENOTDIR, failure::kPathNotFound, "a directory on the way is not one"},
    {ELOOP, failure::kPathNotFound, "too many symbolic links on the way"},
    {EACCES, failure::kAccessDenied, "access denied"},
    {EPERM, failure::kAccessDenied, "not permitted"},
    {EISDIR, failure::kAccessDenied, "a directory, not a file"},
    {EROFS, failure::kFileInUse, "read-only file system"},  // a write-protected disk
    {ETXTBSY, failure::kFileInUse, "in use by another program"},
    {EBUSY, failure::kFileInUse, "busy"},
    {EAGAIN, failure::kFileInUse, "held by another program"},
    {ENOSPC, failure::kDiskFull, "no space left on the disk"},
    {EFBIG, failure::kDiskFull, "file too big"},
    {EDQUOT, failure::kDiskFull, "disk quota exhausted"},
    {EMFILE, failure::kTooManyFiles, "too many open files"},
    {ENFILE, failure::kTooManyFiles, "too many open files on the system"},
    {ENOMEM, failure::kOutOfMemory, "out of memory"},
    {EIO, failure::kDeviceIo, "I/O error"},
    {ENAMETOOLONG, failure::kBadFileName, "name too long"},
    {ENXIO, failure::kDeviceUnavailable, "no such device"},
    {ENODEV, failure::kDeviceUnavailable, "no such device"},
    {EXDEV, failure::kNotSameDevice, "not on the same file system"},
    {ENOTCONN, failure::kDriveNotReady,
     "the volume went away: its client lost its servers (transport endpoint is not connected)"},
    {ESTALE, failure::kAccessDenied, "stale file handle (a network file system)"},
    {ENOLCK, failure::kFileInUse,
     "the file system gives no locks (mount it with locking on: NFS needs its lock service, "
     "not nolock or local_lock)"},
};

const Row* row_for(int error) {
  for (const Row& row : kTable) {
    if (row.error == error) return &row;
  }
  return nullptr;
}

}  // namespace

FailureNumber failure_for_errno(int error) {
  const Row* row = row_for(error);
  // A cause the table does not know is the host failing to do what was
  // asked, not a refusal: its own words say which.
  return row != nullptr ? row->number : failure::kDeviceIo;
}

std::string reason_for_errno(int error) {
  const Row* row = row_for(error);
  // The returned string copies the text, so a later strerror call cannot change it.
  return row != nullptr ? row->reason : std::strerror(error);
}

void raise_read_errno() {
  // Copied first, since building the failure and its reason may change errno.
  const int error = errno;
  Failure failure(failure_for_errno(error), reason_for_errno(error));
  // The mark adds to the table's answer without replacing it: ENOENT is still kFileNotFound and
  // ESTALE still kAccessDenied.
  if (error == ENOENT || error == ESTALE) failure.mark_gone_under_the_reader();
  throw failure;
}

void raise_errno() {
  const int error = errno;
  raise(failure_for_errno(error), reason_for_errno(error));
}

}  // namespace textio
