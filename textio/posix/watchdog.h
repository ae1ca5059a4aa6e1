// A run that never keeps its node for good, whatever the file system does.
// Every wait the program itself makes has a deadline (the lock, the log),
// but a file system that stops answering (a FUSE volume whose server is
// gone, a network mount cut off) can hold a system call in the kernel for as
// long as it likes. The watchdog is a thread that looks at the program four
// times a second; once it has made no progress at all for `limit` it is
// stuck: the watchdog reports the failure where every report goes (the
// system log, standard error when asked, the run log) and ends the process
// at once. Nothing more is written: a new version being written is left for
// the next run to remove, and the kernel gives the locks back.
//
// Progress is anything the program is seen doing between two looks: its
// threads using processor time (a main thread waiting for threads that work
// is not stuck), bytes it reads or writes (/proc/self/io: a slow disk that
// keeps answering is never ended), a call into the kernel that returned and
// another one made (/proc/self/task/PID/syscall), or a new statement: the
// count of still looks starts again at each.
//
// A run ended after its change was made (the new list in place, the list
// removed) says so, with the line the run log was to get for it, and ends
// with the status of a run that did its work: never one that asks for the
// work to be done again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace textio::posix {

class Watchdog {
 public:
  struct Report {
    std::string program;            // the name reports go under
    bool to_standard_error;         // the report is written there too
    std::function<int()> position;  // where the program is, for the report
    // Whether the program's change is made, and what that means for the
    // sysop ("the caller is listed").
    std::function<bool()> changed = {};
    std::string changed_note = {};
    // The run log's lines so far, with the line for the change when made.
    std::function<std::string(bool changed)> log_lines = {};
    int changed_status = 3;  // the exit status of a run ended after its change
  };

  // Watches the program that constructs it. Where no thread can be made (a
  // memory limit that leaves no room even for its small stack), the run goes
  // on unwatched.
  Watchdog(std::chrono::milliseconds limit, Report report);
  // Stops the watching at once: no look is made from now on, and nothing
  // the report names is asked again. The thread is not waited for: it ends
  // at its next look, or with the program.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Where the report goes besides: the run log, as the program's walk found
  // it (the file `name` in the directory held open as `directory`); a line
  // is added there when it answers. Till then, and without one, none.
  void log_to(int directory, std::string name);

  // Opens what the looks read (/proc/self/...) now, for a program about to
  // become another user, who may no longer open its own. From any thread.
  void open_the_looks_now();

  // The failure number a stuck run ends with: the drive is not ready.
  static constexpr int kStuckStatus = 71;

 private:
  // What the watching thread works with: its own as much as this object's,
  // for the thread is never waited for (see the destructor).
  struct Watch;
  std::shared_ptr<Watch> watch_;
};

}  // namespace textio::posix
