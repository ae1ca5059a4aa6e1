/*
 * Turns a DOS-style name into a host path, one component at a time. resolve picks the starting
 * directory and splits the rest; find_entry then matches each component inside the path built so
 * far, so they must go left to right: a lookup needs the real spelling of the directories before
 * it. Directories already matched are remembered in the object, while the final component is
 * looked up afresh on each call.
 */
#include "textio/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "textio/failure.h"
#include "textio/host_failures.h"

namespace textio {

DriveMap DriveMap::from_environment(std::string_view prefix) {
  DriveMap drives;
  drives.prefix = std::string(prefix);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* root = std::getenv((drives.prefix + letter).c_str());
    // A variable that is unset or empty leaves its root empty, which resolve reports as a drive
    // not set up.
    if (root != nullptr) drives.roots[static_cast<std::size_t>(letter - 'A')] = root;
  }
  return drives;
}

namespace posix {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Letters compared without regard to case, A to Z only, whatever the locale.
bool same_name(const char* a, const std::string& b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  // Both must have ended here, or "AB" would match "ABC".
  return a[i] == '\0' && i == b.size();
}

}  // namespace

std::string DosNames::find_entry(const std::string& directory, const std::string& component,
                                 bool last) {
  if (component == "." || component == "..") return component;
  const std::string key = directory + '\0' + component;
  if (!last) {
    auto known = directories_.find(key);
    if (known != directories_.end()) return known->second;
  }
  std::string found;
  struct stat st;
  // Tried first, as a hit spares reading the directory. lstat does not follow a final link, so a
  // link to a missing target still counts as found.
  if (::lstat((directory + component).c_str(), &st) == 0) {
    found = component;
  } else {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) raise(failure::kPathNotFound, "no such directory");
      if (errno == EIO) raise_errno();
      return component;  // unreadable: the open will say why
    }
    for (;;) {
      // readdir returns null both at the end and on an error; only errno, cleared before the call,
      // tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      if (same_name(name, component) && (found.empty() || found > name)) {
        found = name;
      }
    }
    // Saved at once because closedir may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
      errno = error;
      raise_errno();
    }
  }
  if (found.empty()) {
    if (!last) raise(failure::kPathNotFound, "no such directory");
    return component;
  }
  if (!last) directories_.emplace(key, found);
  return found;
}

std::string DosNames::resolve(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    raise(failure::kBadFileName, "a NUL byte in a file name");
  }
  std::string path;
  if (name.size() >= 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
    const std::string& root = drives_.roots[static_cast<std::size_t>(name[0] - 'A')];
    if (root.empty()) {
      raise(failure::kDeviceUnavailable, "drive " + std::string(1, name[0]) + ": is not set up (" +
                                             drives_.prefix + name[0] + ")");
    }
    path = root;
    // With root /srv/bbs, C:\DATA\X.DAT starts from "/srv/bbs/"; the separator after the colon
    // adds no empty component below.
    if (path.back() != '/') path += '/';
    name.remove_prefix(2);
  } else if (!name.empty() && is_separator(name.front())) {
    path = "/";
  }

  std::vector<std::string> components;
  std::string current;
  for (char c : name) {
    if (!is_separator(c)) {
      current += c;
    } else if (!current.empty()) {
      components.push_back(std::move(current));
      current.clear();
    }
  }
  // Nothing follows the last separator: the name is empty, a bare "C:", or ends in a separator.
  if (current.empty()) raise(failure::kBadFileName, "a directory, not a file name");
  components.push_back(std::move(current));

  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    path += find_entry(path, components[i], last);
    if (!last) path += '/';
  }
  return path;
}

}  // namespace posix
}  // namespace textio
