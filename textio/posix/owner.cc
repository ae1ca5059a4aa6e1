/*
 * Gives up root for good the first time a run is shown a directory or file that another user owns.
 * Both enter and take_word_of lead to become, which looks the owner up, runs the prepared step,
 * then switches the groups, the group ids and the user ids. acting_as_ is set last and marks the
 * switch as done, so that later calls switch no more.
 */
#include "textio/posix/owner.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "textio/failure.h"
#include "textio/posix/accounts.h"
#include "textio/posix/host_failures.h"

namespace textio::posix {

std::string user_name(uid_t uid) {
  const std::optional<Account> account = account_of(uid);
  return account ? account->name : "uid " + std::to_string(uid);
}

// Fixed here and still true after the switch, so take_word_of goes on refusing files others may
// write once the program is the owner.
Owner::Owner(bool enabled) : enabled_(enabled), started_as_root_(enabled && ::geteuid() == 0) {}

bool Owner::watching() const { return enabled_ && acting_as_.empty() && ::geteuid() == 0; }

void Owner::enter(const struct stat& st, const std::string& path) {
  if (st.st_uid != 0 && watching()) become(st.st_uid, path);
}

void Owner::take_word_of(const struct stat& st, const std::string& path, bool only_its_owners) {
  if (!started_as_root_) return;
  // Tested before enter, so root's own files are held to it too: mode 0664 is refused, 0644
  // passes.
  if (only_its_owners && S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    raise(failure::kAccessDenied, std::string("users other than its owner may write it (mode ") +
                                      mode + "): a run as root takes no files from it");
  }
  enter(st, path);
}

void Owner::become(uid_t uid, const std::string& path) {
  std::string where = path;
  if (where.empty()) {
    char* current = ::getcwd(nullptr, 0);
    where = current != nullptr ? current : "the current directory";
    std::free(current);
  }
  const std::optional<Account> found = account_of(uid);
  if (!found) {
    raise(failure::kAccessDenied, where + " belongs to uid " + std::to_string(uid) +
                                      ", whom this machine does not know: root does not work "
                                      "there for it (run the program as the board's user)");
  }
  const Account& account = *found;
  const std::vector<gid_t> groups = groups_of(account);
  if (prepare_) prepare_();
  // Root's own groups, to go back to should a step fail: the program is
  // root until the last step has worked, and then the owner alone.
  std::vector<gid_t> own_groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  const int own_count = ::getgroups(static_cast<int>(own_groups.size()), own_groups.data());
  gid_t real = 0, effective = 0, saved = 0;
  ::getresgid(&real, &effective, &saved);
  // The user ids go last, since without root the two calls before would be refused. Real,
  // effective and saved ids all change, so that no way back to root is left.
  if (::setgroups(groups.size(), groups.data()) != 0 ||
      ::setresgid(account.group, account.group, account.group) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    // Kept now, because the calls that go back may overwrite errno.
    const int error = errno;
    // Going back to what root had cannot fail for root's own ids; should it,
    // the program is neither root nor the owner, and goes no further.
    if (::setgroups(own_count > 0 ? static_cast<std::size_t>(own_count) : 0, own_groups.data()) !=
            0 ||
        ::setresgid(real, effective, saved) != 0) {
      std::abort();
    }
    raise(failure::kAccessDenied, "cannot act as " + account.name + ", the owner of " + where +
                                      ": " + reason_for_errno(error));
  }
  acting_as_ = "as " + account.name + ", the owner of " + where;
}

}  // namespace textio::posix
