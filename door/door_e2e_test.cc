// The real tallyon binary, run as a BBS runs it: in its door directory, with
// DOS-style paths on a drive mapped to a scratch board, headless.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "door/testing/board.h"
#include "door/testing/expected_bulletin.h"
#include "textio/failure.h"
#include "textio/text/text.h"
#include "textio/testing/bbs_files.h"
#include "textio/testing/scratch_dir.h"
#include "textio/testing/small_file_system.h"
#include "textio/testing/tmux.h"

namespace {

namespace failure = textio::failure;
using door::testing::Board;
using door::testing::split_lines;
using textio::testing::run_program;

using namespace door::expected;

// Three runs on one board: the first makes the list, the second rewrites it in a slightly
// different layout, and the third shows that the layout then stays put. Each result is compared
// with lines spelled out here and also with a checked-in reference.
TEST(DoorBinaryTest, AFreshBulletinAndTwoRewritesByteForByte) {
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  auto first = board.run();
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out + first.err, "") << "nothing on standard output or error";

  // A caller's line has fixed columns: name, %PO# and blanks fill 29 bytes, the town 29 and the
  // speed 14. NIGHT OWL gives 9 + 4 + 16 = 29, LAKE CITY 9 + 20, and 2400 takes 4 + 10. With 20
  // bytes in front and 8 behind, that makes 100.
  const std::string owl_fresh = " |15|23 \xB3     |01|23NIGHT OWL%PO#" + blanks(16) + "LAKE CITY" +
                                blanks(20) + "2400" + blanks(10) + "|00|23\xB3 ";
  const std::vector<std::string> fresh = fresh_bulletin(owl_fresh);
  EXPECT_EQ(split_lines(board.bulletin()), fresh);
  EXPECT_EQ(owl_fresh.size(), 100u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole bulletins of control codes
  // and line characters.
  EXPECT_TRUE(board.bulletin() == reference_bulletin(1));

  board.caller("RED FOX", "HILLTOP", "28800");
  ASSERT_EQ(board.run().exit_status, 0);
  const std::vector<std::string> second = split_lines(board.bulletin());
  // Fatal on a mismatch, since the checks below index up to second[10].
  ASSERT_EQ(second.size(), 11u);
  const std::vector<std::size_t> sizes = {3, 81, 87, 81, 87, 93, 93, 99, 99, 87, 4};
  for (std::size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(second[i].size(), sizes[i]) << "line " << i + 1;
  // The fresh line's first 8 bytes give way to 6 blanks: 83 - 8 + 6 = 81, the size in the table
  // above.
  EXPECT_EQ(second[1], blanks(6) + fresh[1].substr(8));
  EXPECT_EQ(second[4], fresh[4].substr(1));
  // The caller already listed loses its leading blank and nothing else, 100 bytes becoming 99. A
  // caller added by a rewrite is written without that blank from the start.
  EXPECT_EQ(second[7], owl_fresh.substr(1));
  EXPECT_EQ(second[8], "|15|23 \xB3     |01|23RED FOX%PO#" + blanks(18) + "HILLTOP" + blanks(22) +
                           "28800" + blanks(9) + "|00|23\xB3 ");
  // 14 bytes of codes and corner, 71 dashes, the other corner and a blank make the 87 of the
  // table.
  EXPECT_EQ(second[9], "|15|23 \xC0|00|23" + repeat(kDash, 71) + "\xD9 ");
  EXPECT_EQ(second[10], "%PA ");
  EXPECT_TRUE(board.bulletin() == reference_bulletin(2));

  board.caller("GREY HERON", "MILL POND", "38400");
  ASSERT_EQ(board.run().exit_status, 0);
  // The shift of blanks happens once: a second rewrite copies the earlier lines as they are. The
  // size check comes first because std::equal, given only the start of its second range, trusts
  // that third holds at least nine lines.
  const std::vector<std::string> third = split_lines(board.bulletin());
  ASSERT_EQ(third.size(), 12u);
  EXPECT_TRUE(std::equal(second.begin(), second.begin() + 9, third.begin()))
      << "lines 1 to 9 unchanged";
  EXPECT_TRUE(board.bulletin() == reference_bulletin(3));
}

// The checked-in reference bulletins, line by line: their lengths, their line
// characters and the pieces of their caller lines.
TEST(DoorBinaryTest, TheReferenceBulletinsHaveTheirExactShape) {
  // One row for each bulletin, one number for each line, without line ends. The second and third
  // rows differ only by one more 99, the third caller's line.
  const std::vector<std::vector<std::size_t>> sizes = {
      {3, 83, 89, 83, 88, 94, 94, 100, 88, 3},
      {3, 81, 87, 81, 87, 93, 93, 99, 99, 87, 4},
      {3, 81, 87, 81, 87, 93, 93, 99, 99, 99, 87, 4},
  };
  for (int n = 1; n <= 3; ++n) {
    const std::vector<std::string> lines = reference_lines(n);
    // Must stop the test on a mismatch: the loop below indexes the table by the bulletin's own
    // line count.
    ASSERT_EQ(lines.size(), sizes[n - 1].size()) << n;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), sizes[n - 1][i]) << "bulletin " << n << " line " << i + 1;
    }
    auto count = [](const std::string& line, char c) {
      return std::count(line.begin(), line.end(), c);
    };
    EXPECT_EQ(count(lines[1], '\xC4'), 59);
    EXPECT_EQ(count(lines[4], '\xC4'), 71);
    EXPECT_EQ(count(lines[6], '.'), 71);
    // The bottom border is found from the end, just before %PA, because its index grows with the
    // callers: 8, 9, then 10.
    EXPECT_EQ(count(lines[lines.size() - 2], '\xC4'), 71);
    EXPECT_NE(lines[2].find("|15|17Log Of Today's Calls" + blanks(20) + "|09|17\xB3 "),
              std::string::npos);
  }
  const std::vector<std::string> first = reference_lines(1);
  EXPECT_EQ(first.front(), "%CL");
  // Three bytes in a fresh bulletin, but four in a rewritten one, where a blank follows %PA.
  EXPECT_EQ(first.back(), "%PA");
  EXPECT_EQ(first[7], " |15|23 \xB3     |01|23NIGHT OWL%PO#" + blanks(16) + "LAKE CITY" +
                          blanks(20) + "2400" + blanks(10) + "|00|23\xB3 ");
  EXPECT_EQ(reference_lines(3)[9], "|15|23 \xB3     |01|23GREY HERON%PO#" + blanks(15) +
                                       "MILL POND" + blanks(20) + "38400" + blanks(9) +
                                       "|00|23\xB3 ");
}

// Configuration, drop file and list all lie on disk in lower case, while the door is given
// DOS-style names in capitals. The test needs a file system that tells case apart; on another, the
// last check would find the lower-case list under the capital name.
TEST(DoorBinaryTest, FindsFilesWhateverTheirCaseOnDisk) {
  Board board;
  ::rename((board.dir / "doors/tally/TALLYON.CFG").c_str(),
           (board.dir / "doors/tally/tallyon.cfg").c_str());
  board.caller("NIGHT OWL", "LAKE CITY", "2400", "bbs/node1");
  ::rename((board.dir / "bbs/node1/DOOR.SYS").c_str(), (board.dir / "bbs/node1/door.sys").c_str());
  // The list is put there in lower case before the door has run, so the run has to find and
  // replace it rather than make one.
  board.dir.write("bbs/misc/callers.bbs", textio::testing::whole_list("a\r\n"));
  ASSERT_EQ(board.run().exit_status, 0);
  EXPECT_EQ(split_lines(board.dir.read("bbs/misc/callers.bbs")).size(), 5u)
      << "replaced under its own name";
  // A second file here would mean the caller went into a new list beside the one the board shows.
  EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS"));
}

// Headless, as under a BBS daemon: the report goes to standard error too,
// with the file it concerned and why.
TEST(DoorBinaryTest, FailuresLeaveTheBulletinAsItWasAndSayWhy) {
  // One way to break a board that has just worked: what to change, the exit status it must give,
  // and a piece of the report that tells this failure from others.
  struct Case {
    const char* name;
    std::function<void(Board&)> arrange;
    int status;
    std::string says;
  };
  // The failure code serves as the process's exit status too. Where a report names a file by its
  // place in the scratch directory, only the end of that path is expected, since the directory
  // differs from run to run.
  const std::vector<Case> cases = {
      {"missing configuration",
       [](Board& b) { ::unlink((b.dir / "doors/tally/TALLYON.CFG").c_str()); },
       failure::kFileNotFound, "at pgm-ctr: 4 (tallyon.cfg: no such file)"},
      {"missing drop file", [](Board& b) { ::unlink((b.dir / "bbs/node1/DOOR.SYS").c_str()); },
       failure::kFileNotFound, "at pgm-ctr: 16 (C:\\BBS\\NODE1\\DOOR.SYS: no such file)"},
      {"missing drop file directory",
       [](Board& b) { b.configure("doors/tally", "C:\\BBS\\NODE9"); }, failure::kPathNotFound,
       "(C:\\BBS\\NODE9\\DOOR.SYS: no such directory)"},
      {"read-only bulletin",
       [](Board& b) { ::chmod((b.dir / "bbs/misc/CALLERS.BBS").c_str(), 0444); },
       failure::kAccessDenied, "(C:\\BBS\\MISC\\CALLERS.BBS: read-only"},
      {"drive not set up", [](Board& b) { b.configure("doors/tally", "D:\\BBS"); },
       failure::kDeviceUnavailable, "drive D: is not set up (TALLYON_DRIVE_D)"},
      {"a drop file of five lines",
       [](Board& b) { b.dir.write("bbs/node1/DOOR.SYS", "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\n"); },
       failure::kInputPastEnd,
       "/bbs/node1/DOOR.SYS: 5 lines; the door reads the first 11 of the 52 a board writes)"},
      {"missing bulletin directory",
       [](Board& b) { b.configure("doors/tally", "C:\\BBS\\NODE1", "C:\\BBS\\NOWHERE\\CALLERS.BBS"); },
       failure::kPathNotFound, "at pgm-ctr: 11 (C:\\BBS\\NOWHERE\\CALLERS.BBS: no such directory)"},
      {"empty bulletin path", [](Board& b) { b.configure("doors/tally", "C:\\BBS\\NODE1", ""); },
       failure::kBadFileName, "at pgm-ctr: 11"},
      {"a configuration of four lines",
       [](Board& b) { b.dir.write("doors/tally/TALLYON.CFG", "B\r\nS\r\nD\r\nC:\\BBS\r\n"); },
       failure::kInputPastEnd, "at pgm-ctr: 9 (tallyon.cfg: 4 lines; TALLYON.CFG holds 5)"},
  };
  // Each case gets its own board, so one case's damage cannot reach the next.
  for (const Case& c : cases) {
    Board board;
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    // A good run first, so that there is a list to lose and the failure can come only from what
    // arrange changes.
    ASSERT_EQ(board.run().exit_status, 0);
    const std::string before = board.bulletin();
    c.arrange(board);
    auto result = board.run();
    EXPECT_EQ(result.exit_status, c.status) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    // rfind with position 0 matches only at the very start, so nothing may come before the report
    // on standard error.
    EXPECT_EQ(result.err.rfind("tallyon: Error " + std::to_string(c.status) + " at pgm-ctr: ", 0),
              0u)
        << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(board.bulletin(), before) << c.name;
    // The lock file stays after every run, failed or not. Anything more here would be a half-made
    // list left behind.
    EXPECT_EQ(board.dir.list("bbs/misc"),
              (std::vector<std::string>{"CALLERS.BBS", "CALLERS.BBS.LCK"}))
        << c.name;
  }
}

// However a list ends, a run either adds its caller to what the field rule
// reads of it or ends with its report and leaves the list as it was; a
// failure of the list's reader, tried again, is the same failure again.
TEST(DoorBinaryTest, EveryEndingAListCanHaveIsAddedToOrReported) {
  // The longest field still accepted; one x more must be refused. The expected reports below spell
  // the limit out as 32750 bytes, so the two have to change together.
  const std::string kLimit(textio::kMaxText, 'x');
  // `line` put after the list's seven heading lines.
  auto among_callers = [](const std::string& list, const std::string& line) {
    std::size_t at = 0;
    for (int i = 0; i < 7; ++i) at = list.find("\r\n", at) + 2;
    return list.substr(0, at) + line + "\r\n" + list.substr(at);
  };
  // list turns a bulletin the door made into the one to test, so each case differs from a good
  // list in one way only.
  struct Case {
    const char* name;
    std::function<std::string(const std::string& made)> list;  // from a door-made list
    int status;
    std::string says;  // in the report, after the list's name
  };
  // Some inputs rest on details. "\x1A" is kept apart from "after" because a hex escape would
  // swallow the a and f as digits. The lone CR goes in at byte 12, seven bytes into the second
  // line, as %CL and its line end take five. The sparse file is 65536 zero bytes with no
  // separator, thus one field over the limit.
  const std::vector<Case> cases = {
      {"blanks after the last line end", [](const std::string& l) { return l + "   "; },
       failure::kInputPastEnd, ": fewer fields than are read"},
      {"a blank only", [](const std::string&) { return std::string(" "); },
       failure::kInputPastEnd, ": fewer fields than are read"},
      {"no line end after the last line",
       [](const std::string& l) { return l.substr(0, l.size() - 2); }, 0, ""},
      {"0x1A after the last line", [](const std::string& l) { return l + "\x1A"; }, 0, ""},
      {"0x1A in the middle, something after it",
       [](const std::string& l) { return l + "\x1A" + "after\r\n"; }, 0, ""},
      {"a lone CR in a line",
       [](const std::string& l) { return l.substr(0, 12) + "\r" + l.substr(12); }, 0, ""},
      {"a field as long as a text, among the callers",
       [&](const std::string& l) { return among_callers(l, kLimit); }, 0, ""},
      {"a field one byte longer",
       [&](const std::string& l) { return among_callers(l, kLimit + "x"); },
       failure::kTextTooLong, ": a field longer than 32750 bytes"},
      {"a sparse file", [](const std::string&) { return std::string(65536, '\0'); },
       failure::kTextTooLong, ": a field longer than 32750 bytes"},
  };
  for (const Case& c : cases) {
    Board board;
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    ASSERT_EQ(board.run().exit_status, 0);
    // The altered list comes from this board's own first run; RED FOX is then the caller the
    // second run has to add or refuse.
    const std::string list = c.list(board.bulletin());
    board.dir.write("bbs/misc/CALLERS.BBS", list);
    board.caller("RED FOX", "HILLTOP", "28800");
    const auto result = board.run();
    ASSERT_EQ(result.exit_status, c.status) << c.name << ": " << result.err;
    if (c.status == 0) {
      // Exactly one: neither lost to the odd ending nor added twice by a second try.
      EXPECT_EQ(board.listed("RED FOX"), 1) << c.name;
      const std::vector<std::string> lines = split_lines(board.bulletin());
      // Whatever ended the old list, the rewrite closes it with its own %PA and blank.
      EXPECT_EQ(lines.back(), "%PA ") << c.name;
      continue;
    }
    EXPECT_NE(result.err.find("at pgm-ctr: 14 (C:\\BBS\\MISC\\CALLERS.BBS" + c.says),
              std::string::npos)
        << c.name << ": " << result.err;
    // The lists here can run to 64 KB, so the comparison is kept out of the failure message.
    EXPECT_TRUE(board.bulletin() == list) << c.name << ": the list changed";
    EXPECT_EQ(board.dir.list("bbs/misc"),
              (std::vector<std::string>{"CALLERS.BBS", "CALLERS.BBS.LCK"}))
        << c.name;
  }
}

// A list larger than the door holds, or a file that never ends, is refused
// before it fills the memory.
TEST(DoorBinaryTest, AListLargerThanTheDoorHoldsIsRefusedUnread) {
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  board.dir.write("bbs/misc/CALLERS.BBS", "");
  // The truncate call only resizes a file that exists, hence the empty write before it. The new
  // length is 16 GiB with no data behind it, so the test costs no disk. Shifting an off_t rather
  // than an int keeps 16 << 30 from overflowing.
  ASSERT_EQ(::truncate((board.dir / "bbs/misc/CALLERS.BBS").c_str(), off_t{16} << 30), 0);
  const auto result = board.run();
  EXPECT_EQ(result.exit_status, failure::kOutOfMemory) << result.err;
  // Stopped at 13, where a field that cannot be read is reported at 14.
  EXPECT_NE(result.err.find("at pgm-ctr: 13 (C:\\BBS\\MISC\\CALLERS.BBS: holds more than the"),
            std::string::npos)
      << result.err;
  struct stat st;
  ASSERT_EQ(::stat((board.dir / "bbs/misc/CALLERS.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{16} << 30);
  // Blocks count 512 bytes each, so fewer than 64 means under 32 KB on disk for a 16 GiB file.
  EXPECT_LT(st.st_blocks, 64) << "still sparse: nothing was written";
}

// 32 letters go in and 24 are listed. NIGHT OWL and its 16 blanks span 25 places in the first
// test, so a name of 24 still leaves one blank before the town. The speed and right border thus
// stay in line.
TEST(DoorBinaryTest, AFirstCallerWhoseNameIsTooLongIsListedCutToItsColumn) {
  Board board;
  board.caller(std::string(32, 'N'), "LAKE CITY", "2400");
  ASSERT_EQ(board.run().exit_status, 0);
  EXPECT_EQ(split_lines(board.bulletin())[7],
            fresh_caller(std::string(24, 'N'), "LAKE CITY", "2400"));
}

// A list replaced by a plain rename would turn the link into an ordinary file and could take on
// the new file's mode; both are checked here.
TEST(DoorBinaryTest, TheBulletinKeepsItsPermissionsAndItsLink) {
  Board board;
  board.dir.make_dir("lists");
  board.dir.write("lists/today.bbs", textio::testing::whole_list("a\r\n"));
  ::chmod((board.dir / "lists/today.bbs").c_str(), 0640);
  // A relative link is resolved from the directory it lies in, bbs/misc, so it climbs two levels
  // to reach lists.
  ASSERT_EQ(::symlink("../../lists/today.bbs", (board.dir / "bbs/misc/CALLERS.BBS").c_str()), 0);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  ASSERT_EQ(board.run().exit_status, 0);
  struct stat link_stat, target_stat;
  // lstat looks at the link itself, while the stat below follows it to the list.
  ASSERT_EQ(::lstat((board.dir / "bbs/misc/CALLERS.BBS").c_str(), &link_stat), 0);
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode));
  ASSERT_EQ(::stat((board.dir / "lists/today.bbs").c_str(), &target_stat), 0);
  EXPECT_EQ(target_stat.st_mode & 07777, 0640u);
  EXPECT_EQ(split_lines(board.dir.read("lists/today.bbs")).size(), 5u);
}

TEST(DoorBinaryTest, AHostPathBulletinIsMadeAsWrittenAndFoundAgain) {
  Board board;
  // With no list on disk yet, the name is taken letter for letter, and the lock file takes its
  // name from it.
  board.configure("doors/tally", "C:\\BBS\\NODE1", board.dir / "bbs/misc/callers.bbs");
  board.caller("FIRST", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);
  EXPECT_EQ(board.dir.list("bbs/misc"),
            (std::vector<std::string>{"callers.bbs", "callers.bbs.LCK"}));
  board.caller("SECOND", "THERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);
  const auto shown =
      run_program(TALLYVIEW_BINARY, {"--format", "text", board.dir / "bbs/misc/callers.bbs"},
                  board.dir.path(), {"TERM=dumb"});
  ASSERT_EQ(shown.exit_status, 0) << shown.err;
  EXPECT_NE(shown.out.find("FIRST"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("SECOND"), std::string::npos) << "the second run found the list";

  // Another spelling finds it too, and the log names it as it is on disk.
  board.configure("doors/tally", "C:\\BBS\\NODE1", board.dir / "bbs/misc/CALLERS.BBS");
  const std::string log = board.dir / "tallyon.log";
  ASSERT_EQ(board.run("doors/tally", {"--reset", "--log", log}).exit_status, 0);
  // The lock is still the lower-case one although the configuration now says CALLERS.BBS. Two
  // spellings with two locks would let two nodes write the same list at once.
  EXPECT_EQ(board.dir.list("bbs/misc"), std::vector<std::string>{"callers.bbs.LCK"});
  // The / binds tighter than the +, so the path is joined first and the log's words are put in
  // front of it.
  EXPECT_NE(
      board.dir.read("tallyon.log").find("reset: removed " + board.dir / "bbs/misc/callers.bbs"),
      std::string::npos)
      << board.dir.read("tallyon.log");
  // A second reset finds no list, and says so.
  ASSERT_EQ(board.run("doors/tally", {"--reset", "--log", log}).exit_status, 0);
  // With nothing on disk to take a name from, the log falls back on the spelling in the
  // configuration.
  EXPECT_NE(board.dir.read("tallyon.log")
                .find("reset: no list at " + board.dir / "bbs/misc/" + "CALLERS.BBS to remove"),
            std::string::npos)
      << board.dir.read("tallyon.log");
}

TEST(DoorBinaryTest, AThreeThousandLineBulletinGrowsByOneLinePerRun) {
  Board board;
  board.dir.write("bbs/misc/CALLERS.BBS", textio::testing::caller_list(3000));
  for (int run = 1; run <= 3; ++run) {
    board.caller("RUN " + std::to_string(run), "HERE", "2400");
    ASSERT_EQ(board.run().exit_status, 0);
    const std::string list = board.bulletin();
    // 3004 lines after the first run, 3005 and 3006 after the next two: a run adds its caller's
    // line and no other.
    EXPECT_EQ(split_lines(list).size(), 3003u + run);
    EXPECT_NE(list.find("caller 2999\r\n"), std::string::npos) << "no caller lost";
    EXPECT_EQ(board.listed("RUN " + std::to_string(run)), 1);
  }
}

// A board that says its bulletin is on a shared volume, run where the
// volume is not mounted: the scratch board is on this machine's own disk.
TEST(DoorBinaryTest, SharedRefusesAVolumeThatIsNotThereAndWritesNothing) {
  Board board;
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  // One board serves both argument lists, which works because a refused run leaves nothing behind.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--shared"}, std::vector<std::string>{"--reset", "--shared"}}) {
    auto result = board.run("doors/tally", arguments);
    // The count printed on failure tells the cases apart: 1 for --shared alone, 2 with --reset.
    EXPECT_EQ(result.exit_status, failure::kDriveNotReady) << arguments.size();
    EXPECT_NE(result.err.find("Error 71 at pgm-ctr: 52"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("on this machine's own disk"), std::string::npos) << result.err;
    // Other failures leave the lock file in place. Here even that is missing, so the volume has to
    // be checked before the lock is made.
    EXPECT_TRUE(board.dir.list("bbs/misc").empty()) << "no list, no lock file";
  }
  // The same board then runs without the option, which shows that the option alone caused the
  // refusal.
  EXPECT_EQ(board.run().exit_status, 0) << "without it nothing changes";

  // The list in a directory of the volume: with nothing mounted, that
  // directory is not there, and the door can tell why.
  board.configure("doors/tally", "C:\\BBS\\NODE1", "C:\\BBS\\MISC\\ONLINE\\CALLERS.BBS");
  auto result = board.run("doors/tally", {"--shared"});
  EXPECT_EQ(result.exit_status, failure::kDriveNotReady) << result.err;
  EXPECT_NE(result.err.find("the volume is not mounted"), std::string::npos) << result.err;
  // The same missing directory gives two different errors, depending only on whether the board
  // said the volume is shared.
  EXPECT_EQ(board.run().exit_status, failure::kPathNotFound) << "without it, a missing directory";
}

// A BBS passes a node number and paths of its own: they are not the door's.
TEST(DoorBinaryTest, IgnoresTheBoardsOwnArguments) {
  // Laid out by hand with relative paths and no drive mapping, so everything is found from the
  // working directory. The drop file lies in node, not at the path passed as an argument, so the
  // run must follow its configuration to succeed.
  textio::testing::ScratchDir dir;
  dir.make_dir("node");
  dir.write("TALLYON.CFG", "B\r\nS\r\nD\r\nNODE\r\nCALLERS.BBS\r\n");
  dir.write("node/DOOR.SYS", textio::testing::drop_file("OWL", "HERE", "2400", 11));
  auto result =
      run_program(TALLYON_BINARY, {"2", "/bbs/node2/DOOR.SYS"}, dir.path(), {"TERM=dumb"});
  EXPECT_EQ(result.exit_status, 0) << "a node number and a path the BBS passes are its own";
  EXPECT_TRUE(dir.exists("CALLERS.BBS"));
}

// On the caller's terminal (a tmux pane), the failure report stays where the
// caller can read it once the door has ended.
TEST(DoorBinaryTest, TheFailureReportStaysReadableOnATerminalAfterTheDoorEnds) {
  // The directory is empty, so the run fails at its first file, the configuration, with the same
  // error 53 as the headless case.
  textio::testing::ScratchDir dir;
  textio::testing::TmuxPane pane(
      "env TALLYON_DRIVE_C=" + dir.path() + " " + std::string(TALLYON_BINARY), dir.path());
  // The status is the error number shown in the report.
  EXPECT_EQ(pane.wait_for_exit(), 53);
  EXPECT_TRUE(pane.wait_for_text("Error 53 at pgm-ctr: 4"));
  // The screen gone, which file and why: the line standard error gets
  // where there is no terminal.
  EXPECT_TRUE(pane.wait_for_text("tallyon: Error 53 at pgm-ctr: 4 (tallyon.cfg: no such file)"));
  // Column 0 means the cursor has moved to a new line, so the BBS's next output does not run on
  // from the report.
  EXPECT_EQ(pane.format("#{cursor_x}"), "0") << "a line end follows the report";
}

}  // namespace
