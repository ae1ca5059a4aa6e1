// New versions of files: written beside the file as `<file>.NEW-` and six
// characters, flushed, and renamed over it when closed, so that a reader sees
// the old file or the new one and nothing in between, and a full disk, a
// kill or a power cut leave the old one as it was. A new version keeps the
// old one's permissions, its group where the writer is a member and its owner
// where the writer may give it away; a link stays a link.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "textio/file_host.h"
#include "textio/file_locks.h"

namespace textio::posix {

// A new version of `target` (the file a chain of links ends at), for
// output. Where the lock of `target` is held, closing it also records, in
// the lock file, the version it left. New files get `new_mode`. `shared`:
// the target is said to be on a shared volume; a new version that would be
// on this machine's own disk is refused (71).
std::unique_ptr<HostFile> new_version(const std::string& target, Replacing replacing,
                                      mode_t new_mode, const LockTable& locks, bool shared);

// Puts `bytes` at `target` in one step, with `model`'s owner and group and
// `mode` (file_host.h's publish).
void publish_file(const std::string& target, std::string_view bytes, mode_t mode,
                  const struct stat* model);

}  // namespace textio::posix
