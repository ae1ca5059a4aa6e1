// Hang-ups, terminations and interrupts. A BBS passes a caller's dropped
// carrier on as SIGHUP and stops a node with SIGTERM; a program killed at a
// random moment could leave a half-written new version behind. Instead, the
// signal is only noted, every blocking host call returns early, and the
// program stops at the next statement with failure 243, so that its end
// closes what it opened, abandons any new version and reports why it stopped.
#pragma once

namespace textio {

// Notes SIGHUP, SIGTERM and SIGINT from now on, for the rest of the process.
void catch_stop_signals();

// Raises failure 243 when a stop was asked for.
void raise_if_stopped();

}  // namespace textio
