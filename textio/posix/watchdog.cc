#include "textio/posix/watchdog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <ctime>
#include <future>
#include <thread>

#include "textio/posix/system_call.h"

namespace textio::posix {

namespace {

constexpr std::chrono::milliseconds kLookEvery{250};
constexpr std::size_t kStack = 256 * 1024;

// Less processor time than this in a look is none: what the watchdog's own
// reading of the clocks costs.
constexpr std::chrono::microseconds kSomeWork{500};

// The processor time the clock `clock` has counted.
std::chrono::nanoseconds used(clockid_t clock) {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::chrono::nanoseconds(-1);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What every thread of the program but the watchdog (the caller) has used:
// the main thread waiting for others that work is not stuck.
std::chrono::nanoseconds used_by_the_program() {
  return used(CLOCK_PROCESS_CPUTIME_ID) - used(CLOCK_THREAD_CPUTIME_ID);
}

std::string log_line(const std::string& program, const std::string& outcome) {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(when) + " " + program + "[" + std::to_string(::getpid()) + "]: " + outcome +
         "\n";
}

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds limit, Report report)
    : limit_(limit), report_(std::move(report)) {
  if (used(CLOCK_PROCESS_CPUTIME_ID).count() < 0) return;  // nothing to watch by
  // The program's signals (its alarms, a hang-up) are the main thread's: the
  // watchdog takes none of them.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, kStack);
  running_ = ::pthread_create(
                 &thread_, &attributes,
                 [](void* self) -> void* {
                   static_cast<Watchdog*>(self)->watch();
                   return nullptr;
                 },
                 this) == 0;
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Watchdog::~Watchdog() {
  if (!running_) return;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  stop_asked_.notify_all();
  ::pthread_join(thread_, nullptr);
}

void Watchdog::watch() {
  std::chrono::nanoseconds last = used_by_the_program();
  std::chrono::milliseconds still{0};
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop_asked_.wait_for(hold, kLookEvery, [this] { return stopping_; })) {
    const std::chrono::nanoseconds now = used_by_the_program();
    still = now - last < kSomeWork ? still + kLookEvery : std::chrono::milliseconds(0);
    last = now;
    if (still >= limit_) end_the_run();
  }
}

void Watchdog::log_to(int directory, std::string name) {
  const std::lock_guard<std::mutex> hold(mutex_);
  log_directory_ = directory;
  log_name_ = std::move(name);
}

// REQUIRES: mutex_ held.
void Watchdog::end_the_run() {
  const int position = report_.position ? report_.position() : 0;
  const std::string report =
      "Error " + std::to_string(kStuckStatus) + " at pgm-ctr: " + std::to_string(position);
  const std::string why = "the file system gave no answer for " +
                          std::to_string(limit_.count() / 1000) +
                          " seconds; the run was ended there (a volume that stopped answering?)";
  const std::string line = report + " (" + why + ")";
  ::openlog(report_.program.c_str(), LOG_PID, LOG_USER);
  ::syslog(LOG_ERR, "%s", line.c_str());
  if (report_.to_standard_error)
    write_what_goes(STDERR_FILENO, report_.program + ": " + line + "\n");
  if (log_directory_ >= 0) {
    // The log may be on the volume that stopped answering: a second at most.
    // It is reached where the program's walk found it, never by its path.
    const std::string entry = log_line(report_.program, line);
    std::packaged_task<void()> append([directory = log_directory_, name = log_name_, entry] {
      const int fd = ::openat(
          directory, name.c_str(),
          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (fd < 0) return;
      write_what_goes(fd, entry);
      ::close(fd);
    });
    std::future<void> done = append.get_future();
    std::thread(std::move(append)).detach();
    done.wait_for(std::chrono::seconds(1));
  }
  ::_exit(kStuckStatus);
}

}  // namespace textio::posix
