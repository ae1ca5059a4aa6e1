#include "textio/recorded_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "textio/failure.h"
#include "textio/host_failures.h"
#include "textio/links.h"
#include "textio/posix_file.h"
#include "textio/stop_signals.h"
#include "textio/view_record.h"

namespace textio::posix {

Descriptor open_recorded_version(const std::string& path, int lock_fd,
                                 std::chrono::milliseconds wait, Clock& clock) {
  // Under its lock, a file must be the version the last run recorded. A
  // client of a network file system may still show an older one from its
  // caches, or none: let the view go and look again, for a bounded time,
  // longer than such caches live. A file changed after the record was
  // written was changed outside the door (a sysop's edit) and is taken at
  // once; a difference that outlasts the bound is taken as it is.
  const auto deadline = clock.now() + wait;
  constexpr auto kLookAgain = std::chrono::milliseconds(50);
  for (;;) {
    raise_if_stopped();  // a hang-up ends the wait at once
    const std::optional<ViewRecord> record = read_view_record(lock_fd);
    if (!record) return open_for_input(path);
    const bool late = clock.now() >= deadline;
    const int fd = open_by_the_rule(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT && !record->present) raise_errno();  // removed, as recorded
      if ((errno == ENOENT || errno == ESTALE) && !late) {
        clock.sleep(kLookAgain);
        continue;
      }
      raise_errno();
    }
    Descriptor opened(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || changed_since(*record, st.st_ctim)) {
      return opened;
    }
    // A file there although the last run removed it is a view of
    // yesterday's list, as much as an older version is. A client that opened
    // lazily may find the version it opened gone at the first read: that is
    // looked at again, as a name not there yet is.
    bool agrees = false;
    try {
      agrees = record->present && view_of(fd).same_version(*record);
    } catch (const Failure& f) {
      if (!gone_under_the_reader(f) || late) throw;
      clock.sleep(kLookAgain);
      continue;
    }
    if (agrees) return opened;
    if (late) {
      syslog(LOG_WARNING, "%s is not the version the last run left; changed outside the door?",
             path.c_str());
      return opened;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    clock.sleep(kLookAgain);
  }
}

}  // namespace textio::posix
