/*
 * Maps the errno of a failed system call to a failure number by searching one constant table, and
 * raises it on request.
 */
#include "textio/host_failures.h"

#include <cerrno>

namespace textio {

namespace {

struct Row {
  int error;
  FailureNumber number;
};

// Errors may share a number, but the first row for an error wins; a second would never be reached.
constexpr Row kTable[] = {
    {ENOENT, failure::kFileNotFound},  // the name's directory is known to exist
    {ENOTDIR, failure::kPathNotFound},     {ELOOP, failure::kPathNotFound},
    {EACCES, failure::kAccessDenied},      {EPERM, failure::kAccessDenied},
    {EISDIR, failure::kAccessDenied},      {EROFS, failure::kFileInUse},  // a write-protected disk
    {ETXTBSY, failure::kFileInUse},        {EBUSY, failure::kFileInUse},
    {EAGAIN, failure::kFileInUse},         {ENOSPC, failure::kDiskFull},
    {EFBIG, failure::kDiskFull},           {EDQUOT, failure::kDiskFull},
    {EMFILE, failure::kTooManyFiles},      {ENFILE, failure::kTooManyFiles},
    {ENOMEM, failure::kOutOfMemory},       {EIO, failure::kDeviceIo},
    {ENAMETOOLONG, failure::kBadFileName}, {ENXIO, failure::kDeviceUnavailable},
    {ENODEV, failure::kDeviceUnavailable}, {EXDEV, failure::kNotSameDevice},
};

}  // namespace

FailureNumber failure_for_errno(int error) {
  for (const Row& row : kTable) {
    if (row.error == error) return row.number;
  }
  // Any errno without a row, 0 included, ends here, so callers always get a number.
  return failure::kAccessDenied;
}

// Call this straight after the failed call, before other library calls can overwrite errno.
void raise_errno() { raise(failure_for_errno(errno)); }

}  // namespace textio
