/*
 * Refuses directories and files that are on this machine's own disk, or on an NFS mount whose
 * locks stay on this machine, by raising kDriveNotReady. The file system's type number, asked of
 * an open descriptor, settles the first question; the kernel's mount table, parsed line by line,
 * settles the second. Only what is recognised is refused: an unknown type or an unreadable table
 * lets the directory pass.
 */
#include "textio/posix/file_systems.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"

namespace textio::posix {

namespace {

// Empty parts are kept, so field positions hold: `a,,b` gives three parts and an empty text gives
// one. The parts point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// The table writes a space in a path as \040, and so on.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        // For `\040` this is 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal
        // digits after it is kept as it is.
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::optional<std::string> local_lock_option(std::string_view options) {
  for (std::string_view option : split(options, ',')) {
    if (option == "nolock" || option == "local_lock=posix" || option == "local_lock=all") {
      return std::string(option);
    }
  }
  return std::nullopt;
}

// The character after the prefix must be a slash, or `/mnt/bbs2` would count as within `/mnt/bbs`.
// The root is handled first because its own slash is already part of the prefix.
bool within(std::string_view path, std::string_view mount_point) {
  if (mount_point == "/") return true;
  return path.starts_with(mount_point) &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

std::optional<MountLine> parse_mount_line(std::string_view line) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  const std::vector<std::string_view> fields = split(line, ' ');
  std::size_t dash = 0;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // Six fields come before any optional ones, so the dash is at index 6 or later, and three fields
  // must follow it. Without a dash the index equals the field count and the line is refused, as is
  // the blank one after the last newline.
  if (dash < 6 || dash + 3 >= fields.size()) return std::nullopt;
  MountLine mount{unescaped(fields[4]), std::string(fields[dash + 1]), std::nullopt};
  if (mount.type == "nfs" || mount.type == "nfs4") {
    mount.local_locks = local_lock_option(fields[5]);
    if (!mount.local_locks) mount.local_locks = local_lock_option(fields[dash + 3]);
  }
  return mount;
}

std::optional<MountLine> mount_of(std::string_view path, std::string_view mountinfo) {
  std::optional<MountLine> best;
  for (std::string_view line : split(mountinfo, '\n')) {
    std::optional<MountLine> mount = parse_mount_line(line);
    // The last mount on the longest matching point is the one in force.
    if (mount && within(path, mount->mount_point) &&
        (!best || mount->mount_point.size() >= best->mount_point.size())) {
      // Equal lengths replace the earlier find: with `/`, `/mnt` and `/mnt` again, a path under
      // `/mnt` gets the third line.
      best = std::move(mount);
    }
  }
  return best;
}

// False also means that the type is unknown or could not be read, so callers may take only true as
// an answer.
bool on_local_file_system(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  // Compared unsigned: where the field is a signed 32-bit word, a number with its top bit set,
  // such as 0xca451a4e, would be negative.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case 0x3153464aUL:  // jfs
    case 0x2fc12fc1UL:  // zfs
    case 0xca451a4eUL:  // bcachefs
    case 0x2011bab0UL:  // exfat
      return true;
    default:
      return false;
  }
}

namespace {

// Where the directory open on `fd` is, as the kernel names it now (the path
// it was reached by may have changed since); `reached_by` where that cannot
// be read.
std::string absolute_path_of(int fd, const std::string& reached_by) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  if (n <= 0 || path[0] != '/') return reached_by;
  // readlink writes no terminating null, so the length has to come from its result.
  return std::string(path, static_cast<std::size_t>(n));
}

// Empty when the table cannot be opened; mount_of then finds no mount, and require_shared rests on
// the type number alone.
std::string mount_table() {
  std::string table;
  if (std::FILE* mountinfo = std::fopen("/proc/self/mountinfo", "re")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, mountinfo)) > 0;) {
      table.append(buffer, n);
    }
    std::fclose(mountinfo);
  }
  return table;
}

}  // namespace

void require_shared(const Directory& dir) {
  const std::string where = dir.path().empty() ? "the current directory" : dir.path();
  if (on_local_file_system(dir.fd())) {
    raise(failure::kDriveNotReady, where +
                                       " is on this machine's own disk, not on a shared volume "
                                       "(is the volume mounted?)");
  }
  // Looked up by descriptor because mount points are absolute, while the directory's own path may
  // be relative.
  const std::optional<MountLine> mount = mount_of(absolute_path_of(dir.fd(), where), mount_table());
  if (mount && mount->local_locks) {
    raise(failure::kDriveNotReady, mount->mount_point + " is mounted with " + *mount->local_locks +
                                       ": its locks stay on this machine (mount it with locking)");
  }
}

void require_on_shared_volume(int fd, const Place& place, bool made) {
  if (!on_local_file_system(fd)) return;
  struct stat opened, named;
  // A file just made is removed again, but only while its name still leads to the same device and
  // inode as `fd`, so that a file someone else put there stays. The failure is raised whether or
  // not the removal works.
  if (made && ::fstat(fd, &opened) == 0 &&
      ::fstatat(place.dir(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    ::unlinkat(place.dir(), place.name.c_str(), 0);
  }
  raise(failure::kDriveNotReady, place.path +
                                     " would be on this machine's own disk, not on the shared "
                                     "volume (did the volume go away?)");
}

}  // namespace textio::posix
