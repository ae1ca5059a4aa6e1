#include "textio/posix/file_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/posix/file.h"
#include "textio/posix/file_systems.h"
#include "textio/posix/host_clock.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/replacement.h"
#include "textio/posix/system_call.h"
#include "textio/posix/version_record.h"
#include "textio/stop_signals.h"

namespace textio::posix {

mode_t process_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    unsigned mask = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(status);
        return static_cast<mode_t>(mask);
      }
    }
    std::fclose(status);
  }
  return umask_before_threads();  // no /proc: read it the old way
}

mode_t umask_before_threads() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

// A pipe, a socket or a device, which a program that reads only plain
// files refuses (a directory is refused as every opening refuses one).
bool special(mode_t mode) { return mode != 0 && !S_ISREG(mode) && !S_ISDIR(mode); }

[[noreturn]] void raise_not_plain(mode_t mode) {
  const char* what = S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket" : "a device";
  raise(failure::kAccessDenied, std::string(what) + ", not a plain file: not read");
}

}  // namespace

template <class Body>
auto PosixFileHost::acting(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (Failure& f) {
    if (f.number() == failure::kAccessDenied && !owner_.acting_as().empty()) {
      f.add_note(owner_.acting_as());
    }
    throw;
  }
}

std::unique_ptr<HostFile> PosixFileHost::open_at(const Place& place, Direction direction,
                                                 Input input) {
  // Refused before it is opened: opening a pipe waits for a writer, and
  // opening a device may do what the device does on an open.
  if (direction == Direction::kInput && plain_inputs_only_ && special(place.type)) {
    raise_not_plain(place.type);
  }
  const HeldLock* held =
      direction == Direction::kInput && !locks_.empty() ? locks_.find(place) : nullptr;
  Descriptor fd = [&] {
    if (direction == Direction::kOutput) return posix::open_at(place, O_WRONLY);
    if (held == nullptr || !held->guarded) return open_for_input(place);
    return open_recorded_version(place, held->record_fd, guard_.record_tag, guard_.wait, clock_);
  }();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  if (direction == Direction::kOutput && read_only(st)) {
    raise(failure::kAccessDenied, "read-only (no write permission at all)");
  }
  if (direction == Direction::kInput && plain_inputs_only_ && special(st.st_mode)) {
    raise_not_plain(st.st_mode);  // put there after the walk looked
  }
  // What the file says is its owner's word: before anything it names is
  // opened, made or removed, root becomes that owner.
  if (input != Input::kData) owner_.take_word_of(st, place.path, input == Input::kSettings);
  std::unique_ptr<PosixFile> file = opened(std::move(fd), place, st);
  // Read under its lock: whether the last holder of the lock left it as it
  // is is for the program to ask (changed_outside), and a new version goes in
  // its place only while it stays as it was read.
  if (held != nullptr && S_ISREG(st.st_mode)) {
    file->read_under_lock(held->fd, read_version_record(held->guarded ? held->record_fd : held->fd,
                                                        guard_.record_tag, held->guarded));
    held->read_as = st;
  }
  return file;
}

std::unique_ptr<HostFile> PosixFileHost::open(std::string_view name, Direction direction,
                                              Input input) {
  return acting([&] { return open_at(place_of(name), direction, input); });
}

std::unique_ptr<HostFile> PosixFileHost::open(const NativeName& name, Direction direction,
                                              Input input) {
  return acting([&] {
    const Place& place = walker_.walk(name.path, name.in_directory);
    // A failure names the file looked for in the directory, not the
    // directory the program was given.
    try {
      return open_at(place, direction, input);
    } catch (Failure& f) {
      if (!name.in_directory.empty()) f.name_file(place.path);
      throw;
    }
  });
}

std::unique_ptr<HostFile> PosixFileHost::create(std::string_view name) {
  return acting([&] {
    const Place& place = place_of(name);
    return opened(posix::open_at(place, O_WRONLY | O_CREAT, 0666), place);
  });
}

std::unique_ptr<HostFile> PosixFileHost::replace(std::string_view name, Replacing replacing) {
  return acting([&] {
    return new_version(place_of(name), {.replacing = replacing,
                                        .new_mode = static_cast<mode_t>(0666 & ~umask_),
                                        .locks = &locks_,
                                        .record_tag = guard_.record_tag,
                                        .on_shared_volume = shared_,
                                        .put_in_place = &changed_});
  });
}

namespace {

// What a lock of the file at `target` is taken on: the file itself, or for
// an aspect of it the name `<file>.<aspect>` beside it.
Place locked(const Place& target, std::string_view aspect) {
  if (aspect.empty()) return target;
  return target.beside(target.name + "." + std::string(aspect));
}

}  // namespace

std::unique_ptr<HostLock> PosixFileHost::lock(std::string_view name, std::chrono::milliseconds wait,
                                              std::string_view aspect) {
  // One file, one lock, whatever name reached it.
  return acting([&] {
    return locks_.take(locked(place_of(name), aspect), wait, guard_.on_every_file_system, shared_);
  });
}

std::string PosixFileHost::resolve(std::string_view name) { return place_of(name).path; }

std::string PosixFileHost::find_named(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return name;
  return resolve(textio::host_name(name));
}

std::string PosixFileHost::changed_utc(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? utc_time_text(st.st_mtime) : std::string();
}

std::string PosixFileHost::where(std::string_view name) {
  std::string path = resolve(name);
  if (path.front() == '/') return path;
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) return path;
  std::string absolute = std::string(current) + "/" + path;
  std::free(current);
  return absolute;
}

void PosixFileHost::remove(std::string_view name) {
  acting([&] {
    const Place& place = place_of(name);
    if (::unlinkat(place.dir(), place.name.c_str(), 0) != 0 && errno != ENOENT) raise_errno();
    changed_ = true;
    try {
      place.directory->flush();
    } catch (Failure& f) {
      f.mark_after_the_change();  // the file is gone all the same
      throw;
    }
    // Other machines learn that the file is gone on purpose.
    if (const HeldLock* held = locks_.find(place)) {
      write_version_record(held->fd, VersionRecord{}, guard_.record_tag);
    }
  });
}

std::string PosixFileHost::contents(std::string_view name) {
  return acting([&] {
    const Descriptor fd = posix::open_at(place_of(name), O_RDONLY | O_NONBLOCK);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = unless_stopped([&] { return ::read(fd.get(), buffer, sizeof buffer); });
      if (n == 0) return bytes;
      if (n < 0) raise_read_errno();
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

std::unique_ptr<HostFile> PosixFileHost::publication(const std::string& path,
                                                     const Publishing& how) {
  return acting([&] {
    const Place& target = walker_.walk(path, Spelling::kNative);
    struct stat model;
    bool modelled = false;
    if (!how.like.empty()) {
      const Place& model_place = place_of(how.like);
      modelled =
          ::fstatat(model_place.dir(), model_place.name.c_str(), &model, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // Written by this run alone: what runs killed while writing it left beside it goes.
    if (how.alone) remove_abandoned_versions(target);
    // A new version, written and closed, as every file replaced is.
    return new_version(target,
                       {.new_mode = static_cast<mode_t>(0666 & ~umask_),
                        .model = modelled ? &model : nullptr,
                        .never = how.only_its_owner_writes ? mode_t{S_IWGRP | S_IWOTH} : mode_t{0},
                        .flush_directory_later = how.flush_directory_later});
  });
}

std::string PosixFileHost::recorded_version(std::string_view name) {
  return acting([&] {
    const Place& target = place_of(name);
    std::optional<VersionRecord> record;
    if (const HeldLock* held = locks_.find(target)) {
      // Closing another descriptor of the lock file would give the lock back.
      record = read_version_record(held->fd, guard_.record_tag, false);
    } else {
      const Place lock = target.beside(target.name + kLockSuffix);
      const int fd =
          ::openat(lock.dir(), lock.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) return std::string();
        raise_errno();
      }
      const Descriptor open(fd);
      // Past this client's caches, where the file system allows: a run on
      // another machine may have written it a moment ago.
      record = read_version_record(fd, guard_.record_tag, true);
    }
    return record ? record_text(*record) : std::string();
  });
}

void PosixFileHost::make_executable(std::string_view name) {
  acting([&] {
    const Descriptor fd = posix::open_at(place_of(name), O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) raise_errno();
    const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    if (::fchmod(fd.get(), (st.st_mode & 07777) | (readers >> 2)) != 0) raise_errno();
  });
}

void PosixFileHost::require_shared(std::string_view name) {
  acting([&] {
    try {
      posix::require_shared(*place_of(name).directory);
    } catch (const Failure& f) {
      if (f.number() != failure::kPathNotFound) throw;
      require_shared_above(name);
      throw;
    }
  });
  // From now on every lock file and new version this program makes is
  // looked at once made: a volume that goes away after this check leaves
  // an empty local directory, and nothing is left there.
  shared_ = true;
}

// The list's directory is not there: where the nearest directory above it
// that is there is on this machine's own disk, the volume that should hold
// it is not mounted (a mount point left empty, or lazily unmounted).
void PosixFileHost::require_shared_above(std::string_view name) {
  std::string_view path = name;
  for (;;) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos || cut == 0) return;
    path = path.substr(0, cut);
    try {
      const Place& place = place_of(path);
      const Descriptor dir = posix::open_at(place, O_RDONLY | O_DIRECTORY);
      if (!on_local_file_system(dir.get())) return;
      raise(failure::kDriveNotReady, place.path +
                                         " is on this machine's own disk and the list's directory "
                                         "is not in it: the volume is not mounted");
    } catch (const Failure& f) {
      if (f.number() != failure::kPathNotFound && f.number() != failure::kFileNotFound) throw;
    }
  }
}

namespace {

FileKey key_at(const Place& place) {
  FileKey key{place.entry_key(), ""};
  struct stat st;
  if (::fstatat(place.dir(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    key.file = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  return key;
}

}  // namespace

FileKey PosixFileHost::key_of(std::string_view name) {
  return acting([&] { return key_at(place_of(name)); });
}

FileKey PosixFileHost::key_of(const NativeName& name) {
  return acting([&] { return key_at(walker_.walk(name.path, name.in_directory)); });
}

FileKey PosixFileHost::lock_key_of(std::string_view name, std::string_view aspect) {
  return acting([&] {
    const Place target = locked(place_of(name), aspect);
    return key_at(target.beside(target.name + kLockSuffix));
  });
}

const Place& PosixFileHost::place_of_native(const std::string& path) {
  return acting([&]() -> const Place& { return walker_.walk(path, Spelling::kNative); });
}

Descriptor PosixFileHost::open_to_append(const Place& place) {
  return acting([&] { return posix::append_to(place); });
}

}  // namespace textio::posix
