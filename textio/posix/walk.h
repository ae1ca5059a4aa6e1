// How the POSIX host reaches a file from the name a program gives it.
//
// DOS-style names: `\` and `/` both separate components; `X:` at the start
// stands for the directory the drive map gives drive X (failure 68 when it is
// not set up); a name starting with a separator is taken from the host's
// root, any other from the current directory. Each component is looked up
// without regard to case: the spelling itself when it exists, else the entry
// that matches it case-insensitively (the lowest in byte order when several
// do); a file that does not exist yet is made under the spelling given. A
// missing directory on the way is 76, so 53 always means "no such file in a
// directory that exists". Native paths (a drive's directory, a path a BBS
// hands over, a link's target) are taken as they are spelt.
//
// A name is walked once, component by component, from an open directory:
// each directory is opened relative to the one before (openat, O_NOFOLLOW),
// and a symbolic link is followed only by the protected-links rule, as Linux
// applies it in sticky directories: in a directory that others than its
// owner may write to, a link is followed only when it belongs to this user
// or to the directory's owner (75 otherwise). A link is checked and read
// through one descriptor of it, never looked up twice. The walk ends at a place: the
// directory the file is in, or would be made in, held open, and the file's
// name there, after every link of the last name too. Every later step on the
// file (open, lock, new version, rename, flush, removal) works relative to
// that directory, so nobody can swap a directory or a name for a link
// between a check and a use, and no path is looked up twice. Places, and the
// directories on the way to them, are kept for the walker's life.
#pragma once

#include <sys/stat.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "textio/posix/descriptor.h"
#include "textio/posix/owner.h"

namespace textio::posix {

// The host directories that DOS drive letters stand for.
struct DriveMap {
  std::array<std::string, 26> roots;  // A to Z; empty: not set up
  std::string prefix;                 // the variables they came from, for reports

  // From the variables `prefix` + letter (PREFIX_C=/srv/bbs, PREFIX being the program's).
  static DriveMap from_environment(std::string_view prefix);
};

// A directory held open.
class Directory {
 public:
  Directory(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  int fd() const { return fd_.get(); }
  // The host path it was reached by, for reports; empty for the current directory.
  const std::string& path() const { return path_; }
  // Its status, taken when first asked for: owner and mode for the links
  // rule, device and inode to tell files apart.
  const struct stat& status() const;
  // Its entries, read anew from the file system (a network file system's
  // client asks its server about every name there). False when it cannot
  // be read (a directory this user may pass through but not list).
  bool list(const std::function<void(const char* name)>& each) const;
  // Flushes it: a rename or a removal in it is on disk once this returns.
  void flush() const;

 private:
  Descriptor fd_;
  std::string path_;
  mutable std::optional<struct stat> status_;
};

// Where a walk ended: the directory a file is in, or would be made in, and
// its name there.
struct Place {
  std::shared_ptr<const Directory> directory;
  std::string name;
  std::string path;  // the host path, for reports
  mode_t type = 0;   // the file's type (S_IFREG, S_IFIFO, ...) as the walk found it; 0: none there

  int dir() const { return directory->fd(); }
  // The place of `other_name` in the same directory.
  Place beside(std::string other_name) const;
  // The same entry, whatever name reached it: its directory's device and
  // inode, and its name there.
  std::string entry_key() const;
};

enum class Spelling {
  kDos,     // each component found without regard to case
  kNative,  // taken as spelt
};

[[noreturn]] void raise_unfollowed_link();
// A name that was a link when the walk looked is something else when it
// follows it: 75, nothing used.
[[noreturn]] void raise_changed_while_walked();

class Walker {
 public:
  explicit Walker(DriveMap drives = {}, Owner* owner = nullptr)
      : drives_(std::move(drives)), owner_(owner) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  const Place& walk(std::string_view name, Spelling spelling);
  // A native path; where it names a directory and `in_directory` is not
  // empty, the file of that name in it, found without regard to case.
  const Place& walk(std::string_view path, std::string_view in_directory);

 private:
  struct Component {
    std::string name;
    bool dos;  // found without regard to case
  };
  struct Entry {
    std::string name;
    bool exists;
    struct stat status;
  };
  struct Known {
    std::shared_ptr<const Directory> directory;
    std::string name;  // as found
  };

  Place walk_from(std::shared_ptr<const Directory> dir, std::string text,
                  std::deque<Component> rest);
  // The directory `c` names in `dir`, entered; where `c` is a link, the
  // directory its target starts from, with the target's components put in
  // front of `rest`.
  std::shared_ptr<const Directory> enter(const std::shared_ptr<const Directory>& dir,
                                         const Component& c, std::string& text,
                                         std::deque<Component>& rest, int& hops);
  Entry find_entry(const Directory& dir, const Component& c);
  std::optional<std::string> find_match(const Directory& dir, const std::string& name);
  // Follows the link `name` in `dir` by the rule: its target's components
  // go in front of `rest`; returns the directory they start from.
  std::shared_ptr<const Directory> follow(const std::shared_ptr<const Directory>& dir,
                                          const std::string& name, std::string& text,
                                          std::deque<Component>& rest, int& hops);
  std::shared_ptr<const Directory> root();
  std::shared_ptr<const Directory> current();
  void show_owner(const Directory& dir);

  DriveMap drives_;
  Owner* owner_;
  std::shared_ptr<const Directory> root_, current_;
  std::map<std::pair<const Directory*, std::string>, Known> directories_;
  std::map<std::string, Place> places_;
};

}  // namespace textio::posix
