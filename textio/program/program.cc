#include "textio/program/program.h"

#include <new>
#include <string>

#include "textio/text/cp437.h"

namespace textio {

namespace {
constexpr char kError[] = "Error";
constexpr char kAtPosition[] = " at pgm-ctr:";
}  // namespace

void Program::dispatch(FailureNumber number, const std::string& concerning, FailurePlace& run) {
  last_failure_ = number;
  concerning_ = concerning;
  if (number >= failure::kFirstUntrappable) report(number, false);
  if (run.attempts++ == 0) run.first_failure = clock_.now();
  place_ = run;
  if (handling_ || !handler_) report(number, true);

  handling_ = true;
  Decision decision = Decision::kReport;
  try {
    decision = handler_();
  } catch (const Failure& f) {
    dispatch(f.number(), f.concerning(), run);  // handling: always the report
  }
  switch (decision) {
    case Decision::kTryAgain:
      resume();
      return;
    case Decision::kMoveOn:
      throw HandlerLeft{};
    case Decision::kReport:
      break;
  }
  report(last_failure_, true);
}

void Program::resume() {
  if (!handling_) {
    handling_ = true;
    FailurePlace here{current_position_, 0, {}};
    dispatch(failure::kResumeOutsideHandler, "resume outside a handler", here);
  }
  handling_ = false;
  last_failure_ = 0;
}

void Program::report_after_done(const Failure& failure, int position) {
  last_failure_ = failure.number();
  concerning_ = failure.concerning();
  place_.position = position;
  report(failure.number(), true, kDoneButFailedStatus);
}

void Program::report(FailureNumber number, bool with_place, int status) {
  console_.end();
  console_.set_colours(7, 0);
  console_.line_end();
  std::string line = std::string(kError) + " " + std::to_string(number);
  console_.print_text(line);
  if (with_place) {
    const std::string position = std::string(kAtPosition) + " " + std::to_string(place_.position);
    console_.print_text(position);
    line += position;
  }
  journal_.failure(line, concerning_);
  handling_ = false;
  reported_ = true;
  finish(status >= 0 ? status : done_ ? kDoneButFailedStatus : number);
}

void Program::finish(int status) {
  close_up(status);
  throw ProgramEnded{status};
}

void Program::close_up(int status) {
  try {
    files_.close_all();
  } catch (const Failure&) {
    // A file that cannot be closed stops the closing; the program ends all the same.
  }
  files_.release_locks();
  console_.end();
  // The report stays on the user's screen, on a line of its own; its file
  // and reason follow it on standard error once the screen is gone.
  if (reported_ && console_.display_visible()) console_.line_end();
  if (status == 0) show_lines_after_end();
}

void Program::show_lines_after_end() {
  if (!console_.display_visible()) return;
  for (const std::string& line : after_end_) console_.print_line(line);
}

void Program::interrupted() {
  // Keys are read with no file open, so there is nothing left to save.
  try {
    files_.close_all();
  } catch (const Failure&) {
  }
  files_.release_locks();
  console_.end();
  show_lines_after_end();
  console_.print_line(after_end_.empty() ? "Stopped by Ctrl-C: nothing was saved."
                                         : "Stopped by Ctrl-C: nothing more was saved.");
  throw ProgramEnded{kInterruptedStatus};
}

int Program::run(const std::function<void()>& body) {
  try {
    try {
      body();
      // The normal end, as every run's: nothing thrown (the first throw of a
      // program costs it the unwinder's look at every frame table).
      close_up(0);
      return 0;
    } catch (const HandlerLeft&) {
      end();
    } catch (const Failure& f) {
      last_failure_ = f.number();
      concerning_ = f.concerning();
      report(f.number(), false);
    } catch (const Interrupted&) {
      interrupted();
    } catch (const std::bad_alloc&) {
      // Between statements too, memory that runs out is reported like any
      // other failure, never left to end the process unexplained.
      last_failure_ = failure::kOutOfMemory;
      concerning_ = "out of memory";
      report(failure::kOutOfMemory, false);
    }
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return 0;
}

}  // namespace textio
