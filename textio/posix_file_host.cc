/*
 * Turns the names a program gives into host paths and does the file work on them with system
 * calls, raising a failure when one goes wrong. Operations such as lock, replace and remove pass a
 * name through resolve and then final_target, so a link and the file it ends at are treated as one
 * file. The lock table ties the calls together: lock takes entries in it, and open_path, remove
 * and publish behave differently when the file's lock is held. A successful require_shared changes
 * what later lock and replace calls pass on.
 */
#include "textio/posix_file_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "textio/failure.h"
#include "textio/host_failures.h"
#include "textio/links.h"
#include "textio/mounts.h"
#include "textio/posix_file.h"
#include "textio/recorded_view.h"
#include "textio/replacement.h"
#include "textio/stop_signals.h"
#include "textio/view_record.h"

namespace textio {

using posix::Descriptor;
using posix::directory_of;
using posix::final_target;
using posix::HeldLock;
using posix::open_checked;
using posix::open_for_input;
using posix::open_recorded_version;
using posix::read_only;

mode_t process_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    unsigned mask = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      // The value is octal: "Umask: 0022" is read as 022, and 0666 & ~022 then gives 0644.
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(status);
        return static_cast<mode_t>(mask);
      }
    }
    std::fclose(status);
  }
  // umask() reports the old mask only by setting a new one, so the second call must put it back.
  const mode_t mask = ::umask(0);  // no /proc: read it the old way
  ::umask(mask);
  return mask;
}

// With SIGXFSZ ignored, a write past the file size limit fails with EFBIG, which can be reported;
// the signal's default action would kill the process.
void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::unique_ptr<HostFile> PosixFileHost::open(std::string_view name, Direction direction) {
  return open_path(resolve(name), direction);
}

std::unique_ptr<HostFile> PosixFileHost::open(const NativeName& name, Direction direction) {
  std::string path = name.path;
  struct stat st;
  if (!name.in_directory.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (path.back() != '/') path += '/';
    std::string wanted = name.in_directory;
    // Only the ASCII letters a to z are raised, so other bytes pass unchanged: "log-1.txt" becomes
    // "LOG-1.TXT".
    for (char& c : wanted) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    path += names_.find_entry(path, wanted, true);
    // A failure names the file looked for in the directory, not the
    // directory the program was given.
    try {
      return open_path(path, direction);
    } catch (Failure& f) {
      f.name_file(path);
      throw;
    }
  } else if (::stat(directory_of(path).c_str(), &st) != 0) {
    // open would give ENOENT for a missing directory and a missing file alike; the stat of the
    // parent tells them apart beforehand.
    raise(failure::kPathNotFound, "no such directory");
  }
  return open_path(path, direction);
}

std::unique_ptr<HostFile> PosixFileHost::open_path(const std::string& path, Direction direction) {
  Descriptor fd = [&] {
    if (direction == Direction::kOutput) return open_checked(path, O_WRONLY);
    // Locks are looked up by final target, so a link finds the lock taken under the file's own
    // name. Input without a guarded lock is opened plainly; with one, the version is checked
    // against the lock's record.
    const HeldLock* held = locks_.empty() ? nullptr : locks_.find(final_target(path));
    if (held == nullptr || !held->guarded) return open_for_input(path);
    return open_recorded_version(path, held->record_fd, guard_.wait, clock_);
  }();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  // Root can open a file for writing whatever its mode, so the mode is tested as well, on the
  // descriptor already opened.
  if (direction == Direction::kOutput && read_only(st)) {
    raise(failure::kAccessDenied, "read-only (no write permission at all)");
  }
  return posix::opened(std::move(fd), path);
}

std::unique_ptr<HostFile> PosixFileHost::create(std::string_view name) {
  const std::string path = resolve(name);
  // The flags passed hold neither O_TRUNC nor O_EXCL: they ask for an existing file to be opened
  // with its contents kept.
  return posix::opened(open_checked(path, O_WRONLY | O_CREAT, 0666), path);
}

std::unique_ptr<HostFile> PosixFileHost::replace(std::string_view name, Replacing replacing) {
  // A link stays a link: the file it ends at is the one replaced.
  return posix::new_version(final_target(resolve(name)), replacing, 0666 & ~umask_, locks_,
                            shared_);
}

std::unique_ptr<HostLock> PosixFileHost::lock(std::string_view name,
                                              std::chrono::milliseconds wait) {
  // One file, one lock, whatever name reached it.
  return locks_.take(final_target(resolve(name)), wait, guard_.on_every_file_system, shared_);
}

std::string PosixFileHost::where(std::string_view name) {
  std::string path = resolve(name);
  if (path.front() == '/') return path;
  // Given a null buffer, getcwd allocates one, which must be freed. If it fails, the relative path
  // is returned as it is.
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) return path;
  std::string absolute = std::string(current) + "/" + path;
  std::free(current);
  return absolute;
}

void PosixFileHost::remove(std::string_view name) {
  const std::string target = final_target(resolve(name));
  // A file already gone counts as removed, so the flush and the record still follow. A failed
  // flush raises before the record is written.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) raise_errno();
  posix::flush_directory_of(target);
  // Other machines learn that the file is gone on purpose.
  if (const HeldLock* held = locks_.find(target)) write_view_record(held->fd, ViewRecord{});
}

std::string PosixFileHost::contents(std::string_view name) {
  const Descriptor fd = open_checked(final_target(resolve(name)), O_RDONLY);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (errno == EINTR) {
      // An interrupted read has taken no bytes, so unless a stop is raised here the loop simply
      // reads again.
      raise_if_stopped();
    } else {
      raise_errno();
    }
  }
}

void PosixFileHost::publish(const std::string& path, std::string_view bytes,
                            std::string_view like) {
  struct stat model;
  const std::string model_path = like.empty() ? std::string() : final_target(resolve(like));
  // Without a model, or when its stat fails, the file gets the default mode.
  const bool modelled = !like.empty() && ::stat(model_path.c_str(), &model) == 0;
  // A link stays a link, as for every file the programs replace.
  const std::string target = final_target(path);
  // Made under the lock of the file it is made from, the file is written by
  // this run alone: what runs killed while writing it left beside it goes.
  if (!model_path.empty() && locks_.find(model_path) != nullptr) {
    posix::remove_abandoned_versions(target);
  }
  // The mask 0777 drops set-id and sticky bits: a model of 04750 gives 0750.
  posix::publish_file(target, bytes, modelled ? model.st_mode & 0777 : 0666 & ~umask_,
                      modelled ? &model : nullptr);
}

void PosixFileHost::make_executable(std::string_view name) {
  const std::string target = final_target(resolve(name));
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) raise_errno();
  // Shifting a read bit right by two gives the execute bit of the same class: 0640 has readers
  // 0440, which adds 0110 and makes 0750.
  const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  if (::chmod(target.c_str(), (st.st_mode & 07777) | (readers >> 2)) != 0) raise_errno();
}

void PosixFileHost::require_shared(std::string_view name) {
  const std::string directory = directory_of(final_target(resolve(name)));
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT) raise(failure::kPathNotFound, "no such directory");
    raise_errno();
  }
  if (on_local_file_system(dir.get())) {
    raise(failure::kDriveNotReady, directory +
                                       " is on this machine's own disk, not on a shared volume "
                                       "(is the volume mounted?)");
  }
  // The mount table lists absolute paths, so links and relative parts are resolved before the
  // lookup.
  char* real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) raise_errno();
  const std::string absolute = real;
  std::free(real);
  std::string table;
  if (std::FILE* mountinfo = std::fopen("/proc/self/mountinfo", "re")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, mountinfo)) > 0;) {
      table.append(buffer, n);
    }
    std::fclose(mountinfo);
  }
  const std::optional<MountLine> mount = mount_of(absolute, table);
  if (mount && mount->local_locks) {
    raise(failure::kDriveNotReady, mount->mount_point + " is mounted with " + *mount->local_locks +
                                       ": its locks stay on this machine (mount it with locking)");
  }
  // From now on every lock file and new version this program makes is
  // looked at once made: a volume that goes away after this check leaves
  // an empty local directory, and nothing is left there.
  shared_ = true;
}

}  // namespace textio
