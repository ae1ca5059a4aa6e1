/*
 * Turns SIGHUP, SIGTERM and SIGINT into a failure raised where the program asks for it: the
 * handler only notes the number, and raise_if_stopped reports it later.
 */
#include "textio/stop_signals.h"

#include <signal.h>

#include <string>

#include "textio/failure.h"

namespace textio {

namespace {

volatile sig_atomic_t g_stop_signal = 0;

void note_stop(int number) { g_stop_signal = number; }

const char* describe(int number) {
  switch (number) {
    case SIGHUP:
      return "stopped by SIGHUP (the caller hung up)";
    case SIGTERM:
      return "stopped by SIGTERM";
    case SIGINT:
      return "stopped by SIGINT (interrupted)";
    default:
      return "stopped by a signal";
  }
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
  for (int number : {SIGHUP, SIGTERM, SIGINT}) ::sigaction(number, &action, nullptr);
}

void raise_if_stopped() {
  // The number is never cleared, so every later call raises again; after two different signals the
  // later one is named.
  if (g_stop_signal != 0) raise(failure::kStopped, describe(g_stop_signal));
}

}  // namespace textio
