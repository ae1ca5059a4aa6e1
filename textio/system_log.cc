/*
 * Connects to syslog at the first error, so a silent run never opens it.
 */
#include "textio/system_log.h"

#include <syslog.h>

namespace textio {

PosixSystemLog::PosixSystemLog(std::string program_name) : name_(std::move(program_name)) {}

PosixSystemLog::~PosixSystemLog() {
  if (opened_) closelog();
}

void PosixSystemLog::error(std::string_view line) {
  if (!opened_) {
    openlog(name_.c_str(), LOG_PID, LOG_USER);
    opened_ = true;
  }
  // A string_view need not end in a null.
  syslog(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
}

}  // namespace textio
