// tallyset and tallyon on a real terminal: a tmux pane, read back cell by cell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "textio/testing/scratch_dir.h"
#include "textio/testing/tmux.h"

namespace {

using textio::testing::ScratchDir;
using textio::testing::TmuxPane;

constexpr int kBrightWhite = 15, kBlue = 4, kBlack = 0;

std::string launch(const std::string& program, const ScratchDir& dir) {
  return "env TALLYON_DRIVE_C=" + dir.path() + " " + program;
}

TEST(TerminalTest, TheSetupFormOnARealTerminal) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
  ASSERT_TRUE(pane.wait_for_text("TALLYON v2.0 Configuration Program"));
  // The form is drawn once the first answer is being asked for.
  ASSERT_TRUE(pane.wait_until([&] { return pane.format("#{cursor_flag}") == "1"; }));

  auto screen = pane.screen();
  const std::pair<int, const char*> texts[] = {
      {1, " TALLYON v2.0 Configuration Program"},
      {5, "BBS Name:"},
      {6, "Example: Vellmoor BBS"},
      {8, "SysOp's Name:"},
      {10, "Path to TALLYON.EXE:"},
      {12, "Path to DOOR.SYS File:"},
      {14, "Bulletin Path and Name To Create:"},
      {15, " Example:C:\\RENEGADE\\MISC\\CALLERS.DAT"},
  };
  for (const auto& [row, text] : texts) {
    EXPECT_EQ(pane.row_text(row), text);
    for (std::size_t column = 0; text[column] != '\0'; ++column) {
      const auto& cell = screen[row - 1][column];
      EXPECT_EQ(cell.foreground, kBrightWhite) << "row " << row << " column " << column + 1;
      EXPECT_EQ(cell.background, kBlack) << "row " << row << " column " << column + 1;
    }
  }
  const std::pair<int, int> bars[] = {{5, 10}, {8, 14}, {10, 21}, {12, 23}, {14, 34}};
  for (const auto& [row, first] : bars) {
    for (int column = first; column < first + 45; ++column) {
      EXPECT_EQ(screen[row - 1][column - 1].background, kBlue)
          << "row " << row << " column " << column;
    }
    EXPECT_NE(screen[row - 1][first + 44].background, kBlue) << "the bar on row " << row << " ends";
  }
  EXPECT_EQ(pane.row_text(2), "");

  pane.type("Vellmoor BBS");
  pane.send_keys({"Enter"});
  pane.type(
      "The Sysop \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 caf\xC3\xA9");  // box glyphs and an accent
  ASSERT_TRUE(pane.wait_for_text("caf\xC3\xA9"));
  // The cursor is shown while typing, after the last character typed.
  EXPECT_TRUE(pane.wait_until([&] {
    return pane.format("#{cursor_flag},#{cursor_y},#{cursor_x}") == "1,7,32";
  })) << pane.format("#{cursor_flag},#{cursor_y},#{cursor_x}");
  pane.send_keys({"Enter"});
  pane.type("C:\\DOORS\\TALLY");
  pane.send_keys({"Enter"});
  pane.type("C:\\BBS");
  pane.send_keys({"Enter"});
  pane.type("C:\\BBS\\CALLERS.BBS");
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text("Would you like me to make a Batch File for you(Y/N)"));
  ASSERT_TRUE(pane.wait_until([&] { return pane.format("#{cursor_flag}") == "0"; }));

  screen = pane.screen();
  EXPECT_EQ(pane.row_text(5), "BBS Name: Vellmoor BBS");
  EXPECT_EQ(screen[4][10].character, U'V') << "typed from column 11";
  EXPECT_EQ(screen[4][10].foreground, kBrightWhite);
  EXPECT_EQ(screen[4][10].background, kBlue);
  EXPECT_EQ(pane.row_text(8),
            "SysOp's Name: The Sysop \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 caf\xC3\xA9");
  EXPECT_EQ(screen[9][21].character, U'C') << "column 22";
  EXPECT_EQ(screen[11][23].character, U'C') << "column 24";
  EXPECT_EQ(screen[13][34].character, U'C') << "column 35";
  EXPECT_EQ(pane.row_text(18), "Would you like me to make a Batch File for you(Y/N)");
  EXPECT_EQ(pane.format("#{cursor_flag}"), "0") << "no cursor at the batch question";

  pane.send_keys({"y"});
  EXPECT_EQ(pane.wait_for_exit(), 0);
  // The terminal has its own screen back, with what was written, and where.
  EXPECT_EQ(pane.row_text(1), "Wrote " + dir.path() + "/doors/tally/TALLYON.CFG");
  EXPECT_EQ(pane.row_text(2), "Wrote " + dir.path() + "/doors/tally/TALLYON.BAT");
  EXPECT_EQ(pane.row_text(3), "");
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"),
            "Vellmoor BBS\r\nThe Sysop \xDA\xC4\xBF caf\x82\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\n"
            "C:\\BBS\\CALLERS.BBS\r\n");
  EXPECT_TRUE(dir.exists("doors/tally/TALLYON.BAT"));
}

// Types the five answers, the first as `first` (tmux key names), up to the
// batch question.
bool answer_all_but_the_batch_question(TmuxPane& pane,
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
  for (const char* answer : {"Sysop", "C:\\DOORS\\TALLY", "C:\\BBS", "C:\\BBS\\X.BBS"}) {
    pane.type(answer);
    pane.send_keys({"Enter"});
  }
  return pane.wait_for_text("Would you like me to make a Batch File");
}

// The same, then N at the batch question.
bool answer_all(TmuxPane& pane, const std::vector<std::vector<std::string>>& first) {
  if (!answer_all_but_the_batch_question(pane, first)) return false;
  pane.send_keys({"n"});
  return true;
}

TEST(TerminalTest, KeysFromARealTerminal) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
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
  EXPECT_EQ(cfg.substr(0, cfg.find("\r\n")), "\"d\tef\x82\"")
      << "backspace, left arrow and escape erased; tab kept; keys without a character ignored";
}

// Ctrl-C leaves the form at any answer, and at the batch question, with the
// sysop's working configuration as it was.
TEST(TerminalTest, CtrlCLeavesWithNothingSaved) {
  const std::string working =
      "Working BBS\r\nSysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\nC:\\X.BBS\r\n";
  for (int answered : {0, 4}) {
    ScratchDir dir;
    dir.write("doors/tally/TALLYON.CFG", working);
    TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
    ASSERT_TRUE(pane.wait_for_text("TALLYON v2.0 Configuration Program"));
    ASSERT_TRUE(pane.wait_until([&] { return pane.format("#{cursor_flag}") == "1"; }));
    const char* answers[] = {"New BBS", "New Sysop", "C:\\DOORS\\TALLY", "C:\\BBS"};
    for (int i = 0; i < answered; ++i) {
      pane.type(answers[i]);
      pane.send_keys({"Enter"});
    }
    pane.type("half an answer");
    pane.send_keys({"C-c"});
    EXPECT_EQ(pane.wait_for_exit(), 130) << answered;
    EXPECT_TRUE(pane.wait_for_text("Stopped by Ctrl-C: nothing was saved.")) << answered;
    EXPECT_EQ(pane.format("#{alternate_on}"), "0") << "the terminal has its own screen back";
    EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"), working) << answered;
    EXPECT_FALSE(dir.exists("doors/tally/TALLYON.BAT")) << answered;
  }

  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
  ASSERT_TRUE(answer_all_but_the_batch_question(pane));
  pane.send_keys({"C-c"});
  EXPECT_EQ(pane.wait_for_exit(), 130);
  EXPECT_TRUE(pane.wait_for_text("Wrote " + dir.path() + "/doors/tally/TALLYON.CFG"));
  EXPECT_TRUE(pane.wait_for_text("Stopped by Ctrl-C: nothing more was saved."));
  EXPECT_FALSE(dir.exists("doors/tally/TALLYON.BAT")) << "only what was already written stays";
}

TEST(TerminalTest, ASmallTerminalIsAskedToGrow) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path(), 60, 20);
  ASSERT_TRUE(pane.wait_for_text("needs a terminal of 80 columns by 24 rows"));
  EXPECT_TRUE(pane.wait_for_text("this one is 60 x 20")) << pane.row_text(2);
  EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{}) << "nothing written meanwhile";
  pane.resize(80, 24);  // what most terminals open at: enough
  ASSERT_TRUE(answer_all(pane, {{"-l", "Grown"}}));
  EXPECT_EQ(pane.wait_for_exit(), 0);
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG").substr(0, 7), "Grown\r\n");
}

TEST(TerminalTest, BrightColoursAreBoldOnAnEightColourTerminal) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path(), 80, 25, "screen");
  ASSERT_TRUE(pane.wait_for_text("TALLYON v2.0 Configuration Program"));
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
  const auto result =
      textio::testing::run_program(TALLYSET_BINARY, {}, dir.path(), {"TERM=xterm-256color"});
  EXPECT_EQ(result.exit_status, 68);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("needs a terminal"), std::string::npos) << result.err;
  EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{});
}

// What stderr and the log say about a failure, the sysop's own screen says
// too: the file and the host's reason under the report.
TEST(TerminalTest, TallysetsReportSaysWhichFileAndWhy) {
  ScratchDir dir;
  dir.make_dir("doors/tally/TALLYON.BAT");  // a directory where the batch file goes
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
  ASSERT_TRUE(answer_all_but_the_batch_question(pane));
  pane.send_keys({"y"});
  EXPECT_EQ(pane.wait_for_exit(), 75);
  EXPECT_TRUE(pane.wait_for_text("Error 75 at pgm-ctr:"));
  EXPECT_TRUE(pane.wait_for_text("C:\\DOORS\\TALLY\\tallyon.bat: a directory, not a file"));
}

TEST(TerminalTest, AMissingTerminalModuleIsReportedAsThat) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  dir.make_dir("bin");
  const std::string alone = dir / "bin/tallyset";  // no module beside it, nor in ../lib
  ASSERT_EQ(::system(("cp " + std::string(TALLYSET_BINARY) + " " + alone).c_str()), 0);
  TmuxPane pane(launch(alone, dir), dir.path(), 250, 25);  // the report on one row
  EXPECT_EQ(pane.wait_for_exit(), 68);
  EXPECT_TRUE(
      pane.wait_for_text("the terminal module tallyon-terminal.so is missing: it is in "
                         "neither " +
                         dir.path() + "/bin nor " + dir.path() + "/lib/tallyon/modules"));
  EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{});
}

TEST(TerminalTest, TheDoorsFailureReportStaysReadableAfterItEnds) {
  ScratchDir dir;
  TmuxPane pane(launch(TALLYON_BINARY, dir), dir.path());
  EXPECT_EQ(pane.wait_for_exit(), 53);
  EXPECT_TRUE(pane.wait_for_text("Error 53 at pgm-ctr: 4"));
  EXPECT_EQ(pane.format("#{cursor_x}"), "0") << "a line end follows the report";
}

}  // namespace
