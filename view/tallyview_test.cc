// The real tallyview binary, on a file, on a pipe and on a terminal.
#include <gtest/gtest.h>

#include "textio/testing/pty.h"
#include "textio/testing/scratch_dir.h"

namespace {

using textio::testing::run_in_pty;
using textio::testing::run_program;
using textio::testing::ScratchDir;

const std::string kBulletin = "%CL\r\n|15|17\xDA\xC4\xBF\r\n|01|23NIGHT OWL%PO#\r\n%PA ";

TEST(TallyviewTest, PlainWhenNotOnATerminal) {
  ScratchDir dir;
  dir.write("CALLERS.BBS", kBulletin);
  auto result = run_program(TALLYVIEW_BINARY, {"CALLERS.BBS"}, dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\nNIGHT OWL\r\n ");
  EXPECT_EQ(result.err, "");
}

TEST(TallyviewTest, ColoursAndAPauseOnATerminal) {
  ScratchDir dir;
  dir.write("CALLERS.BBS", kBulletin);
  auto result = run_in_pty(TALLYVIEW_BINARY, {dir / "CALLERS.BBS"}, {}, "NIGHT OWL\r\n", "x");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "\x1b[2J\x1b[H\r\n\x1b[97m\x1b[44m\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n"
            "\x1b[34m\x1b[47mNIGHT OWL\r\n \x1b[0m");

  auto no_color = run_in_pty(TALLYVIEW_BINARY, {dir / "CALLERS.BBS"}, {"NO_COLOR=1"}, "OWL", "x");
  EXPECT_EQ(no_color.out, "\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\nNIGHT OWL\r\n ");
}

TEST(TallyviewTest, AFileThatCannotBeReadIsAOneLineError) {
  ScratchDir dir;
  for (const char* name : {"MISSING.BBS", "."}) {
    auto result = run_program(TALLYVIEW_BINARY, {name}, dir.path());
    EXPECT_EQ(result.exit_status, 1) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("tallyview: cannot read ", 0), 0u) << result.err;
  }
}

TEST(CommandLineTest, HelpAndVersionTouchNoFile) {
  for (const char* binary : {TALLYON_BINARY, TALLYSET_BINARY, TALLYVIEW_BINARY}) {
    ScratchDir dir;
    auto version = run_program(binary, {"--version"}, dir.path(), {"TERM=dumb"});
    EXPECT_EQ(version.exit_status, 0) << binary;
    EXPECT_NE(version.out.find(" 2.0.0\n"), std::string::npos) << version.out;
    auto help = run_program(binary, {"--help"}, dir.path(), {"TERM=dumb"});
    EXPECT_EQ(help.exit_status, 0) << binary;
    EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
    EXPECT_TRUE(dir.list().empty()) << binary;
  }
}

TEST(CommandLineTest, TheDoorIgnoresOtherArguments) {
  ScratchDir dir;
  dir.make_dir("node");
  dir.write("TALLYON.CFG", "B\r\nS\r\nD\r\nNODE\r\nCALLERS.BBS\r\n");
  dir.write("node/DOOR.SYS",
            "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nY\r\nY\r\nY\r\nOWL\r\nHERE\r\n");
  auto result =
      run_program(TALLYON_BINARY, {"2", "/bbs/node2/DOOR.SYS"}, dir.path(), {"TERM=dumb"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(dir.exists("CALLERS.BBS"));
}

}  // namespace
