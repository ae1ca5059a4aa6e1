// The terminal on a real one (a tmux pane, read back cell by cell), driven
// by tallyset, the program that draws a full screen on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "setup/testing/form.h"

namespace {

using setup::testing::answer_all;
using setup::testing::launch;
using textio::testing::ScratchDir;
using textio::testing::TmuxPane;

// Blue as terminals number it; the PC's own number for it is 1.
constexpr int kBlue = 4;

TEST(TerminalTest, KeysFromARealTerminal) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
  // With -l tmux types the text as it stands; without it the word names a key, so IC and DC are
  // Insert and Delete. Of abc, backspace takes c, left arrow b and escape the a that remains, so
  // the answer begins at d.
  ASSERT_TRUE(answer_all(pane, {{"-l", "abc"},
                                {"BSpace"},
                                {"Left"},
                                {"Escape"},
                                {"-l", "d\tef"},
                                {"Up"},
                                {"Down"},
                                {"Right"},
                                {"Home"},
                                {"End"},
                                {"IC"},
                                {"DC"},
                                {"PPage"},
                                {"NPage"},
                                {"F5"},
                                {"-l", "\xC3\xA9"}}));
  EXPECT_EQ(pane.wait_for_exit(), 0);
  const std::string cfg = dir.read("doors/tally/TALLYON.CFG");
  // The two UTF-8 bytes C3 A9 of the é typed last are stored as one byte, 82, its place in code
  // page 437.
  EXPECT_EQ(cfg.substr(0, cfg.find("\r\n")), "\"d\tef\x82\"")
      << "backspace, left arrow and escape erased; tab kept; keys without a character ignored";
}

TEST(TerminalTest, ASmallTerminalIsAskedToGrow) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path(), 60, 20);
  ASSERT_TRUE(pane.wait_for_text("needs a terminal of 80 columns by 24 rows"));
  EXPECT_TRUE(pane.wait_for_text("this one is 60 x 20")) << pane.row_text(2);
  // Checked before the resize, while the program is still waiting for room.
  EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{}) << "nothing written meanwhile";
  pane.resize(80, 24);  // what most terminals open at: enough
  ASSERT_TRUE(answer_all(pane, {{"-l", "Grown"}}));
  EXPECT_EQ(pane.wait_for_exit(), 0);
  // Five letters and the CR LF make the seven characters compared.
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG").substr(0, 7), "Grown\r\n");
}

// Ctrl-C while the terminal is too small: the stop travels out of the
// terminal's code through its clean-ups, and the program ends as from the form.
TEST(TerminalTest, CtrlCWhileTooSmallLeavesWithNothingSaved) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path(), 60, 20);
  ASSERT_TRUE(pane.wait_for_text("this one is 60 x 20"));
  pane.send_keys({"C-c"});
  // 130 is 128 plus 2, the number of SIGINT, as shells report a Ctrl-C.
  EXPECT_EQ(pane.wait_for_exit(), 130);
  EXPECT_TRUE(pane.wait_for_text("Stopped by Ctrl-C: nothing was saved."));
  EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{});
}

TEST(TerminalTest, BrightColoursAreBoldOnAnEightColourTerminal) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  // The terminal type screen has only colours 0 to 7, so a bright one has no number there: white,
  // 15 on the PC, is expected as 7 with bold set.
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path(), 80, 25, "screen");
  ASSERT_TRUE(pane.wait_for_text("TALLYON v2.0 Configuration Program"));
  // tmux gives cursor_flag as 1 while the cursor is shown; the title alone does not tell that the
  // cells below it are drawn.
  ASSERT_TRUE(pane.wait_until([&] { return pane.format("#{cursor_flag}") == "1"; }));
  const auto screen = pane.screen();
  EXPECT_EQ(screen[4][0].foreground, 7);
  EXPECT_TRUE(screen[4][0].bold) << "bright white is bold white";
  EXPECT_EQ(screen[4][9].background, kBlue);
  EXPECT_TRUE(screen[4][9].bold);
  ASSERT_TRUE(answer_all(pane, {{"-l", "Eight"}}));
  EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST(TerminalTest, WithoutATerminalTallysetSaysItNeedsOne) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  // TERM names a usable type here, so the refusal comes from there being no terminal to open, not
  // from a missing or dumb TERM.
  const auto result =
      textio::testing::run_program(TALLYSET_BINARY, {}, dir.path(), {"TERM=xterm-256color"});
  EXPECT_EQ(result.exit_status, 68);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("needs a terminal"), std::string::npos) << result.err;
  EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{});
}

}  // namespace
