// Driving tallyset's form on a real terminal (a tmux pane), for the tests of
// the form and of the terminal it is drawn on.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "textio/testing/scratch_dir.h"
#include "textio/testing/tmux.h"

namespace setup::testing {

using textio::testing::ScratchDir;
using textio::testing::TmuxPane;

// The command line that starts `program` with drive C: at the scratch directory.
inline std::string launch(const std::string& program, const ScratchDir& dir) {
  return "env TALLYON_DRIVE_C=" + dir.path() + " " + program;
}

// Types the five answers, the first as `first` (tmux key names), up to the
// batch question.
inline bool answer_all_but_the_batch_question(TmuxPane& pane,
                                              const std::vector<std::vector<std::string>>& first = {
                                                  {"-l", "BBS"}}) {
  // The title shows that the program has the terminal; the cursor, that it waits for an answer.
  if (!pane.wait_for_text("TALLYON v2.0 Configuration Program") ||
      !pane.wait_until([&] { return pane.format("#{cursor_flag}") == "1"; })) {
    return false;
  }
  for (const auto& keys : first) {
    pane.send_keys(keys);
    // Escape is told from the start of a key sequence by a short pause after it.
    if (keys.size() == 1 && keys[0] == "Escape") usleep(100 * 1000);
  }
  pane.send_keys({"Enter"});
  // (The bulletin's directory must be there: the door directory is.)
  for (const char* answer : {"Sysop", "C:\\DOORS\\TALLY", "C:\\BBS", "C:\\DOORS\\TALLY\\X.BBS"}) {
    pane.type(answer);
    pane.send_keys({"Enter"});
  }
  return pane.wait_for_text("Would you like me to make a Batch File");
}

// The same, then N at the batch question.
inline bool answer_all(TmuxPane& pane, const std::vector<std::vector<std::string>>& first) {
  if (!answer_all_but_the_batch_question(pane, first)) return false;
  pane.send_keys({"n"});
  return true;
}

}  // namespace setup::testing
