// A program written as a straight
// sequence of statements, a failure trap with its handler, resume, the failure
// report and the program's end.
//
// A statement is a unit the program can run again: statement(position, body)
// runs `body`; when it raises a failure, the failure goes to the trap, and if
// the handler resumes, `body` runs again from its start with the values it
// finds then. Nothing the failed attempt did is undone. A failure no handler
// takes ends the program with the failure report:
//
//     Error 53 at pgm-ctr: 12
//
// on the screen, in the program's journal with what the failure concerned,
// and the failure number as the exit status. A normal end exits with 0.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "textio/clock.h"
#include "textio/screen/console.h"
#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/program/journal.h"
#include "textio/stop_signals.h"

namespace textio {

// Where the most recent failure arose: its statement's position number, how
// many times that run of the statement has failed, and since when (by the
// program's clock).
struct FailurePlace {
  int position = 0;
  int attempts = 0;
  Clock::TimePoint first_failure{};
};

// Thrown to leave the program; carries the exit status.
struct ProgramEnded {
  int status;
};

// Thrown when a handler moves on without resuming: the program continues at
// the place that catches it, with the trap still handling.
struct HandlerLeft {};

// What a handler decides about the failure it was handed.
enum class Decision {
  kTryAgain,  // resume: the failed statement runs again from its start
  kMoveOn,    // leave the statement: HandlerLeft is thrown, the trap stays handling
  kReport,    // the failure report, and the end of the program
};

class Program {
 public:
  using Handler = std::function<Decision()>;

  Program(Files& files, Console& console, Journal& journal, Clock& clock)
      : files_(files), console_(console), journal_(journal), clock_(clock) {}

  template <class Body>
  auto statement(int position, Body&& body) -> decltype(body());

  // The handler takes the failures from now on; the handling state stays as it is.
  void arm(Handler handler) { handler_ = std::move(handler); }
  // REQUIRES: handling. Reports the failure being handled, where it arose.
  [[noreturn]] void report_handled_failure() { report(last_failure_, true); }
  // Inside a handler: the failed statement runs again. Elsewhere: failure 20.
  void resume();
  FailureNumber last_failure() const { return last_failure_; }
  const FailurePlace& failure_place() const { return place_; }
  // How long the statement of the last failure has been failing.
  Clock::TimePoint::duration failing_for() const { return clock_.now() - place_.first_failure; }
  Clock& clock() { return clock_; }
  // The position of the statement running now (from any thread).
  int position() const { return current_position_.load(); }

  // The program's work is about to be done (the caller put in the list, the
  // list removed): `line` says what it does, for the journal.
  void work_to_do(std::string line) {
    journal_.success_to_come(line);
    work_line_ = std::move(line);
  }
  // The work is done: its line goes to the journal. From now on whatever
  // ends the program but its normal end (a failure, a signal, the watchdog)
  // ends it with kDoneButFailedStatus, never with a status that asks for the
  // work to be done again.
  void work_done() {
    journal_.success(work_line_);
    done_ = true;
  }
  // Whether work_done has been called (from any thread).
  bool is_done() const { return done_.load(); }

  // A line for the user's own screen once the program has ended and given it
  // back (what was saved, and where): shown after a normal end, and after
  // Ctrl-C, which also says that nothing more was saved.
  void show_after_end(std::string line) { after_end_.push_back(std::move(line)); }

  // The exit status of a program left with Ctrl-C, as shells give it.
  static constexpr int kInterruptedStatus = 130;

  // The exit status of a run that did its work (the caller is in the list,
  // the list is removed) and then failed or was stopped at a step after it:
  // its report says which, and running it again would do the work twice.
  static constexpr int kDoneButFailedStatus = 3;

  // Reports `failure`, which arose at `position` after the run's work was
  // done, and ends the program with kDoneButFailedStatus.
  [[noreturn]] void report_after_done(const Failure& failure, int position);

  // The normal end: files closed, the display as it was found, exit status 0.
  [[noreturn]] void end() { finish(0); }

  // Runs `body` as the whole program and returns its exit status. A handler
  // that moves on without resuming, and is not caught by the program, ends it;
  // a failure raised outside every statement is reported without a position.
  int run(const std::function<void()>& body);

 private:
  void dispatch(FailureNumber number, const std::string& concerning, FailurePlace& run);
  // Ends with `status`, the failure number unless given.
  [[noreturn]] void report(FailureNumber number, bool with_place, int status = -1);
  [[noreturn]] void finish(int status);
  // What every end does: files closed, locks given back, the display as it was.
  void close_up(int status);
  [[noreturn]] void interrupted();
  void show_lines_after_end();

  Files& files_;
  Console& console_;
  Journal& journal_;
  Clock& clock_;
  Handler handler_;
  bool handling_ = false;
  FailureNumber last_failure_ = 0;
  std::string concerning_;
  FailurePlace place_;
  std::atomic<int> current_position_ = 0;  // read by a watchdog, from its own thread
  std::atomic<bool> done_ = false;         // likewise
  bool reported_ = false;
  std::vector<std::string> after_end_;
  std::string work_line_;
};

template <class Body>
auto Program::statement(int position, Body&& body) -> decltype(body()) {
  FailurePlace run{position, 0, {}};
  for (;;) {
    current_position_ = position;
    try {
      raise_if_stopped();
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        return;
      } else {
        return body();
      }
    } catch (const Failure& f) {
      dispatch(f.number(), f.concerning(), run);
    } catch (const std::bad_alloc&) {
      dispatch(failure::kOutOfMemory, "out of memory", run);
    }
  }
}

}  // namespace textio
