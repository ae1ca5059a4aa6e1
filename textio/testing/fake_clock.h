// A clock for tests: it stands still until it is slept on, and then moves by
// exactly the time slept, at once.
#pragma once

#include "textio/clock.h"

namespace textio::testing {

class FakeClock : public Clock {
 public:
  TimePoint now() override { return now_; }
  void sleep(std::chrono::milliseconds duration) override { now_ += duration; }
  std::string today() override { return "20261222"; }
  std::string utc_now() override { return "2026-12-22T20:30:00Z"; }
  // The time slept since the clock was made.
  std::chrono::nanoseconds elapsed() const { return now_ - TimePoint{}; }

 private:
  TimePoint now_{};
};

}  // namespace textio::testing
