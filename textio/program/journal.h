// Where a program writes down how a run ended, so that the sysop can find
// every failure afterwards, whoever saw the screen (on this machine: the
// system log, standard error when there is no terminal, and a log file of
// the program's own; posix/host_journal.h).
#pragma once

#include <string>
#include <string_view>

namespace textio {

class Journal {
 public:
  virtual ~Journal() = default;
  // A failure report ("Error 53 at pgm-ctr: 16") and what it concerned
  // ("C:\BBS\NODE1\CALLER.DAT: no such file"; may be empty).
  virtual void failure(std::string_view report, std::string_view concerning) = 0;
  // What a run that ended normally did, in one line.
  virtual void success(std::string_view line) = 0;
  // The line success() is to be given once the change under way is made,
  // said before it is made: a program ended between the change and saying
  // so (by its watchdog) does not lose it.
  virtual void success_to_come(std::string_view line) { (void)line; }
};

}  // namespace textio
