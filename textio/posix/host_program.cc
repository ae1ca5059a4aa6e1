#include "textio/posix/host_program.h"

#include <malloc.h>
#include <pthread.h>

#include <cstddef>

#include "textio/posix/file_host.h"
#include "textio/posix/host_journal.h"
#include "textio/posix/watchdog.h"
#include "textio/screen/console_host.h"
#include "textio/stop_signals.h"

namespace textio {

namespace {

// A run is short, and gives its memory back to the system when it ends:
// not in pieces along the way. Each giving back is a system call, and each
// unmapping interrupts every core the program's threads run on.
void keep_memory_to_the_end() {
  // The program's threads (the watchdog's, each export's) allocate a few
  // small pieces each: a heap of its own for each would cost every thread
  // 64 MB of address space mapped, trimmed and given back.
  ::mallopt(M_ARENA_MAX, 1);
  // Nor is the heap trimmed as blocks are freed, and blocks up to 1 MB (a
  // block of the list's events, an export's buffer) come from it, not from
  // maps of their own. (A list's own bytes, larger, keep maps of their own:
  // from the heap, a list of 100,000 lines ran a fiftieth slower.)
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A thread's stack of 1 MB (the threads call nothing deep): the stacks
  // of every thread a run starts stay in the C library's cache of them,
  // where stacks of 8 MB overflowed it and were unmapped as each thread
  // was joined.
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    ::pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
    ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
  }
}

}  // namespace

int run_on_host(std::string_view name, const HostSettings& settings, const ProgramBody& body) {
  catch_stop_signals();
  posix::ignore_file_size_signal();
  keep_memory_to_the_end();
  posix::HostClock clock;
  posix::PosixFileHost file_host(
      posix::DriveMap::from_environment(settings.drive_variable_prefix),
      posix::umask_before_threads(), {.record_tag = settings.record_tag, .clock = &clock},
      {.act_as_owner = settings.act_as_owner, .plain_inputs_only = settings.plain_inputs_only});
  Files files(file_host);
  ConsoleHost console_host = settings.use_terminal ? open_console_host(settings.needs_full_screen)
                                                   : headless_console_host();
  Console console(*console_host.display, *console_host.keyboard);
  posix::HostJournal journal{std::string(name), file_host};
  journal.report_on_standard_error(settings.use_terminal && !console_host.display->visible());
  Program program(files, console, journal, clock);
  std::optional<posix::Watchdog> watchdog;
  if (settings.stall_limit.count() > 0) {
    watchdog.emplace(
        settings.stall_limit,
        posix::Watchdog::Report{
            .program = std::string(name),
            .to_standard_error = settings.use_terminal && !console_host.display->visible(),
            .position = [&] { return program.position(); },
            .changed = [&] { return program.is_done() || file_host.changed_a_file(); },
            .changed_note = settings.change_note,
            .log_lines = [&](bool changed) { return journal.lines_so_far(changed); },
            .changed_status = Program::kDoneButFailedStatus});
  }
  if (watchdog) file_host.before_leaving_root([&] { watchdog->open_the_looks_now(); });
  // The log is walked to now, watched; from then on it is written only
  // where the walk found it.
  journal.keep_run_log(settings.run_log);
  if (watchdog && journal.run_log_place() != nullptr) {
    watchdog->log_to(journal.run_log_place()->dir(), journal.run_log_place()->name);
  }
  const int status = program.run([&] { body(program, files, console); });
  journal.write_run_log();  // the locks are given back by now
  if (settings.use_terminal) journal.repeat_failure_on_standard_error();
  return status;
}

}  // namespace textio
