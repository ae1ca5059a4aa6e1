/*
 * Reports failures at once to the system log, and to standard error when asked, while the run
 * log's lines gather in memory until write_run_log adds them in one go. The run log must be named
 * by keep_run_log first, because lines that arrive while its path is empty are dropped. One mutex
 * guards the gathered lines and the success to come, so another thread can read them; the other
 * members are used without it.
 */
#include "textio/posix/host_journal.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/system_call.h"
#include "textio/posix/timed_wait.h"

namespace textio::posix {

namespace {

std::string with_concerning(std::string_view report, std::string_view concerning) {
  std::string line(report);
  if (!concerning.empty()) line.append(" (").append(concerning).append(")");
  return line;
}

// The messages below spell out "2 seconds", so they must change with this value.
constexpr std::chrono::seconds kRunLogBound{2};

}  // namespace

HostJournal::HostJournal(std::string program_name, PosixFileHost& files)
    : name_(std::move(program_name)), files_(files) {}

HostJournal::~HostJournal() {
  // name_ still exists here, as members are destroyed after this body.
  if (opened_) closelog();
}

void HostJournal::open_system_log() {
  if (opened_) return;
  openlog(name_.c_str(), LOG_PID, LOG_USER);
  opened_ = true;
}

void HostJournal::failure(std::string_view report, std::string_view concerning) {
  const std::string line = with_concerning(report, concerning);
  failure_ = line;
  open_system_log();
  // The report is passed as an argument, not as the format, so a percent sign in it is logged as
  // it stands.
  syslog(LOG_ERR, "%s", line.c_str());
  if (to_standard_error_) write_what_goes(STDERR_FILENO, name_ + ": " + line + "\n");
  append_to_run_log(line);
}

void HostJournal::success(std::string_view line) {
  append_to_run_log(line);
  const std::lock_guard<std::mutex> hold(lines_);
  // Left in place, the announced line would go on being returned beside the real one by
  // lines_so_far(true).
  to_come_.clear();
}

void HostJournal::success_to_come(std::string_view line) {
  if (run_log_.empty()) return;
  // Dated when announced, not when the success happens, and made before the lock is taken to keep
  // the hold short.
  std::string dated = dated_line(line);
  const std::lock_guard<std::mutex> hold(lines_);
  to_come_ = std::move(dated);
}

std::string HostJournal::lines_so_far(bool changed) const {
  const std::lock_guard<std::mutex> hold(lines_);
  return changed ? pending_ + to_come_ : pending_;
}

void HostJournal::repeat_failure_on_standard_error() {
  if (to_standard_error_ || failure_.empty()) return;
  write_what_goes(STDERR_FILENO, name_ + ": " + failure_ + "\n");
}

// Gives, for example, "2026-12-25 03:30:00 name[1234]: outcome" and a newline, in local time.
std::string HostJournal::dated_line(std::string_view outcome) const {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(when) + " " + name_;
  line.append("[").append(std::to_string(::getpid())).append("]: ");
  return line.append(outcome).append("\n");
}

void HostJournal::append_to_run_log(std::string_view outcome) {
  if (run_log_.empty()) return;
  std::string dated = dated_line(outcome);
  const std::lock_guard<std::mutex> hold(lines_);
  pending_ += dated;
}

void HostJournal::keep_run_log(std::string path) {
  run_log_ = std::move(path);
  if (run_log_.empty()) return;
  AlarmDuringWait alarm;
  alarm.ring_in(kRunLogBound);
  const auto start = std::chrono::steady_clock::now();
  try {
    run_log_place_ = &files_.place_of_native(run_log_);
  } catch (const Failure& f) {
    // Time decides the wording: a failure after 0.1 seconds gives its own reason, one after 2
    // seconds or more counts as no answer. Either way the run goes on, with the place left null.
    run_log_trouble_ = std::chrono::steady_clock::now() - start >= kRunLogBound
                           ? "gave no answer for 2 seconds"
                           : f.concerning();
  }
}

void HostJournal::write_run_log() {
  std::string lines;
  {
    const std::lock_guard<std::mutex> hold(lines_);
    lines = std::move(pending_);
    // A moved-from string may hold anything, so it is emptied explicitly.
    pending_.clear();
  }
  if (run_log_.empty() || lines.empty()) return;
  // If the log was not reached at the start, no write is tried and that first reason is reported.
  std::string trouble = run_log_trouble_;
  if (run_log_place_ != nullptr) {
    AlarmDuringWait alarm;
    alarm.ring_in(kRunLogBound);
    const auto start = std::chrono::steady_clock::now();
    auto late = [&] { return std::chrono::steady_clock::now() - start >= kRunLogBound; };
    try {
      // A pipe with no reader is refused at once rather than waited for.
      const Descriptor fd = files_.open_to_append(*run_log_place_);
      const ssize_t written = ::write(fd.get(), lines.data(), lines.size());  // one write
      if (written < 0) {
        trouble = late() ? "gave no answer for 2 seconds" : reason_for_errno(errno);
      } else if (static_cast<std::size_t>(written) != lines.size()) {
        // The rest is not sent by a second write, which could land after another node's line.
        trouble = "written in part";
      }
    } catch (const Failure& f) {
      trouble = late() ? "gave no answer for 2 seconds" : f.concerning();
    }
  }
  if (trouble.empty()) return;
  trouble = "cannot add to the log " + run_log_ + ": " + trouble;
  // After a run without failures this may be the first use of the system log.
  open_system_log();
  syslog(LOG_ERR, "%s", trouble.c_str());
  if (to_standard_error_) write_what_goes(STDERR_FILENO, name_ + ": " + trouble + "\n");
}

}  // namespace textio::posix
