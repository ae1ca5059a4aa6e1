// A wait in the kernel (for a lock, for a pipe's writer) that ends by its
// deadline: SIGALRM interrupts it, and then every 50 ms after, so that an
// alarm that rings just before the wait begins is never lost. The handler
// does nothing else; it is installed for the wait only, and the timer is
// stopped after it.
#pragma once

#include <signal.h>
#include <sys/time.h>

#include <chrono>

namespace textio::posix {

class AlarmDuringWait {
 public:
  AlarmDuringWait() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &old_);
  }
  AlarmDuringWait(const AlarmDuringWait&) = delete;
  AlarmDuringWait& operator=(const AlarmDuringWait&) = delete;
  ~AlarmDuringWait() {
    const itimerval stop{};
    ::setitimer(ITIMER_REAL, &stop, nullptr);
    ::sigaction(SIGALRM, &old_, nullptr);
  }
  void ring_in(std::chrono::microseconds after) {
    if (after.count() <= 0) after = std::chrono::microseconds(1);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1000000);
    timer.it_interval.tv_usec = 50000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
  }

 private:
  struct sigaction old_ {};
};

}  // namespace textio::posix
