// The machine's user accounts, as its user databases (/etc/passwd and
// /etc/group, and whatever else /etc/nsswitch.conf names) have them.
//
// A program linked statically must not let the C library load the modules
// of those other databases: a module built for the shared C library runs
// against the static program's own copy of it, and may crash there (the
// systemd module does). Such a program reads /etc/passwd and /etc/group
// alone, with the C library's own reader, and asks getent, an ordinary
// program that may load every module, for an account that they do not
// hold. A program linked as usual asks the C library for all of it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace textio::posix {

struct Account {
  std::string name;
  gid_t group;    // its primary group
  bool in_files;  // found in /etc/passwd by a static program
};

// The account of `uid`, or nothing where no database holds it.
std::optional<Account> account_of(uid_t uid);

// Every group `account` belongs to, its primary group included.
std::vector<gid_t> groups_of(const Account& account);

}  // namespace textio::posix
