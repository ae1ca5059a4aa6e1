/*
 * Sends failure reports to the system log, to standard error if that is switched on, and to a run
 * log file if one is named. Successes go to the run log alone. Trouble with that file is reported
 * through the other two channels and not raised, so keeping the log does not end the program.
 */
#include "textio/journal.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "textio/host_failures.h"

namespace textio {

namespace {

std::string with_concerning(std::string_view report, std::string_view concerning) {
  std::string line(report);
  if (!concerning.empty()) line.append(" (").append(concerning).append(")");
  return line;
}

// Repeats after partial writes and interruptions, but gives up silently on any other error.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

HostJournal::HostJournal(std::string program_name) : name_(std::move(program_name)) {}

HostJournal::~HostJournal() {
  if (opened_) closelog();
}

void HostJournal::failure(std::string_view report, std::string_view concerning) {
  const std::string line = with_concerning(report, concerning);
  if (!opened_) {
    // openlog may keep the pointer it is given, so name_ must stay unchanged until closelog in the
    // destructor.
    openlog(name_.c_str(), LOG_PID, LOG_USER);
    opened_ = true;
  }
  // The report is passed as an argument, so a percent sign in it is not read as a format.
  syslog(LOG_ERR, "%s", line.c_str());
  if (to_standard_error_) write_all(STDERR_FILENO, name_ + ": " + line + "\n");
  append_to_run_log(line);
}

void HostJournal::success(std::string_view line) { append_to_run_log(line); }

void HostJournal::append_to_run_log(std::string_view outcome) {
  if (run_log_.empty()) return;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(when) + " " + name_ + "[" + std::to_string(::getpid()) + "]: ";
  line.append(outcome).append("\n");

  // O_APPEND puts each write at the current end, so programs sharing the log do not overwrite each
  // other.
  const int fd = ::open(run_log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  ssize_t written = -1;
  if (fd >= 0) {
    do {
      written = ::write(fd, line.data(), line.size());  // one write: one whole line
    } while (written < 0 && errno == EINTR);
  }
  // Saved before close, which may change errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (written == static_cast<ssize_t>(line.size())) return;
  const std::string trouble =
      "cannot add to the log " + run_log_ + ": " +
      (written >= 0 ? std::string("written in part") : reason_for_errno(error));
  syslog(LOG_ERR, "%s", trouble.c_str());
  if (to_standard_error_) write_all(STDERR_FILENO, name_ + ": " + trouble + "\n");
}

}  // namespace textio
