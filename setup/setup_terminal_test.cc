// tallyset's form on a real terminal: a tmux pane, read back cell by cell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "setup/testing/form.h"

namespace {

using setup::testing::answer_all_but_the_batch_question;
using setup::testing::launch;
using textio::testing::ScratchDir;
using textio::testing::TmuxPane;

constexpr int kBrightWhite = 15, kBlue = 4, kBlack = 0;

TEST(SetupTerminalTest, TheSetupFormOnARealTerminal) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  dir.make_dir("bbs");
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

// Ctrl-C leaves the form at any answer, and at the batch question, with the
// sysop's working configuration as it was.
TEST(SetupTerminalTest, CtrlCLeavesWithNothingSaved) {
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

// Under plain su the form runs in a session without a terminal of its own:
// it works on the one its standard streams are (another user's), keys,
// Ctrl-C and all.
TEST(SetupTerminalTest, TheFormWorksUnderPlainSu) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: su to another user without a password";
  for (const bool stopped : {false, true}) {
    ScratchDir dir;
    dir.make_dir("doors/tally");
    for (const char* writable : {"", "doors", "doors/tally"}) {
      ASSERT_EQ(::chmod((dir / writable).c_str(), 0777), 0);
    }
    TmuxPane pane("su nobody -s /bin/sh -c '" +
                      launch(textio::testing::reachable_by_others(TALLYSET_BINARY), dir) + "'",
                  dir.path());
    ASSERT_TRUE(answer_all_but_the_batch_question(pane)) << "no form under su";
    pane.send_keys({stopped ? "C-c" : "n"});
    EXPECT_EQ(pane.wait_for_exit(), stopped ? 130 : 0);
    EXPECT_TRUE(dir.exists("doors/tally/TALLYON.CFG"));
  }
}

// What stderr and the log say about a failure, the sysop's own screen says
// too: the file and the host's reason under the report.
TEST(SetupTerminalTest, TallysetsReportSaysWhichFileAndWhy) {
  ScratchDir dir;
  dir.make_dir("doors/tally/TALLYON.BAT");  // a directory where the batch file goes
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path());
  ASSERT_TRUE(answer_all_but_the_batch_question(pane));
  pane.send_keys({"y"});
  EXPECT_EQ(pane.wait_for_exit(), 75);
  EXPECT_TRUE(pane.wait_for_text("Error 75 at pgm-ctr:"));
  // Once the form is gone, its file and reason on standard error (the line
  // wraps at 80 columns).
  EXPECT_TRUE(pane.wait_for_text("tallyset: Error 75 at pgm-ctr:"));
  EXPECT_TRUE(pane.wait_for_text("(C:\\DOORS\\TALLY\\tallyon.bat: a directory, not"));

  // A door directory that is not there: refused as answered, and named.
  ScratchDir other;
  TmuxPane refused(launch(TALLYSET_BINARY, other), other.path());
  ASSERT_TRUE(refused.wait_for_text("TALLYON v2.0 Configuration Program"));
  ASSERT_TRUE(refused.wait_until([&] { return refused.format("#{cursor_flag}") == "1"; }));
  for (const char* answer : {"BBS", "Sysop", "C:\\NOWHERE"}) {
    refused.type(answer);
    refused.send_keys({"Enter"});
  }
  EXPECT_EQ(refused.wait_for_exit(), 76);
  EXPECT_TRUE(refused.wait_for_text("(C:\\NOWHERE\\TALLYON.CFG: no such directory)"));
}

}  // namespace
