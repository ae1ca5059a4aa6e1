// Trying a step again while its cause may pass (a file another node holds
// or rewrites, a share that answers late): for up to a second, with a pause
// between tries that grows from 10 ms to 100 ms.
#pragma once

#include <algorithm>
#include <chrono>

#include "textio/clock.h"

namespace door {

// How long a failure whose cause persists is tried again before it is
// reported.
inline constexpr auto kRetryBound = std::chrono::seconds(1);

// The pause before try number `attempt` + 1.
inline std::chrono::milliseconds pause_after(int attempt) {
  return std::chrono::milliseconds(std::min(10 << std::min(attempt - 1, 4), 100));
}

// The tries of one step, from its first.
class Retries {
 public:
  explicit Retries(textio::Clock& clock) : clock_(clock), start_(clock.now()) {}

  // Whether the step has been tried for the whole bound.
  bool spent() const { return clock_.now() - start_ >= kRetryBound; }
  // Waits before the next try.
  void pause() { clock_.sleep(pause_after(++attempts_)); }

 private:
  textio::Clock& clock_;
  textio::Clock::TimePoint start_;
  int attempts_ = 0;
};

}  // namespace door
