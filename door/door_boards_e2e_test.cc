// The door as the BBS software sysops run starts it: one door entry for every
// node, the drop file's path on the command line, the door's terminal being
// the caller's.
#include <gtest/gtest.h>
#include <unistd.h>

#include "door/testing/board.h"
#include "door/testing/expected_bulletin.h"
#include "textio/failure.h"
#include "textio/testing/pty.h"

namespace {

namespace failure = textio::failure;
using door::testing::Board;
using door::testing::split_lines;

TEST(RealBoardTest, OneDoorEntryServesEveryNode) {
  Board board;
  // Its drop file directory is not where these boards put DOOR.SYS.
  board.configure("doors/tally", "C:\\NOWHERE");
  board.caller("NIGHT OWL", "LAKE CITY", "2400", "bbs/node1");
  board.caller("RED FOX", "HILLTOP", "28800", "bbs/node2");
  ASSERT_EQ(::rename((board.dir / "bbs/node2/DOOR.SYS").c_str(),
                     (board.dir / "bbs/node2/door.sys").c_str()),
            0);
  const std::string config = board.dir / "doors/tally/TALLYON.CFG";

  // Started in the BBS's own directory, as WWIV, Magicka and x84 start doors,
  // with the node number after the options.
  auto first = board.run("bbs", {"--config", config, "--drop-file", board.dir / "bbs/node1", "1"});
  EXPECT_EQ(first.exit_status, 0) << first.err;
  auto second = board.run(
      "bbs", {"2", "--config=" + config, "--drop-file=" + (board.dir / "bbs/node2/door.sys"), "2"});
  EXPECT_EQ(second.exit_status, 0) << second.err;

  // The short forms, for a board whose command line field is short.
  board.caller("GREY HERON", "MILL POND", "38400", "bbs/node3");
  auto third = board.run(
      "bbs", {"-c", config, "-d", board.dir / "bbs/node3", "-q", "-l", board.dir / "tallyon.log",
              "-e", "plain:" + (board.dir / "callers.asc"), "3"});
  EXPECT_EQ(third.exit_status, 0) << third.err;
  EXPECT_EQ(third.err, "") << "quiet";
  EXPECT_NE(board.dir.read("tallyon.log").find("added \"GREY HERON\""), std::string::npos);
  EXPECT_NE(board.dir.read("callers.asc").find("GREY HERON"), std::string::npos);

  const std::vector<std::string> lines = split_lines(board.bulletin());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_NE(lines[7].find("NIGHT OWL%PO#"), std::string::npos);
  EXPECT_NE(lines[8].find("RED FOX%PO#"), std::string::npos);
  EXPECT_NE(lines[9].find("GREY HERON%PO#"), std::string::npos);
}

// Boards that show handles: the door lists the handle of line 36 where the
// board writes one, the name of line 10 where it does not.
// A board's entry that spells the files in another case than the disk does
// still finds them, as tallyview and the DOS names do.
TEST(RealBoardTest, FilesNamedInAnotherCaseAreFound) {
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  auto result = board.run("bbs", {"--config", board.dir / "doors/tally/tallyon.cfg", "--drop-file",
                                  board.dir / "bbs/node1/door.sys"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(board.listed("NIGHT OWL"), 1);
  auto missing = board.run("bbs", {"--config", board.dir / "doors/tally/other.cfg"});
  EXPECT_NE(missing.err.find("other.cfg: no such file"), std::string::npos)
      << "the name as given where none is there: " << missing.err;

  // A drop file directory of the host is joined to DOOR.SYS as the host joins names.
  board.configure("doors/tally", board.dir / "bbs/nod1");
  auto misspelt = board.run();
  EXPECT_NE(misspelt.err.find(board.dir / "bbs/nod1/DOOR.SYS: no such directory"),
            std::string::npos)
      << misspelt.err;
}

TEST(RealBoardTest, ByHandleListsTheNameTheBoardShows) {
  Board board;
  board.dir.write("bbs/node1/DOOR.SYS",
                  textio::testing::read_file(std::string(TALLYON_TESTDATA) + "/COMMA-NAME.SYS"));
  std::string no_handle = textio::testing::drop_file("NO HANDLE", "HERE", "300");
  no_handle.replace(no_handle.find("\r\n36\r\n"), 6, "\r\n  \r\n");  // line 36 left blank
  board.dir.write("bbs/node2/DOOR.SYS", no_handle);
  board.dir.write("bbs/node3/DOOR.SYS",
                  textio::testing::drop_file("SHORT FILE", "OLD BOARD", "2400", 31));
  for (const char* node : {"bbs/node1", "bbs/node2", "bbs/node3"}) {
    const auto result = board.run("doors/tally", {"--by-handle", "--drop-file", board.dir / node});
    EXPECT_EQ(result.exit_status, 0) << node << ": " << result.err;
  }
  const std::vector<std::string> lines = split_lines(board.bulletin());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_NE(lines[7].find("ACE ONEIL%PO#"), std::string::npos) << lines[7];
  EXPECT_NE(lines[8].find("NO HANDLE%PO#"), std::string::npos) << lines[8];
  EXPECT_NE(lines[9].find("SHORT FILE%PO#"), std::string::npos) << lines[9];
}

TEST(RealBoardTest, ADropFileDirectoryWithoutDoorSysNamesTheFileItLookedFor) {
  Board board;
  board.dir.make_dir("bbs/node7");
  auto result = board.run("doors/tally", {"--drop-file", board.dir / "bbs/node7"});
  EXPECT_EQ(result.exit_status, textio::failure::kFileNotFound);
  EXPECT_NE(result.err.find("(" + (board.dir / "bbs/node7/DOOR.SYS") + ": no such file)"),
            std::string::npos)
      << result.err;
}

TEST(RealBoardTest, AnOptionWithoutItsPathIsAWrongCommandLine) {
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  for (const char* option : {"--config", "--drop-file", "--log", "--config="}) {
    auto result = board.run("doors/tally", {option});
    EXPECT_EQ(result.exit_status, 2) << option;
    EXPECT_NE(result.err.find("needs a path"), std::string::npos) << option << ": " << result.err;
    EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS")) << option;
  }
}

// Under Synchronet and ENiGMA½ the door's terminal is the caller's.
TEST(RealBoardTest, QuietTouchesNoTerminalAndTheLogKeepsEveryOutcome) {
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  const std::string log = board.dir / "tallyon.log";
  std::vector<std::string> environment = board.environment();
  environment[0] = "TERM=xterm";
  const std::vector<std::string> quiet = {"--quiet", "--config",
                                          board.dir / "doors/tally/TALLYON.CFG", "--log", log};

  const auto added = textio::testing::run_in_pty(TALLYON_BINARY, quiet, environment);
  EXPECT_EQ(added.exit_status, 0);
  EXPECT_EQ(added.out, "") << "not one byte to the caller's terminal";
  EXPECT_EQ(board.listed("NIGHT OWL"), 1);

  ASSERT_EQ(::unlink((board.dir / "bbs/node1/DOOR.SYS").c_str()), 0);
  const auto failed = textio::testing::run_in_pty(TALLYON_BINARY, quiet, environment);
  EXPECT_EQ(failed.exit_status, failure::kFileNotFound);
  EXPECT_EQ(failed.out, "") << "not even the failure report";

  const auto shown =
      textio::testing::run_in_pty(TALLYON_BINARY, {quiet.begin() + 1, quiet.end()}, environment);
  EXPECT_NE(shown.out.find("Error 53 at pgm-ctr: 16"), std::string::npos)
      << "without --quiet the report is on the terminal";

  const std::string kept = board.dir.read("tallyon.log");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = kept.find('\n', start)) != std::string::npos; start = end + 1) {
      out.push_back(kept.substr(start, end - start));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 3u) << kept;
  EXPECT_NE(lines[0].find("tallyon["), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(": added \"NIGHT OWL\", \"LAKE CITY\", \"2400\""), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(": Error 53 at pgm-ctr: 16 (C:\\BBS\\NODE1\\DOOR.SYS: no such file)"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].find(": Error")), lines[2].substr(lines[2].find(": Error")));
}

// The board starts the door on every call, and a release build links it
// statically: the dynamic loader is not even asked to load the door, nor
// the terminal library, with a terminal or without one.
TEST(RealBoardTest, TheDoorLoadsNoSharedLibrary) {
#ifndef TALLYON_STATIC_DOOR
  GTEST_SKIP() << "this build links the door as usual (a sanitizer build)";
#endif
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  std::vector<std::string> environment = board.environment();
  environment[0] = "TERM=xterm";
  environment.push_back("LD_DEBUG=files");  // a dynamic loader would name every object here
  const auto headless =
      textio::testing::run_program(TALLYON_BINARY, {}, board.dir / "doors/tally", environment);
  EXPECT_EQ(headless.exit_status, 0);
  EXPECT_EQ(headless.err.find("file="), std::string::npos) << headless.err;

  const auto on_terminal = textio::testing::run_in_pty(
      TALLYON_BINARY, {"--config", board.dir / "doors/tally/TALLYON.CFG"}, environment);
  EXPECT_EQ(on_terminal.exit_status, 0);
  EXPECT_EQ(on_terminal.out.find("file="), std::string::npos) << on_terminal.out;
  EXPECT_EQ(board.listed("NIGHT OWL"), 2);
}

}  // namespace
