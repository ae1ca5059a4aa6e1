#include "textio/posix/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/system_call.h"
#include "textio/text/text.h"

namespace textio::posix {

DriveMap DriveMap::from_environment(std::string_view prefix) {
  DriveMap drives;
  drives.prefix = std::string(prefix);
  // One pass over the environment, not a look-up for each of the 26 letters;
  // the first of two variables of one name counts, as for getenv.
  std::array<bool, 26> seen{};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    if (entry.size() < prefix.size() + 2 || entry.substr(0, prefix.size()) != prefix) continue;
    const char letter = entry[prefix.size()];
    if (letter < 'A' || letter > 'Z' || entry[prefix.size() + 1] != '=') continue;
    const auto at = static_cast<std::size_t>(letter - 'A');
    if (seen[at]) continue;
    seen[at] = true;
    drives.roots[at] = std::string(entry.substr(prefix.size() + 2));
  }
  return drives;
}

const struct stat& Directory::status() const {
  if (!status_) {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) raise_errno();
    status_ = st;
  }
  return *status_;
}

bool Directory::list(const std::function<void(const char* name)>& each) const {
  // A description of its own, read from the start: what the file system
  // holds now, not what an earlier listing was given.
  const int fd = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EIO) raise_errno();
    return false;
  }
  const Descriptor listing(fd);
  // Read straight into a buffer of its own: what it holds goes by names,
  // nothing else of the directory is asked for.
  alignas(dirent64) char entries[16 * 1024];
  for (;;) {
    const ssize_t got = unless_stopped([&] { return ::getdents64(fd, entries, sizeof entries); });
    if (got == 0) return true;
    if (got < 0) raise_errno();
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      each(entry->d_name);
      at += entry->d_reclen;
    }
  }
}

void Directory::flush() const {
  if (::fsync(fd_.get()) == 0) return;
  if (errno != EBADF) raise_errno();
  // Held for passing through only: flushed by a descriptor that may read it.
  const Descriptor readable(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0 || ::fsync(readable.get()) != 0) raise_errno();
}

// Nothing is looked up, so type 0 here does not mean that the file is absent. For /srv/LIST.TXT,
// the other name LIST.TXT.LCK gives the path /srv/LIST.TXT.LCK.
Place Place::beside(std::string other_name) const {
  Place other{directory, std::move(other_name), "", 0};
  const std::string::size_type slash = path.rfind('/');
  other.path = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + other.name;
  return other;
}

// The directory counts by device and inode, so two paths that reach it by different ways give one
// key, whether or not the file exists.
std::string Place::entry_key() const {
  const struct stat& st = directory->status();
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + name;
}

void raise_changed_while_walked() {
  raise(failure::kAccessDenied,
        "changed while it was followed (replaced by another program); not used");
}

void raise_unfollowed_link() {
  raise(failure::kAccessDenied,
        "a symbolic link in a directory others may write to, not made by this user or the "
        "directory's owner");
}

namespace {

constexpr int kMostLinks = 40;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Letters compared without regard to case, A to Z only, whatever the locale.
bool same_name(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The components of `text`, empty ones left out.
template <class Component>
void add_components(std::deque<Component>& to, std::string_view text, bool dos) {
  std::string current;
  for (char c : text) {
    if (!is_separator(c)) {
      current += c;
    } else if (!current.empty()) {
      to.push_back({std::move(current), dos});
      current.clear();
    }
  }
  if (!current.empty()) to.push_back({std::move(current), dos});
}

// The protected-links rule: in a directory that others than its owner may
// write to, a link is followed only when it belongs to this user or to the
// directory's owner, so nobody can plant a link there that makes a program
// read, create or rewrite a file of their choosing.
bool may_follow(const struct stat& dir, const struct stat& link) {
  // Mode 0755 lets any link be followed; 0775, or 01777 as on /tmp, brings in the owner test.
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

bool is_dot(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

std::shared_ptr<const Directory> Walker::root() {
  if (!root_) {
    Descriptor fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) raise_errno();
    root_ = std::make_shared<Directory>(std::move(fd), "/");
  }
  return root_;
}

// Opened once, so relative names keep starting from the directory that was current at first use,
// even after a chdir. Its empty path keeps the paths built on it relative.
std::shared_ptr<const Directory> Walker::current() {
  if (!current_) {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) raise_errno();
    auto dir = std::make_shared<Directory>(Descriptor(fd), "");
    show_owner(*dir);
    current_ = std::move(dir);
  }
  return current_;
}

void Walker::show_owner(const Directory& dir) {
  if (owner_ != nullptr && owner_->watching()) owner_->enter(dir.status(), dir.path());
}

const Place& Walker::walk(std::string_view name, Spelling spelling) {
  std::string key(1, spelling == Spelling::kDos ? 'D' : 'N');
  key.append(name);
  if (auto known = places_.find(key); known != places_.end()) return known->second;
  // System calls take a C string and would stop at the NUL, reaching another file than the one
  // named.
  if (name.find('\0') != std::string_view::npos) {
    raise(failure::kBadFileName, "a NUL byte in a file name");
  }
  const bool dos = spelling == Spelling::kDos;
  std::deque<Component> components;
  std::shared_ptr<const Directory> start;
  std::string text;
  // Only a capital letter makes a drive. With D: set to /srv/bbs, D:\SUB\LIST.TXT becomes srv,
  // bbs, SUB, LIST.TXT: the first two are taken exactly as spelled, the last two may match in any
  // case.
  if (dos && name.size() >= 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
    const std::string& drive = drives_.roots[static_cast<std::size_t>(name[0] - 'A')];
    if (drive.empty()) {
      raise(failure::kDeviceUnavailable, "drive " + std::string(1, name[0]) + ": is not set up (" +
                                             drives_.prefix + name[0] + ")");
    }
    start = drive.front() == '/' ? root() : current();
    text = drive.front() == '/' ? "/" : "";
    add_components(components, drive, false);
    name.remove_prefix(2);
  } else if (!name.empty() && is_separator(name.front())) {
    start = root();
    text = "/";
  } else {
    start = current();
  }
  if (dos && (name.empty() || is_separator(name.back()))) {
    raise(failure::kBadFileName, "a directory, not a file name");
  }
  add_components(components, name, dos);
  // walk_from takes the first component without a test, so the queue must not be empty, as a
  // native / would leave it.
  if (components.empty()) raise(failure::kBadFileName, "a directory, not a file name");
  return places_.emplace(key, walk_from(std::move(start), std::move(text), std::move(components)))
      .first->second;
}

const Place& Walker::walk(std::string_view path, std::string_view in_directory) {
  const Place& named = walk(path, Spelling::kNative);
  if (named.type == 0) {
    // A file named by a board or a sysop that is not there as spelled:
    // the one of that name in its directory without regard to case, as a
    // DOS name is found (tallyon.cfg for TALLYON.CFG); else the name as given.
    std::string key = "C" + std::string(path);
    if (auto known = places_.find(key); known != places_.end()) return known->second;
    std::string text = named.path.substr(0, named.path.size() - named.name.size());
    Place found = walk_from(named.directory, std::move(text), {{named.name, true}});
    return places_.emplace(key, found.type != 0 ? std::move(found) : named).first->second;
  }
  if (in_directory.empty() || named.type != S_IFDIR) return named;
  // walk has refused any path with a NUL, so the first one in the key ends the path: a with bc and
  // ab with c stay apart.
  std::string key = "I" + std::string(path) + '\0' + std::string(in_directory);
  if (auto known = places_.find(key); known != places_.end()) return known->second;
  // The directory is entered by its exact name, then searched in any case. When nothing matches,
  // the Place bears the capital spelling: conf with tallyon.cfg gives conf/TALLYON.CFG.
  std::deque<Component> rest{{named.name, false}, {dos_upper(in_directory), true}};
  std::string text = named.path;
  text = text.substr(0, text.size() - named.name.size());
  return places_.emplace(key, walk_from(named.directory, std::move(text), std::move(rest)))
      .first->second;
}

Place Walker::walk_from(std::shared_ptr<const Directory> dir, std::string text,
                        std::deque<Component> rest) {
  int hops = 0;
  for (;;) {
    const Component c = std::move(rest.front());
    rest.pop_front();
    if (!rest.empty()) {  // a directory on the way
      if (c.name == ".") {
        text += "./";
      } else {
        dir = enter(dir, c, text, rest, hops);
      }
      continue;
    }
    const Entry entry = find_entry(*dir, c);
    if (entry.exists && S_ISLNK(entry.status.st_mode)) {
      dir = follow(dir, entry.name, text, rest, hops);
      continue;
    }
    return Place{dir, entry.name, text + entry.name,
                 entry.exists ? static_cast<mode_t>(entry.status.st_mode & S_IFMT) : mode_t{0}};
  }
}

std::shared_ptr<const Directory> Walker::enter(const std::shared_ptr<const Directory>& dir,
                                               const Component& c, std::string& text,
                                               std::deque<Component>& rest, int& hops) {
  const auto key = std::make_pair(dir.get(), c.name);
  if (auto known = directories_.find(key); known != directories_.end()) {
    text += known->second.name + "/";
    return known->second.directory;
  }
  std::string name = c.name;
  int fd = ::openat(dir->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && c.dos && !is_dot(name)) {
    if (std::optional<std::string> match = find_match(*dir, name)) {
      name = std::move(*match);
      fd = ::openat(dir->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0 && errno == EACCES) {
    // A directory this user may pass through but not list.
    fd = ::openat(dir->fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(dir->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return follow(dir, name, text, rest, hops);
    }
    if (error == ENOENT) raise(failure::kPathNotFound, "no such directory");
    if (error == ENOTDIR) raise(failure::kPathNotFound, "a directory on the way is not one");
    errno = error;
    raise_errno();
  }
  text += name + "/";
  auto entered = std::make_shared<Directory>(Descriptor(fd), text.substr(0, text.size() - 1));
  show_owner(*entered);
  directories_.emplace(key, Known{entered, name});
  return entered;
}

// The exact spelling wins, and the directory is listed only for a DOS name missing as spelled. A
// match gone before its status is read counts as not there, under the name as given.
Walker::Entry Walker::find_entry(const Directory& dir, const Component& c) {
  Entry entry{c.name, false, {}};
  if (::fstatat(dir.fd(), c.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) == 0) {
    entry.exists = true;
    return entry;
  }
  // Anything but a name that is not there is for the step that uses it to say.
  if (errno != ENOENT || !c.dos || is_dot(c.name)) return entry;
  if (std::optional<std::string> match = find_match(dir, c.name)) {
    if (::fstatat(dir.fd(), match->c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.name = std::move(*match);
      entry.exists = true;
    }
  }
  return entry;
}

// Of several matches the first in byte order is taken, LIST.TXT before List.txt, so the choice
// does not hang on the order of the listing.
std::optional<std::string> Walker::find_match(const Directory& dir, const std::string& name) {
  std::optional<std::string> found;
  dir.list([&](const char* entry) {
    if (same_name(entry, name) && (!found || *found > entry)) found = entry;
  });
  return found;
}

std::shared_ptr<const Directory> Walker::follow(const std::shared_ptr<const Directory>& dir,
                                                const std::string& name, std::string& text,
                                                std::deque<Component>& rest, int& hops) {
  if (++hops > kMostLinks) raise(failure::kPathNotFound, "too many symbolic links on the way");
  // The link is looked at once: checked and read through one descriptor of
  // it, so that a link put in its place after the check is never the one read.
  const Descriptor link_fd(::openat(dir->fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat link {};
  if (link_fd.get() < 0 || ::fstat(link_fd.get(), &link) != 0) raise_errno();
  if (!S_ISLNK(link.st_mode)) raise_changed_while_walked();
  if (!may_follow(dir->status(), link)) raise_unfollowed_link();
  std::vector<char> buffer(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) +
                           1);
  const ssize_t n = ::readlinkat(link_fd.get(), "", buffer.data(), buffer.size());
  if (n < 0) raise_errno();
  if (static_cast<std::size_t>(n) == buffer.size()) raise_changed_while_walked();
  const std::string_view target(buffer.data(), static_cast<std::size_t>(n));
  std::deque<Component> targets;
  add_components(targets, target, false);
  rest.insert(rest.begin(), targets.begin(), targets.end());
  if (rest.empty()) raise(failure::kBadFileName, "a directory, not a file name");
  if (!target.empty() && target.front() == '/') {
    text = "/";
    return root();
  }
  return dir;
}

}  // namespace textio::posix
