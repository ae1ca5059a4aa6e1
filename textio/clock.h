// The time as a program sees it: what its retry bounds are measured with and
// what it pauses on between attempts, and the calendar's day and moment. The
// programs get the host's clock from their start-up (posix/host_clock.h);
// tests give them one that moves only when slept on, so that no test waits
// through a retry bound.
#pragma once

#include <chrono>
#include <string>

namespace textio {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // Today's date where the program runs, as CCYYMMDD: what a file made today
  // is dated with.
  virtual std::string today() = 0;
  // This moment of the calendar in UTC, ISO 8601 with its Z:
  // 2026-12-25T03:30:00Z (what tools' date functions read, jq's among them).
  virtual std::string utc_now() = 0;
};

}  // namespace textio
