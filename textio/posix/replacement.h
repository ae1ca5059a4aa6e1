// New versions of files: written beside the file as `<file>.NEW-` and six
// characters, flushed, and renamed over it when closed, so that a reader sees
// the old file or the new one and nothing in between, and a full disk, a
// kill or a power cut leave the old one as it was. The bulletin's new
// versions and the exports made from it are put in place alike. A new version
// keeps the old one's permissions (or a model's), its group where the writer
// is a member and its owner where the writer may give it away; from a model,
// only what lets nobody write the file who could not write its directory; a link stays
// a link, since the place a walk ends at is the file the links end at. Only
// a plain file that this user may write is ever replaced: a pipe or a device
// at its name is kept, and so is a read-only file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "textio/files/host.h"
#include "textio/posix/locks.h"
#include "textio/posix/walk.h"

namespace textio::posix {

inline constexpr char kNewVersionMark[] = ".NEW-";

// How a new version is made.
struct NewVersion {
  Replacing replacing = Replacing::kWhatIsThere;
  mode_t new_mode = 0644;              // a file that is not there yet, without a model
  const struct stat* model = nullptr;  // owner, group and mode to take instead of the old file's
  mode_t never = 0;                    // permission bits it is never given
  const LockTable* locks = nullptr;    // closed under the target's lock: the version is recorded
  std::string_view record_tag{};       // the record's first word
  bool on_shared_volume = false;       // refused (71) where it would be on this machine's own disk
  bool flush_directory_later = false;  // close leaves the directory's flush to flush_directory()
  // Set once the new version is in place (from the program's own thread; a
  // watchdog reads it).
  std::atomic<bool>* put_in_place = nullptr;
};

// A new version of the file at `target`, for output: put in place when it
// is closed, abandoned when it is destroyed unclosed.
std::unique_ptr<HostFile> new_version(const Place& target, const NewVersion& how);

// Removes the new versions that runs killed while writing them left beside
// `target`, listing its directory. For the holder of the lock that covers
// `target` only: every one there is then abandoned.
void remove_abandoned_versions(const Place& target);

}  // namespace textio::posix
