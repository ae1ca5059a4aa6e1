// The real tallyon binary keeping its exports: the bulletin in the forms
// boards and the web show, made from the list each run wrote, under the
// exports' own lock once the bulletin's is given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "door/testing/board.h"
#include "render/formats.h"
#include "render/sauce.h"
#include "textio/failure.h"
#include "textio/posix/host_clock.h"
#include "textio/program/program.h"
#include "textio/testing/small_file_system.h"

namespace {

using door::testing::Board;

// Paths are below the board's directory. The entries must stay in the order of kFormatNames, as
// export_options joins the two tables by index. The tests that count four files in www count on
// one file for each entry here.
const std::pair<render::Format, const char*> kExports[] = {
    {render::Format::kAnsi, "www/callers.ans"},
    {render::Format::kText, "www/callers.txt"},
    {render::Format::kHtml, "www/callers.html"},
    {render::Format::kJson, "www/callers.json"},
};
const char* const kFormatNames[] = {"ansi", "text", "html", "json"};

// Gives two arguments for each export, the option and its value, such as "--export" and "json:"
// followed by the full path of www/callers.json. The www directory is not made here, so a test
// makes it before its run.
std::vector<std::string> export_options(const Board& board) {
  std::vector<std::string> options;
  for (std::size_t i = 0; i < std::size(kExports); ++i) {
    options.push_back("--export");
    options.push_back(std::string(kFormatNames[i]) + ":" + (board.dir / kExports[i].second));
  }
  return options;
}

// The board's names as its TALLYON.CFG gives them, dated as the ANSI export
// is, and the moment the JSON export gives for the list's change: in UTC,
// today.
render::Board names(const Board& board) {
  const std::string ansi = board.dir.read("www/callers.ans");
  const std::string date = ansi.substr(ansi.size() - render::kSauceSize + 82, 8);
  const std::string json = board.dir.read("www/callers.json");
  std::smatch changed;
  EXPECT_TRUE(std::regex_search(
      json, changed, std::regex(R"re("changed": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")re")))
      << json;
  const std::string now = textio::posix::utc_time_text(::time(nullptr));
  EXPECT_EQ(changed.str(1).substr(0, 10), now.substr(0, 10)) << "changed today";
  return {"Vellmoor BBS", "The Sysop", date, changed.str(1)};
}

TEST(DoorExportTest, EveryFormatFollowsTheBulletinWithItsOwnerGroupAndMode) {
  Board board;
  board.dir.make_dir("www");
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  ASSERT_EQ(board.run("doors/tally", export_options(board)).exit_status, 0);

  const std::string bulletin_path = board.dir / "bbs/misc/CALLERS.BBS";
  ASSERT_EQ(::chmod(bulletin_path.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(bulletin_path.c_str(), 65534, 65534), 0);
  }
  board.caller("RED FOX", "HILLTOP", "28800");
  auto second = board.run("doors/tally", export_options(board));
  ASSERT_EQ(second.exit_status, 0) << second.err;

  const std::string bulletin = board.bulletin();
  const render::Board board_names = names(board);
  for (const auto& [format, path] : kExports) {
    EXPECT_TRUE(board.dir.read(path) == render::exported(format, bulletin, board_names)) << path;
    struct stat st;
    ASSERT_EQ(::stat((board.dir / path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
    if (root) {
      // The list's owner may not write root's www: the exports stay root's.
      EXPECT_EQ(st.st_uid, 0u) << path;
      EXPECT_EQ(st.st_gid, 65534u) << path;
    }
  }
  EXPECT_NE(board.dir.read("www/callers.json").find("\"RED FOX\""), std::string::npos);
  EXPECT_EQ(board.dir.list("www").size(), 4u) << "nothing left beside the exports";
}

// A caller's board codes are text in every form, as in the bulletin.
// Made from the list in memory, each export is still the list as the file
// holds it: the golden bulletin's lines of every kind (codes, quotes,
// commas, blanks in front) included.
TEST(DoorExportTest, EveryExportIsTheListTheRunWrote) {
  Board board;
  board.dir.make_dir("www");
  // Opened as binary so that code page 437 bytes and line ends reach the board unchanged.
  std::ifstream golden(RENDER_TESTDATA "/golden.bbs", std::ios::binary);
  board.dir.write("bbs/misc/CALLERS.BBS", std::string(std::istreambuf_iterator<char>(golden), {}));
  board.caller("NIGHT, OWL", "LAKE CITY", "2400");
  std::vector<std::string> options = export_options(board);
  // The plain form is not in kExports because it is checked differently: plain_cp437 takes the
  // bulletin alone, without the board's names.
  options.insert(options.end(), {"--export", "plain:" + (board.dir / "www/callers.plain")});
  auto result = board.run("doors/tally", options);
  ASSERT_EQ(result.exit_status, 0) << result.err;

  // Read after the run, so the expected exports include the caller just added and not only the
  // golden lines.
  const std::string bulletin = board.bulletin();
  const render::Board board_names = names(board);
  for (const auto& [format, path] : kExports) {
    EXPECT_TRUE(board.dir.read(path) == render::exported(format, bulletin, board_names)) << path;
  }
  EXPECT_EQ(board.dir.read("www/callers.plain"), render::plain_cp437(bulletin));
}

// Nodes racing to export: the exports are made outside the bulletin's lock,
// and still the last ones in place show the last list, whichever node made
// them; no node is kept waiting by another's exports.
TEST(DoorExportTest, RacingNodesLeaveTheExportsOfTheLastList) {
  Board board;
  board.dir.make_dir("www");
  board.dir.write("bbs/misc/CALLERS.BBS", textio::testing::caller_list(3000));
  constexpr int kNodes = 24;
  std::vector<std::unique_ptr<textio::testing::RunningProgram>> runs;
  // All the nodes are started before the first is waited for. Waiting inside this loop would run
  // them one after another, and nothing would race.
  for (int node = 1; node <= kNodes; ++node) {
    runs.push_back(board.start(board.node(node), export_options(board)));
  }
  for (auto& run : runs) {
    const auto result = run->wait();
    EXPECT_EQ(result.exit_status, 0) << result.err;
  }
  for (int node = 1; node <= kNodes; ++node) {
    // Exactly one: 0 would be a caller lost to another node's list, 2 a caller added twice.
    EXPECT_EQ(board.listed("CALLER " + std::to_string(node)), 1) << node;
  }
  // Read only when all the runs have ended, so this is the final list, and exports left by a run
  // with an earlier list would differ from it.
  const std::string bulletin = board.bulletin();
  const render::Board board_names = names(board);
  for (const auto& [format, path] : kExports) {
    EXPECT_TRUE(board.dir.read(path) == render::exported(format, bulletin, board_names)) << path;
  }
  EXPECT_EQ(board.dir.list("www").size(), 4u) << "nothing left beside the exports";
}

// A run waiting for the exports' lock while a newer list goes in place
// leaves the exports to the run that wrote it, and ends without waiting.
TEST(DoorExportTest, ARunThatFindsANewerListLeavesTheExportsToItsRun) {
  Board board;
  board.dir.make_dir("www");
  board.dir.write("bbs/misc/CALLERS.BBS", textio::testing::caller_list(10));
  // Another process holds the exports' lock, as a run making them does.
  const int held = ::open((board.dir / "bbs/misc/CALLERS.BBS.EXPORTS.LCK").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The braces zero the rest of the struct: the range starts at byte 0, and a length of 0 means up
  // to the end of the file, however long it grows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  // F_SETLK fails at once instead of waiting. The lock belongs to this process and lasts until it
  // closes a descriptor of the file, so nothing below may open and close the lock file before the
  // lock is meant to go.
  ASSERT_TRUE(held >= 0 && ::fcntl(held, F_SETLK, &whole) == 0);
  // Looks up to 500 times, 10 ms apart, so for about five seconds. It gives true only for a name
  // listed once: a name that never came, or one listed twice, gives false.
  auto listed_soon = [&](const std::string& name) {
    for (int look = 0; look < 500 && board.listed(name) == 0; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return board.listed(name) == 1;
  };

  auto older = board.start(board.node(1), export_options(board));
  // The first caller must be seen in the list before node 2 starts. Otherwise node 2 could write
  // first, and the run called older would have the newer list.
  ASSERT_TRUE(listed_soon("CALLER 1"));
  auto newer = board.start(board.node(2), export_options(board));
  ASSERT_TRUE(listed_soon("CALLER 2"));
  // This wait returns while the test still holds the exports' lock, so the older run cannot have
  // ended by getting it.
  const auto result = older->wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(board.dir.list("www").empty()) << "the lock is still held";

  ::close(held);
  // Closing the descriptor gave the lock back, so the newer run can now make the exports. ASSERT
  // stops the test here if it failed, as names() below needs the files.
  const auto made = newer->wait();
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const std::string bulletin = board.bulletin();
  const render::Board board_names = names(board);
  for (const auto& [format, path] : kExports) {
    EXPECT_TRUE(board.dir.read(path) == render::exported(format, bulletin, board_names)) << path;
  }
}

// The door keeps its exports written down beside the list, so that the
// reset, given only --reset, empties every one of them; a list of them that
// others may write steers no root reset.
TEST(DoorExportTest, TheResetEmptiesTheExportsTheDoorKeeps) {
  Board board;
  board.dir.make_dir("www");
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  const auto made = textio::testing::run_program(
      "/bin/sh",
      {"-c", "umask 002 && exec \"$0\" \"$@\"", TALLYON_BINARY, "--export",
       "json:" + board.dir / "www/callers.json", "-e", "plain:" + board.dir / "www/callers.asc"},
      board.dir / "doors/tally", board.environment());
  ASSERT_EQ(made.exit_status, 0) << made.err;
  EXPECT_EQ(board.dir.read("bbs/misc/CALLERS.BBS.EXPORTS"),
            "json:" + board.dir / "www/callers.json" +
                "\r\nplain:" + board.dir / "www/callers.asc" + "\r\n");
  struct stat kept {};
  ASSERT_EQ(::stat((board.dir / "bbs/misc/CALLERS.BBS.EXPORTS").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & (S_IWGRP | S_IWOTH), 0u) << "only its owner may write it";

  const auto reset = board.run("doors/tally", {"--reset"});
  ASSERT_EQ(reset.exit_status, 0) << reset.err;
  EXPECT_NE(board.dir.read("www/callers.json").find("\"callers\": []"), std::string::npos);
  EXPECT_EQ(board.dir.read("www/callers.asc").find("NIGHT OWL"), std::string::npos);

  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod((board.dir / "bbs/misc/CALLERS.BBS.EXPORTS").c_str(), 0666), 0);
    const auto refused = board.run("doors/tally", {"--reset"});
    EXPECT_EQ(refused.exit_status, textio::failure::kAccessDenied) << refused.err;
    EXPECT_NE(refused.err.find("CALLERS.BBS.EXPORTS: users other than its owner may write it"),
              std::string::npos)
        << refused.err;
  }
}

// The exports' lock held by another process for good: the run waits the
// lock's ten seconds, no more, and says which lock and how long.
TEST(DoorExportTest, AnExportsLockHeldForGoodIsWaitedForTenSecondsAndNamed) {
  Board board;
  board.dir.make_dir("www");
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  const int held = ::open((board.dir / "bbs/misc/CALLERS.BBS.EXPORTS.LCK").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  ASSERT_TRUE(held >= 0 && ::fcntl(held, F_SETLK, &whole) == 0);
  const auto start = std::chrono::steady_clock::now();
  const auto result = board.run("doors/tally", export_options(board));
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(held);
  EXPECT_EQ(result.exit_status, textio::Program::kDoneButFailedStatus) << result.err;
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::milliseconds(10800));
  EXPECT_NE(result.err.find("at pgm-ctr: 55 (C:\\BBS\\MISC\\CALLERS.BBS.EXPORTS.LCK: the exports' "
                            "lock, held by another run for 10 seconds)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(board.listed("NIGHT OWL"), 1) << "the caller is listed all the same";
}

TEST(DoorExportTest, NoFormShowsACallersCode) {
  Board board;
  board.dir.make_dir("www");
  // The escape \x01 ends before R, which is no hex digit, so the city starts with the control byte
  // 1 and then the letter R. In the exports, that byte and each @ become an underscore and the
  // comma a semicolon: "_HANGUP_" and "_R_X1F; VA".
  board.caller("@HANGUP@", "\x01R@X1F, VA", "2400");
  std::vector<std::string> options = export_options(board);
  options.push_back("--export");
  options.push_back("plain:" + (board.dir / "www/callers.asc"));
  ASSERT_EQ(board.run("doors/tally", options).exit_status, 0);
  for (const char* form :
       {"callers.ans", "callers.asc", "callers.txt", "callers.html", "callers.json"}) {
    std::string bytes = board.dir.read(std::string("www/") + form);
    // In a form without that byte, find gives npos and substr keeps the whole text.
    bytes = bytes.substr(0, bytes.find('\x1A'));  // the ANSI art's SAUCE record is binary
    EXPECT_NE(bytes.find("_HANGUP_"), std::string::npos) << form;
    EXPECT_NE(bytes.find("_R_X1F; VA"), std::string::npos) << form;
    // Finding the cleaned text does not prove that the raw text is absent, since a form could hold
    // both, so the raw bytes are looked for as well.
    EXPECT_EQ(bytes.find("@HANGUP"), std::string::npos) << form;
    EXPECT_EQ(bytes.find('\x01'), std::string::npos) << form;
  }
}

TEST(DoorExportTest, AnExportThatCannotBeMadeKeepsTheCallerAndIsReported) {
  Board board;
  board.dir.make_dir("www");
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  const std::string missing = board.dir / "gone/callers.html";
  // The export that must fail is given first, so the JSON one shows that a failure does not stop
  // those after it.
  auto result = board.run("doors/tally", {"--export", "html:" + missing, "--export",
                                          "json:" + (board.dir / "www/callers.json"), "--log",
                                          board.dir / "tallyon.log"});
  EXPECT_EQ(result.exit_status, textio::Program::kDoneButFailedStatus)
      << "the caller is in: not to be added again";
  EXPECT_EQ(board.listed("NIGHT OWL"), 1) << "the caller stays in the bulletin";
  EXPECT_NE(board.dir.read("www/callers.json").find("\"NIGHT OWL\""), std::string::npos)
      << "the other export is made all the same";
  // Standard error and the log must both carry the report, with its number and the path that
  // failed.
  for (const std::string& report : {result.err, board.dir.read("tallyon.log")}) {
    EXPECT_NE(report.find("Error 76 at pgm-ctr:"), std::string::npos) << report;
    EXPECT_NE(report.find(missing + ": no such directory"), std::string::npos) << report;
  }
  EXPECT_NE(board.dir.read("tallyon.log").find("added \"NIGHT OWL\""), std::string::npos);
}

// Exports are written side by side: one that fills its disk halfway
// through is abandoned, leaving nothing there, while the others are made.
// The disk fills while the page's first bytes are written, and, with a
// list of many blocks, part way through it.
TEST(DoorExportTest, AnExportOnAFullDiskLeavesNothingThereAndTheOthersAreMade) {
  const struct {
    const char* size;
    std::size_t callers;
  } cases[] = {{"size=16k", 1000}, {"size=512k", 20000}};
  for (const auto& [size, callers] : cases) {
    Board board;
    board.dir.make_dir("www");
    board.dir.make_dir("full");
    const textio::testing::SmallFileSystem full(board.dir / "full", size);
    if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    board.dir.write("bbs/misc/CALLERS.BBS",
                    textio::testing::caller_list(callers, std::string(60, '.')));
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    auto result =
        board.run("doors/tally", {"--export", "html:" + (board.dir / "full/callers.html"),
                                  "--export", "ansi:" + (board.dir / "www/callers.ans"), "--export",
                                  "json:" + (board.dir / "www/callers.json")});
    EXPECT_EQ(result.exit_status, textio::Program::kDoneButFailedStatus) << size << result.err;
    EXPECT_NE(result.err.find("Error 61 at pgm-ctr: 51"), std::string::npos) << size << result.err;
    EXPECT_NE(result.err.find(board.dir / "full/callers.html"), std::string::npos) << result.err;
    EXPECT_EQ(board.listed("NIGHT OWL"), 1) << size;
    EXPECT_TRUE(board.dir.list("full").empty()) << size << ": the abandoned export is removed";
    const std::string bulletin = board.bulletin();
    const render::Board board_names = names(board);
    for (const render::Format format : {render::Format::kAnsi, render::Format::kJson}) {
      const std::string path =
          format == render::Format::kAnsi ? "www/callers.ans" : "www/callers.json";
      EXPECT_TRUE(board.dir.read(path) == render::exported(format, bulletin, board_names))
          << size << ": " << path;
    }
  }
}

// A TALLYON.CFG an editor wrote in UTF-8 shows its names as written in
// every form; one in code page 437 too.
TEST(DoorExportTest, TheBoardsNamesReadAsTheirFileWasWritten) {
  struct Case {
    const char* what;
    std::string bbs, sysop;
  };
  // The same two names in three spellings: ë is C3 AB in UTF-8 and 89 in code page 437, é is C3 A9
  // and 82, ü is C3 BC and 81. The byte-order mark belongs to the first name because that name
  // opens the file.
  const Case cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFZo\xC3\xAB's Caf\xC3\xA9", "J\xC3\xBCrgen"},
      {"UTF-8 without one", "Zo\xC3\xAB's Caf\xC3\xA9", "J\xC3\xBCrgen"},
      {"code page 437", "Zo\x89's Caf\x82", "J\x81rgen"},
  };
  for (const Case& c : cases) {
    Board board;
    board.dir.make_dir("www");
    // This replaces the whole configuration, so the lines after the names must still lead to the
    // board's usual drop file and bulletin.
    board.dir.write("doors/tally/TALLYON.CFG", c.bbs + "\r\n" + c.sysop +
                                                   "\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\\NODE1\r\n" +
                                                   "C:\\BBS\\MISC\\CALLERS.BBS\r\n");
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    auto result = board.run("doors/tally", export_options(board));
    ASSERT_EQ(result.exit_status, 0) << c.what << ": " << result.err;
    // HTML comes out in UTF-8 whichever way the file was written, with the apostrophe as &#39;.
    // The JSON checked next leaves the apostrophe as it is.
    EXPECT_NE(board.dir.read("www/callers.html")
                  .find("<title>Log Of Today&#39;s Calls - Zo\xC3\xAB&#39;s Caf\xC3\xA9</title>"),
              std::string::npos)
        << c.what;
    EXPECT_NE(board.dir.read("www/callers.json").find("\"Zo\xC3\xAB's Caf\xC3\xA9\""),
              std::string::npos)
        << c.what;
    const std::string ansi = board.dir.read("www/callers.ans");
    const std::string sauce = ansi.substr(ansi.size() - render::kSauceSize);
    // The SAUCE author starts at byte 42 and the group at 62, 20 bytes each, filled up with
    // spaces. Here the names are in code page 437, one byte a letter: 6 + 14 and 10 + 10.
    EXPECT_EQ(sauce.substr(42, 20), "J\x81rgen" + std::string(14, ' ')) << c.what;
    EXPECT_EQ(sauce.substr(62, 20), "Zo\x89's Caf\x82" + std::string(10, ' ')) << c.what;
  }
}

TEST(DoorExportTest, TheResetLeavesEachExportAnEmptyList) {
  Board board;
  board.dir.make_dir("www");
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  // This run leaves exports that name a caller, so the reset has something to replace.
  ASSERT_EQ(board.run("doors/tally", export_options(board)).exit_status, 0);
  std::vector<std::string> reset = export_options(board);
  reset.insert(reset.begin(), "--reset");
  auto result = board.run("doors/tally", reset);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS"));
  // With the bulletin gone there is no list to render for comparison, so the whole JSON text is
  // spelled out. Only the moment is taken from the export.
  EXPECT_EQ(board.dir.read("www/callers.json"),
            "{\"bbs\": \"Vellmoor BBS\", \"title\": \"Log Of Today's Calls\", \"changed\": \"" +
                names(board).changed + "\", \"callers\": [], \"count\": 0}\n");
  const std::string text = board.dir.read("www/callers.txt");
  EXPECT_NE(text.find("Log Of Today's Calls"), std::string::npos);
  // The empty list keeps its title and column headings; only the callers are gone.
  EXPECT_NE(text.find("Callers Name"), std::string::npos);
  EXPECT_EQ(text.find("NIGHT OWL"), std::string::npos);
}

// What runs killed while writing the exports left beside each of them goes,
// in one directory or several, and also where the first export there cannot
// be made; files that only look alike stay.
TEST(DoorExportTest, WhatAKilledRunLeftBesideAnExportIsRemovedByTheNext) {
  struct Case {
    const char* what;
    std::vector<std::string> options;  // export FORMAT:PATH, under the board
    const char* unmakable;             // made a directory first: no export can go there
  };
  const std::vector<Case> cases = {
      {"every export in one directory",
       {"ansi:www/callers.ans", "text:www/callers.txt", "html:www/callers.html",
        "json:www/callers.json"},
       nullptr},
      {"two directories",
       {"ansi:www/callers.ans", "html:pub/callers.html", "text:www/callers.txt",
        "json:pub/callers.json"},
       nullptr},
      {"the directory's first export cannot be made",
       {"ansi:www/callers.ans", "text:www/callers.txt", "json:www/callers.json"},
       "www/callers.ans"},
  };
  for (const Case& c : cases) {
    Board board;
    board.dir.make_dir("www");
    board.dir.make_dir("pub");
    if (c.unmakable != nullptr) board.dir.make_dir(c.unmakable);
    std::vector<std::string> options, left;
    for (const std::string& option : c.options) {
      const std::string path = option.substr(option.find(':') + 1);
      options.push_back("--export");
      options.push_back(option.substr(0, option.find(':') + 1) + (board.dir / path));
      left.push_back(path + ".NEW-k1lled");
      // Alike, but no run's: a name too short, too long, another file's.
      for (const char* alike : {".NEW-mine", ".NEW-k1lled2", ".NEW-k1lled.bak"}) {
        board.dir.write(path + alike, "kept");
      }
    }
    board.dir.write("www/menu.ans.NEW-k1lled", "kept");
    for (const std::string& name : left) board.dir.write(name, "half an export");
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    const auto result = board.run("doors/tally", options);
    EXPECT_EQ(result.exit_status, c.unmakable != nullptr ? 3 : 0) << c.what << ": " << result.err;
    for (const std::string& name : left) {
      EXPECT_FALSE(board.dir.exists(name)) << c.what << ": " << name;
    }
    for (const std::string& option : c.options) {
      const std::string path = option.substr(option.find(':') + 1);
      for (const char* alike : {".NEW-mine", ".NEW-k1lled2", ".NEW-k1lled.bak"}) {
        EXPECT_TRUE(board.dir.exists(path + alike)) << c.what << ": " << path << alike;
      }
      if (path != (c.unmakable != nullptr ? c.unmakable : "")) {
        EXPECT_TRUE(board.dir.exists(path)) << c.what << ": " << path;
      }
    }
    EXPECT_TRUE(board.dir.exists("www/menu.ans.NEW-k1lled")) << c.what;
  }
}

TEST(DoorExportTest, AnExportOptionItCannotReadRunsNothing) {
  // In turn: a format that does not exist, no colon and path, and an empty path.
  for (const char* option : {"--export=csv:/tmp/x.csv", "--export=ansi", "--export=html:"}) {
    Board board;
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    auto result = board.run("doors/tally", {option});
    EXPECT_EQ(result.exit_status, 2) << option;
    EXPECT_NE(result.err.find("--export needs FORMAT:PATH"), std::string::npos) << result.err;
    // A caller was waiting in the drop file, so a run that had gone ahead would have made the
    // bulletin.
    EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS")) << option;
  }
}

// An export is never one of the files the door itself keeps or reads,
// whatever the spelling or link that names it: such a run is refused as a
// wrong command line, before it touches anything.
TEST(DoorExportTest, AnExportOntoOneOfTheDoorsOwnFilesRunsNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> exports;  // FORMAT:PATH, PATH below the board
  };
  // Comparing the paths as text would miss several of these: bbs/node1/../misc/./CALLERS.BBS is
  // bbs/misc/CALLERS.BBS, a hard link shares no part of the name, and a symbolic link has to be
  // followed. The last case names no file of the door's, but gives two exports one path.
  const Case cases[] = {
      {"the bulletin, by another way", {"ansi:bbs/node1/../misc/./CALLERS.BBS"}},
      {"the bulletin, by a second name", {"ansi:bbs/misc/hard.ans"}},
      {"the bulletin's lock file", {"text:bbs/misc/CALLERS.BBS.LCK"}},
      {"the configuration, through a link", {"json:doors/config.json"}},
      {"the drop file", {"html:bbs/node1/DOOR.SYS"}},
      {"the log", {"text:tallyon.log"}},
      {"another export", {"ansi:www/callers.ans", "text:www/../www/callers.ans"}},
  };
  for (const Case& c : cases) {
    Board board;
    board.dir.make_dir("www");
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    const std::vector<std::string> log = {"--log", board.dir / "tallyon.log"};
    // A good run first makes the bulletin, its lock file and the log. The hard link needs an
    // existing file, and the comparisons need contents from before.
    ASSERT_EQ(board.run("doors/tally", log).exit_status, 0);
    ASSERT_EQ(::link((board.dir / "bbs/misc/CALLERS.BBS").c_str(),
                     (board.dir / "bbs/misc/hard.ans").c_str()),
              0);
    // A relative target is resolved from the link's own directory, so doors/config.json leads to
    // doors/tally/TALLYON.CFG.
    ASSERT_EQ(::symlink("tally/TALLYON.CFG", (board.dir / "doors/config.json").c_str()), 0);
    const std::vector<std::string> kept = {"bbs/misc/CALLERS.BBS", "bbs/misc/CALLERS.BBS.LCK",
                                           "doors/tally/TALLYON.CFG", "bbs/node1/DOOR.SYS"};
    const std::string log_before = board.dir.read("tallyon.log");
    std::vector<std::string> before;
    for (const std::string& file : kept) before.push_back(board.dir.read(file));

    std::vector<std::string> arguments = log;
    for (const std::string& e : c.exports) {
      const std::size_t colon = e.find(':');
      arguments.push_back("--export");
      // Splits at the first colon and puts the board's directory in between: "text:tallyon.log"
      // becomes "text:" and the full path of tallyon.log.
      arguments.push_back(e.substr(0, colon + 1) + (board.dir / e.substr(colon + 1)));
    }
    const auto result = board.run("doors/tally", arguments);
    EXPECT_EQ(result.exit_status, 2) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find("--export"), std::string::npos) << c.what << ": " << result.err;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_TRUE(board.dir.read(kept[i]) == before[i]) << c.what << ": " << kept[i] << " changed";
    }
    // Holds for the pair of exports as well: the first of the two is not made before the second is
    // refused.
    EXPECT_TRUE(board.dir.list("www").empty()) << c.what;
    // The log is the journal's, not the export's: it gets the report's line.
    const std::string log_after = board.dir.read("tallyon.log");
    EXPECT_TRUE(log_after.starts_with(log_before)) << c.what;
    // The search starts where the old log ended, so a line from the earlier run cannot satisfy it.
    EXPECT_NE(log_after.find("Error 2 at pgm-ctr:", log_before.size()), std::string::npos)
        << c.what << ": " << log_after;
  }
}

}  // namespace
