// The journal on this machine. Failure reports go to syslog(3) under the
// program's name (nowhere, where the machine has no log socket), to standard
// error when asked, and, like successes, to the run log when one is named:
// one line per run, with the date, the time and the process, each line one
// write in append mode so that nodes sharing the log never interleave.
//
// The run log is written only when the run is over (write_run_log), after
// its locks are given back: a log that is slow, a pipe nobody reads or a
// file that cannot be written never holds up another node, and never
// changes how the run ended. It is reached as every file of the run is
// (walk.h: no link another user planted is followed, and as the board's
// owner where the program acts as one), opened without blocking, and given
// two seconds at most; what cannot be added goes to the system log instead.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "textio/program/journal.h"
#include "textio/posix/file_host.h"

namespace textio::posix {

class HostJournal : public Journal {
 public:
  HostJournal(std::string program_name, PosixFileHost& files);
  ~HostJournal() override;
  HostJournal(const HostJournal&) = delete;
  HostJournal& operator=(const HostJournal&) = delete;

  void report_on_standard_error(bool on) { to_standard_error_ = on; }
  // Walks to the run log `path` now, at the start (the program's owner rules
  // apply to it as to every file the program reaches): every line the run
  // adds goes there, the watchdog's too. Where it cannot be reached, that
  // is said once the run is over.
  void keep_run_log(std::string path);
  // Where the run log is, once kept and reached; null otherwise.
  const Place* run_log_place() const { return run_log_place_; }

  void failure(std::string_view report, std::string_view concerning) override;
  void success(std::string_view line) override;
  void success_to_come(std::string_view line) override;

  // The run log's lines so far, for a watchdog ending the run now: with the
  // success to come when `changed` (the change it is for is made). From
  // any thread.
  std::string lines_so_far(bool changed) const;

  // Adds what the run did to the run log, if one is named.
  void write_run_log();

  // Once the program's screen is gone: the report of the failure the run
  // ended with, with its file and reason, on standard error, where it went
  // not already (the screen showed only its number and place).
  void repeat_failure_on_standard_error();

 private:
  void append_to_run_log(std::string_view outcome);
  // `outcome` as a line of the run log: the date, the time, the program.
  std::string dated_line(std::string_view outcome) const;
  void open_system_log();

  std::string name_;  // openlog keeps the pointer
  PosixFileHost& files_;
  bool opened_ = false;
  bool to_standard_error_ = false;
  std::string run_log_;
  const Place* run_log_place_ = nullptr;
  std::string run_log_trouble_;  // why the run log could not be reached
  mutable std::mutex lines_;     // pending_ and to_come_, which a watchdog reads
  std::string pending_;          // the run log's lines, until the run is over
  std::string to_come_;          // the line success() is to add
  std::string failure_;          // the last failure reported, with what it concerned
};

}  // namespace textio::posix
