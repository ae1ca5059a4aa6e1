// tallyset and tallyon on a real terminal: a tmux pane, read back cell by cell.
#include <gtest/gtest.h>
#include <unistd.h>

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
  EXPECT_EQ(pane.row_text(1), "") << "the terminal has its own screen back";
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"),
            "Vellmoor BBS\r\nThe Sysop \xDA\xC4\xBF caf\x82\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\n"
            "C:\\BBS\\CALLERS.BBS\r\n");
  EXPECT_TRUE(dir.exists("doors/tally/TALLYON.BAT"));
}

// Types the five answers, the first as `first` (tmux key names), and says N.
bool answer_all(TmuxPane& pane, const std::vector<std::vector<std::string>>& first) {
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
  if (!pane.wait_for_text("Would you like me to make a Batch File")) return false;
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
                                {"F5"},
                                {"C-c"},
                                {"-l", "\xC3\xA9"}}));
  EXPECT_EQ(pane.wait_for_exit(), 0);
  const std::string cfg = dir.read("doors/tally/TALLYON.CFG");
  EXPECT_EQ(cfg.substr(0, cfg.find("\r\n")), std::string("\"d\tef\0\0\x03\x82\"", 10))
      << "backspace, left arrow and escape erased; tab, keys without a character and ctrl-c kept";
}

TEST(TerminalTest, ASmallTerminalShowsWhatFits) {
  ScratchDir dir;
  dir.make_dir("doors/tally");
  TmuxPane pane(launch(TALLYSET_BINARY, dir), dir.path(), 60, 20);
  ASSERT_TRUE(answer_all(pane, {{"-l", "Small"}}));
  EXPECT_EQ(pane.wait_for_exit(), 0);
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG").substr(0, 7), "Small\r\n");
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

TEST(TerminalTest, TheDoorsFailureReportStaysReadableAfterItEnds) {
  ScratchDir dir;
  TmuxPane pane(launch(TALLYON_BINARY, dir), dir.path());
  EXPECT_EQ(pane.wait_for_exit(), 53);
  EXPECT_TRUE(pane.wait_for_text("Error 53 at pgm-ctr: 4"));
}

}  // namespace
