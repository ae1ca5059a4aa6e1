// A program run by root on a board that another user owns acts as that user,
// the way logrotate works in a directory others may write to only under
// `su`: a link the owner made then leads nowhere the owner could not write,
// a name that a member of the board's group swaps reaches nothing of root's,
// and every file the run makes belongs to the owner, whose own next run can
// use it. The walk (walk.h) shows the owner each directory it enters; the
// first one that belongs to another user than root makes the program that
// user, with that user's groups, for the rest of its life. Where that user
// cannot be known or the switch fails, the program is refused (75) before it
// has touched anything there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace textio::posix {

class Owner {
 public:
  // `enabled`: a program run by root acts as the owner of what it works in
  // (programs that write where a board's files say; a viewer that only shows
  // files need not).
  explicit Owner(bool enabled = false);

  // Whether a directory entered now must be shown: root, not switched yet.
  bool watching() const;

  // The directory at `path`, just opened, with its status `st`: one that
  // belongs to another user than root makes the program that user.
  void enter(const struct stat& st, const std::string& path);

  // A file whose contents the program acts on, just opened, with its status
  // `st`: one that belongs to another user than root makes the program that
  // user, as a directory on the way does. With `only_its_owners`, a program
  // started as root refuses it (75) where users other than its owner may
  // write it: another user's words would steer root.
  void take_word_of(const struct stat& st, const std::string& path, bool only_its_owners);

  // Whom the program acts for, for a report ("as bbs, the owner of
  // /srv/bbs"); empty while it acts as itself.
  const std::string& acting_as() const { return acting_as_; }

  // What must be done while the program is still root (open what only root
  // may open once the program is another user), run just before it becomes
  // the owner, if it ever does.
  void before_leaving_root(std::function<void()> prepare) { prepare_ = std::move(prepare); }

 private:
  void become(uid_t uid, const std::string& path);

  bool enabled_;
  bool started_as_root_;
  std::string acting_as_;
  std::function<void()> prepare_;
};

// The name of the user `uid`, or "uid N" for one this machine does not know.
std::string user_name(uid_t uid);

}  // namespace textio::posix
