// The protected-links rule, as Linux applies it in sticky directories, for
// every file the programs open and every directory on the way to it: in a
// directory that others than its owner may write to, a symbolic link is
// followed only when it belongs to this user or to the directory's owner, so nobody can plant a
// link there that makes a program read, create or rewrite a file of their choosing. A link the rule
// refuses is failure 75.
#pragma once

#include <sys/stat.h>

#include <string>

#include "textio/posix_descriptor.h"

namespace textio::posix {

[[noreturn]] void raise_unfollowed_link();

// Whether the link at `path` (its lstat in `link`) may be followed.
bool may_follow(const std::string& path, const struct stat& link);

// Raises 75 when a directory on the way to `path` is a link the rule
// refuses: a planted link must not decide where a file is made either.
void check_the_way_to(const std::string& path);

// The file a chain of symbolic links ends at (which may not exist yet), each
// link followed only where the rule allows it.
std::string final_target(std::string path);

// Opens `path` without following a link the rule refuses: the descriptor,
// or -1 with errno set.
int open_by_the_rule(const std::string& path, int flags, mode_t mode = 0);

// The same, raising the failure of its cause.
Descriptor open_checked(const std::string& path, int flags, mode_t mode = 0);

}  // namespace textio::posix
