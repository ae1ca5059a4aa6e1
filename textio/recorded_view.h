// Opening a file under its lock where caches may disagree (a network file
// system): the file must be the version the lock file records (view_record.h)
// before it is read. A client may still show an older one from its caches,
// or none: the view is let go and looked at again, for a bounded time,
// longer than such caches live. A file changed after the record was written
// was changed outside the door (a sysop's edit) and is taken at once; a
// difference that outlasts the bound is taken as it is, and said in the
// system log.
#pragma once

#include <chrono>
#include <string>

#include "textio/clock.h"
#include "textio/posix_descriptor.h"

namespace textio::posix {

Descriptor open_recorded_version(const std::string& path, int lock_fd,
                                 std::chrono::milliseconds wait, Clock& clock);

}  // namespace textio::posix
