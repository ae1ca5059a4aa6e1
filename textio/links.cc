#include "textio/links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "textio/failure.h"
#include "textio/host_failures.h"

namespace textio::posix {

[[noreturn]] void raise_unfollowed_link() {
  raise(failure::kAccessDenied,
        "a symbolic link in a directory others may write to, not made by this user or the "
        "directory's owner");
}

// The protected-links rule: in a directory that others than its owner may
// write to, a symbolic link is followed only when it belongs to this user or
// to the directory's owner, so nobody can plant a link there that makes the
// door read, create or rewrite a file of their choosing.
bool may_follow(const std::string& path, const struct stat& link) {
  struct stat dir;
  if (::stat(directory_of(path).c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

void check_the_way_to(const std::string& path) {
  // Each directory on the way, from the first: "/srv", "/srv/bbs", ...
  for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    struct stat st;
    if (::lstat(directory.c_str(), &st) != 0) return;  // the open will say why
    if (S_ISLNK(st.st_mode) && !may_follow(directory, st)) raise_unfollowed_link();
  }
}

// The file a chain of symbolic links ends at (which may not exist yet), each
// link followed only where the protected-links rule allows it.
std::string final_target(std::string path) {
  for (int hops = 0;; ++hops) {
    check_the_way_to(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) raise(failure::kPathNotFound, "too many symbolic links on the way");
    if (!may_follow(path, st)) raise_unfollowed_link();
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) raise_errno();
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : directory_of(path) + "/" + link;
  }
}

// Opens `path` without following a link the protected-links rule refuses:
// the descriptor, or -1 with errno set.
int open_by_the_rule(const std::string& path, int flags, mode_t mode) {
  check_the_way_to(path);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!may_follow(path, st)) raise_unfollowed_link();
  } else {
    flags |= O_NOFOLLOW;  // what is not a link now must not become one
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW) != 0) raise_unfollowed_link();
  return fd;
}

Descriptor open_checked(const std::string& path, int flags, mode_t mode) {
  Descriptor fd(open_by_the_rule(path, flags, mode));
  if (fd.get() < 0) raise_errno();
  return fd;
}

}  // namespace textio::posix
