#!/usr/bin/python3
"""A file system for the door's fault tests: the files under ROOT, passed
through, with one fault a dying disk or a lost volume would show:

  dir-flush-fails  flushing a directory fails with an I/O error, as on a
                   disk that fails once a rename is made
  reads-hang:NAME  a read of a file called NAME never returns, as on a
                   volume that stopped answering
  stale-once:NAME  every read through the first open of a file called NAME
                   fails with "stale file handle", as a network volume's
                   client says of a file opened before a server came back;
                   opened again, it reads
  slow-new-versions[:S]  flushing a file whose name holds ".NEW-" (a new
                   version being written) takes S seconds (one by default),
                   as on a disk that is slow to take what it is given
  slow-dir-flush:S  flushing a directory (a rename made lasting) takes S
                   seconds
  trickle-reads:B, trickle-writes:B  reads (writes) move B bytes a second,
                   as on a disk that is slow but keeps answering

usage: faulty_fs.py FAULT[,FAULT...] ROOT MOUNTPOINT   (stays in the
foreground until unmounted)
"""
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class Faulty(Operations):
    def __init__(self, root, faults):
        self.root = root
        self.faults = {}
        for fault in faults.split(","):
            name, _, value = fault.partition(":")
            self.faults[name] = value
        self.stale = None  # the handle that went stale (stale-once)

    def _has(self, name, value=None):
        return name in self.faults and (value is None or self.faults[name] == value)

    def _trickle(self, fault, size):
        if self._has(fault):
            time.sleep(size / float(self.faults[fault]))

    def _full(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def __call__(self, op, path, *args):
        try:
            return super().__call__(op, path, *args)
        except OSError as e:
            raise FuseOSError(e.errno)

    def access(self, path, mode):
        if not os.access(self._full(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._full(path), uid, gid)

    def getattr(self, path, fh=None):
        st = os.lstat(self._full(path))
        return {key: getattr(st, key) for key in (
            "st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size",
            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def mkdir(self, path, mode):
        os.mkdir(self._full(path), mode)

    def rmdir(self, path):
        os.rmdir(self._full(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._full(path), mode, dev)

    def unlink(self, path):
        os.unlink(self._full(path))

    def symlink(self, target, source):
        os.symlink(source, self._full(target))

    def link(self, target, source):
        os.link(self._full(source), self._full(target))

    def rename(self, old, new):
        os.rename(self._full(old), self._full(new))

    def utimens(self, path, times=None):
        os.utime(self._full(path), times)

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
            "f_files", "f_flag", "f_frsize", "f_namemax")}

    def open(self, path, flags):
        fh = os.open(self._full(path), flags & ~os.O_DIRECT)
        if self._has("stale-once", os.path.basename(path)) and self.stale is None:
            self.stale = fh
        return fh

    def create(self, path, mode, fi=None):
        return os.open(self._full(path), os.O_RDWR | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        if self._has("reads-hang", os.path.basename(path)):
            threading.Event().wait()  # never answers
        if fh == self.stale:
            raise FuseOSError(errno.ESTALE)
        data = os.pread(fh, size, offset)
        self._trickle("trickle-reads", len(data))
        return data

    def write(self, path, data, offset, fh):
        self._trickle("trickle-writes", len(data))
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self._full(path), length)
        else:
            os.ftruncate(fh, length)

    def flush(self, path, fh):
        pass

    def release(self, path, fh):
        if fh == self.stale:
            self.stale = -1  # gone with its handle: later opens read
        os.close(fh)

    def fsync(self, path, datasync, fh):
        if self._has("slow-new-versions") and ".NEW-" in os.path.basename(path):
            time.sleep(float(self.faults["slow-new-versions"] or 1))
        os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        if self._has("dir-flush-fails"):
            raise FuseOSError(errno.EIO)
        if self._has("slow-dir-flush"):
            time.sleep(float(self.faults["slow-dir-flush"]))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    fault, root, mountpoint = sys.argv[1:]
    FUSE(Faulty(root, fault), mountpoint, foreground=True, nothreads=False,
         allow_other=True, default_permissions=True)
