// A run that never keeps its node for good, whatever the file system does.
// Every wait the program itself makes has a deadline (the lock, a pipe, the
// log), but a file system that stops answering (a FUSE volume whose server
// is gone, a network mount cut off) can hold a system call in the kernel
// for as long as it likes. The watchdog is a thread that looks at the
// program's other threads four times a second; once they have used no
// processor time at all for `limit` (a main thread waiting for threads
// that work is not stuck), the program is stuck in the kernel: the watchdog
// reports the failure where every report goes (the system log, standard
// error when asked, the run log) and ends the process at once. Nothing more
// is written: a new version being written is left for the next run to
// remove, and the kernel gives the locks back.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace textio::posix {

class Watchdog {
 public:
  struct Report {
    std::string program;            // the name reports go under
    bool to_standard_error;         // the report is written there too
    std::function<int()> position;  // where the program is, for the report
  };

  // Watches the program that constructs it. Where no thread can be made (a
  // memory limit that leaves no room even for its small stack), the run goes
  // on unwatched.
  Watchdog(std::chrono::milliseconds limit, Report report);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Where the report goes besides: the run log, as the program's walk found
  // it (the file `name` in the directory held open as `directory`); a line
  // is added there when it answers. Till then, and without one, none.
  void log_to(int directory, std::string name);

  // The failure number a stuck run ends with: the drive is not ready.
  static constexpr int kStuckStatus = 71;

 private:
  void watch();
  [[noreturn]] void end_the_run();

  std::chrono::milliseconds limit_;
  Report report_;
  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  int log_directory_ = -1;
  std::string log_name_;
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace textio::posix
