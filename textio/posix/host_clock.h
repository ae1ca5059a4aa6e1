// The machine's clocks, as a program's Clock (clock.h).
#pragma once

#include <time.h>

#include <chrono>
#include <string>

#include "textio/clock.h"

namespace textio::posix {

// The moment `when` in UTC, ISO 8601 with its Z: 2026-12-25T03:30:00Z.
inline std::string utc_time_text(time_t when) {
  struct tm utc {};
  char text[40] = "";
  if (::gmtime_r(&when, &utc) == nullptr ||
      ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
    return {};
  }
  return text;
}

// The machine's monotonic clock, read to a few milliseconds (all a retry
// bound needs, and cheap), and its calendar.
class HostClock : public Clock {
 public:
  TimePoint now() override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return TimePoint(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
  // Returns early when a signal arrives, so that a hang-up during a pause
  // between attempts ends the run at once.
  void sleep(std::chrono::milliseconds duration) override {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const timespec pause{static_cast<time_t>(seconds.count()),
                         static_cast<long>((duration - seconds).count() * 1000000)};
    ::nanosleep(&pause, nullptr);
  }
  std::string today() override {
    const time_t now = ::time(nullptr);
    struct tm local {};
    char date[16] = "19700101";
    if (::localtime_r(&now, &local) != nullptr) ::strftime(date, sizeof date, "%Y%m%d", &local);
    return date;
  }
  std::string utc_now() override { return utc_time_text(::time(nullptr)); }
};

}  // namespace textio::posix
