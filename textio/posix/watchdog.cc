#include "textio/posix/watchdog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "textio/posix/system_call.h"

namespace textio::posix {

namespace {

constexpr std::chrono::milliseconds kLookEvery{250};
constexpr std::size_t kStack = 64 * 1024;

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

struct Watchdog::Watch {
  Watch(std::chrono::milliseconds limit, Report report)
      : limit_(limit), report_(std::move(report)) {}
  ~Watch() {
    if (io_fd_ >= 0) ::close(io_fd_);
    if (syscall_fd_ >= 0) ::close(syscall_fd_);
  }

  // What the program is seen doing at one look.
  struct Look {
    std::chrono::nanoseconds processor;
    std::uint64_t bytes;
    std::string call;  // the call into the kernel its main thread is in
    int position;
    bool operator==(const Look&) const = default;
  };
  Look look();
  void open_the_looks();
  void watch();
  [[noreturn]] void end_the_run();

  std::chrono::milliseconds limit_;
  Report report_;
  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  int log_directory_ = -1;
  std::string log_name_;
  bool looks_opened_ = false;
  int io_fd_ = -1;               // /proc/self/io
  int syscall_fd_ = -1;          // /proc/self/syscall: the main thread's call
  std::uint64_t own_bytes_ = 0;  // what the looks themselves have read
};

Watchdog::Watchdog(std::chrono::milliseconds limit, Report report)
    : watch_(std::make_shared<Watch>(limit, std::move(report))) {
  if (used(CLOCK_PROCESS_CPUTIME_ID).count() < 0) return;  // nothing to watch by
  // What the looks read is opened at the first look, which a run that ends
  // within a quarter of a second never comes to, or before the program
  // becomes another user (open_the_looks_now).
  // The program's signals (its alarms, a hang-up) are the main thread's: the
  // watchdog takes none of them.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, kStack);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The thread holds the watch for as long as it runs.
  auto* held = new std::shared_ptr<Watch>(watch_);
  pthread_t thread;
  if (::pthread_create(
          &thread, &attributes,
          [](void* watch) -> void* {
            const std::unique_ptr<std::shared_ptr<Watch>> own(
                static_cast<std::shared_ptr<Watch>*>(watch));
            (**own).watch();
            return nullptr;
          },
          held) != 0) {
    delete held;
  }
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Watchdog::~Watchdog() {
  // A look under way is let finish; the thread is woken to end now, beside
  // whatever the program still does, and is not waited for: a program that
  // ends meanwhile ends it.
  {
    const std::lock_guard<std::mutex> hold(watch_->mutex_);
    watch_->stopping_ = true;
  }
  watch_->stop_asked_.notify_all();
}

void Watchdog::log_to(int directory, std::string name) {
  const std::lock_guard<std::mutex> hold(watch_->mutex_);
  watch_->log_directory_ = directory;
  watch_->log_name_ = std::move(name);
}

void Watchdog::open_the_looks_now() {
  const std::lock_guard<std::mutex> hold(watch_->mutex_);
  if (!watch_->looks_opened_) watch_->open_the_looks();
}

void Watchdog::Watch::open_the_looks() {
  looks_opened_ = true;
  io_fd_ = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  syscall_fd_ = ::open("/proc/self/syscall", O_RDONLY | O_CLOEXEC);
}

Watchdog::Watch::Look Watchdog::Watch::look() {
  if (!looks_opened_) open_the_looks();
  Look seen{used_by_the_program(), 0, {}, report_.position ? report_.position() : 0};
  // The counts read now hold every earlier look's reads, not this one's.
  const std::uint64_t own_before = own_bytes_;
  char text[512];
  if (io_fd_ >= 0) {
    const ssize_t n = ::pread(io_fd_, text, sizeof text - 1, 0);
    if (n > 0) {
      text[n] = '\0';
      // Every count of bytes read and written, to the disk or not; less
      // what the watchdog's own looks read.
      for (const char* key : {"rchar:", "wchar:", "read_bytes:", "write_bytes:"}) {
        if (const char* at = std::strstr(text, key)) {
          seen.bytes += std::strtoull(at + std::strlen(key), nullptr, 10);
        }
      }
      own_bytes_ += static_cast<std::uint64_t>(n);
    }
  }
  if (syscall_fd_ >= 0) {
    const ssize_t n = ::pread(syscall_fd_, text, sizeof text - 1, 0);
    if (n > 0) {
      own_bytes_ += static_cast<std::uint64_t>(n);
      // The call's number and its first argument (a descriptor, mostly):
      // which call the main thread is in, and on what.
      const std::string_view line(text, static_cast<std::size_t>(n));
      const std::size_t second = line.find(' ');
      seen.call = std::string(line.substr(0, line.find(' ', second == line.npos ? 0 : second + 1)));
    }
  }
  seen.bytes -= std::min(seen.bytes, own_before);
  return seen;
}

void Watchdog::Watch::watch() {
  // The first look is a quarter of a second in: a run that is over by then
  // has cost the watchdog nothing but its start.
  std::optional<Look> last;
  std::chrono::milliseconds still{0};
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop_asked_.wait_for(hold, kLookEvery, [this] { return stopping_; })) {
    const Look now = look();
    if (!last) {
      last = now;
      continue;
    }
    const bool idle = now.processor - last->processor < kSomeWork && now.bytes == last->bytes &&
                      now.call == last->call && now.position == last->position;
    still = idle ? still + kLookEvery : std::chrono::milliseconds(0);
    last = now;
    if (still >= limit_) end_the_run();
  }
}

// REQUIRES: mutex_ held.
void Watchdog::Watch::end_the_run() {
  const bool changed = report_.changed && report_.changed();
  const int position = report_.position ? report_.position() : 0;
  const std::string report =
      "Error " + std::to_string(kStuckStatus) + " at pgm-ctr: " + std::to_string(position);
  std::string why = "no progress for " + std::to_string(limit_.count() / 1000) +
                    " seconds: a call to the file system did not return (a volume that "
                    "stopped answering?); the run was ended there";
  if (changed) why += ", after its change was made: " + report_.changed_note;
  const std::string line = report + " (" + why + ")";
  ::openlog(report_.program.c_str(), LOG_PID, LOG_USER);
  ::syslog(LOG_ERR, "%s", line.c_str());
  if (report_.to_standard_error)
    write_what_goes(STDERR_FILENO, report_.program + ": " + line + "\n");
  if (log_directory_ >= 0) {
    // The log may be on the volume that stopped answering: a second at most.
    // It is reached where the program's walk found it, never by its path.
    const std::string entry = (report_.log_lines ? report_.log_lines(changed) : std::string()) +
                              log_line(report_.program, line);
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
  ::_exit(changed ? report_.changed_status : kStuckStatus);
}

}  // namespace textio::posix
