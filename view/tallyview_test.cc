// The real tallyview binary, on a file, on a pipe and on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "textio/testing/bbs_files.h"
#include "textio/testing/faulty_file_system.h"
#include "textio/testing/pty.h"
#include "textio/testing/scratch_dir.h"

namespace {

using textio::testing::run_in_pty;
using textio::testing::run_program;
using textio::testing::ScratchDir;

// Not a whole list (no closing line): shown all the same, and said so.
const std::string kBulletin = "%CL\r\n|15|17\xDA\xC4\xBF\r\n|01|23NIGHT OWL%PO#\r\n%PA ";
// Holds what follows the file's name, so a test can put the name it passed in front and compare
// standard error whole.
const std::string kNotWhole =
    "is not a whole list (its closing lines are not at its end); shown as it is\n";

// Standard output is a pipe here, so show() takes the plain style with LF line ends: the colour
// codes, %CL, %PO# and %PA leave nothing behind, and only the text, its line ends and the space
// after %PA remain.
TEST(TallyviewTest, PipedItFollowsTheLocale) {
  ScratchDir dir;
  dir.write("CALLERS.BBS", kBulletin);
  // Bytes DA C4 BF are a top left corner, a line and a top right corner: three UTF-8 characters of
  // three bytes each, or +-+ in ASCII. The first newline is the line end after %CL.
  const std::pair<const char*, std::string> cases[] = {
      {"LANG=C.UTF-8", "\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\nNIGHT OWL\n "},
      {"LANG=C", "\n+-+\nNIGHT OWL\n "},
  };
  for (const auto& [locale, shown] : cases) {
    // A non-empty LC_ALL outranks LANG, so it is emptied to let the LANG of each case count.
    auto result = run_program(TALLYVIEW_BINARY, {"CALLERS.BBS"}, dir.path(), {locale, "LC_ALL="});
    EXPECT_EQ(result.exit_status, 0) << locale;
    EXPECT_EQ(result.out, shown) << locale;
    EXPECT_EQ(result.err, "tallyview: CALLERS.BBS " + kNotWhole) << locale;
  }
}

TEST(TallyviewTest, OnATerminalItUsesTheTerminalsOwnSequences) {
  ScratchDir dir;
  // The third line keeps background 23 and changes only the foreground, which shows that a
  // background already in force is not sent again.
  dir.write("CALLERS.BBS", "%CL\r\n|15|17\xDA\xC4\xBF\r\n|01|23NIGHT OWL%PO#\r\n|15|23\xC0\xC4\xD9\r\n%PA ");
  const std::string closing = "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98";
  const std::string file = dir / "CALLERS.BBS";
  const std::string box = "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90";
  const std::string prompt = "Press any key to continue...";

  auto xterm =
      run_in_pty(TALLYVIEW_BINARY, {file}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, prompt, "x");
  EXPECT_EQ(xterm.exit_status, 0);
  // |15 gives 97 and |17 gives 44, since blue is 1 on the PC but 4 on the terminal; |01 and |23
  // give 34 and 47. After the key, a carriage return and ESC[K erase the prompt, then come the
  // space after %PA and the reset.
  EXPECT_EQ(xterm.out, "\x1b[H\x1b[2J\r\n\x1b[97m\x1b[44m" + box +
                           "\r\n\x1b[34m\x1b[47mNIGHT OWL\r\n\x1b[97m" + closing + "\r\n" + prompt +
                           "\r\x1b[K \x1b(B\x1b[m");

  auto dumb = run_in_pty(TALLYVIEW_BINARY, {file}, {"TERM=dumb", "LANG=C.UTF-8"}, prompt, "x");
  EXPECT_EQ(dumb.exit_status, 0);
  // With no erase-line sequence the prompt is wiped by as many spaces as it has characters, 28,
  // between two carriage returns; the last space is the bulletin's own.
  EXPECT_EQ(dumb.out, "\r\n" + box + "\r\nNIGHT OWL\r\n" + closing + "\r\n" + prompt + "\r" +
                          std::string(prompt.size(), ' ') + "\r ")
      << "no colour, no clear: the terminal has neither";

  auto no_color =
      run_in_pty(TALLYVIEW_BINARY, {file}, {"TERM=xterm-256color", "NO_COLOR=1"}, prompt, "x");
  // The first and the last escape are at the same place when there is at most one. NO_COLOR takes
  // the plain style, which drops the clear too, but show() still erases the prompt with the
  // terminal's sequence.
  EXPECT_EQ(no_color.out.find('\x1b'), no_color.out.rfind('\x1b'))
      << "only the erase: " << no_color.out;
}

TEST(TallyviewTest, CommandLinesAndFilesItRefuses) {
  ScratchDir dir;
  dir.write("CALLERS.BBS", kBulletin);
  dir.write("-dash.bbs", "x");
  // The length is given because the string would otherwise end at the NUL, leaving only MZ.
  dir.write("BINARY.DAT", std::string("MZ\0\x01\x02", 5));
  // Art with its SAUCE record: NUL bytes after the 0x1A that ends the text.
  dir.write("ART.ANS", std::string("art\r\n\x1ASAUCE00\0\0", 14));
  // A configuration cut short is read as the door reads it: refused.
  dir.write("SHORT.CFG", "The Night Owl BBS\r\nAda Lovelace\r\nC:\\D\r\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_starts, err_has;
  };
  // Status 2 is a wrong command line, 1 a file that could not be read, 0 help or a bulletin shown.
  // The -- lets a name that begins with a dash through as a file.
  const Case cases[] = {
      {{"-h"}, 0, "Usage: tallyview", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{}, 2, "", "Usage: tallyview"},
      {{"CALLERS.BBS", "CALLERS.BBS"}, 2, "", "Usage: tallyview"},
      {{"--", "-dash.bbs"}, 0, "x", ""},
      {{"BINARY.DAT"}, 1, "", "not a text file"},
      {{"ART.ANS"}, 0, "art\n", ""},
      {{"MISSING.BBS"}, 1, "", "tallyview: cannot read MISSING.BBS"},
      {{"."}, 1, "", "tallyview: cannot read ."},
      {{"--config", "SHORT.CFG", "CALLERS.BBS"},
       1,
       "",
       "tallyview: cannot read SHORT.CFG: 3 lines; TALLYON.CFG holds 5"},
  };
  for (const Case& c : cases) {
    auto result = run_program(TALLYVIEW_BINARY, c.arguments, dir.path());
    const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(result.exit_status, c.status) << name;
    EXPECT_EQ(result.out.rfind(c.out_starts, 0), 0u) << name << ": " << result.out;
    if (c.status != 0) {
      EXPECT_EQ(result.out, "") << name;
    }
    EXPECT_NE(result.err.find(c.err_has), std::string::npos) << name << ": " << result.err;
    // A failed read is reported in exactly one line; a wrong command line is not held to that, as
    // it may print the usage.
    if (c.status == 1) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << name;
    }
  }
}

// Input larger than any list (a device, an endless pipe, a file larger than
// memory) ends with status 1 and a reason, never an abort.
TEST(TallyviewTest, InputItCannotHoldEndsWithAReason) {
  ScratchDir dir;
  dir.write("HUGE.BBS", "");
  // Gives the file a length of 64 GiB without writing data. The cast comes before the shift
  // because 64 << 30 does not fit a 32-bit int.
  ASSERT_EQ(::truncate((dir / "HUGE.BBS").c_str(), off_t{64} << 30), 0);
  const std::string tallyview = TALLYVIEW_BINARY;
  // Each command is given whole, program first, because the last runs through a shell to redirect
  // its input; sh -c takes the word after the script as $0, here the binary's path.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{tallyview, "/dev/zero"}, "cannot read /dev/zero: holds more than the"},
      {{tallyview, "--format", "json", "/dev/zero"}, "cannot read /dev/zero: holds more than"},
      {{tallyview, "HUGE.BBS"}, "cannot read HUGE.BBS: holds more than the"},
      {{"/bin/sh", "-c", "exec \"$0\" - </dev/zero", tallyview},
       "cannot read standard input: more than the"},
  };
  for (const auto& [command, says] : cases) {
    const auto result = run_program(command[0], {command.begin() + 1, command.end()}, dir.path());
    EXPECT_EQ(result.exit_status, 1) << command.back() << ": " << result.err;
    EXPECT_EQ(result.out, "") << command.back();
    EXPECT_EQ(result.err.rfind("tallyview: " + says, 0), 0u) << result.err;
  }
}

// The door's exports, from tallyview: the same bytes from a file found as the
// door finds it, from standard input, and put in place with -o.
TEST(TallyviewTest, FormatsAsTheDoorExportsThem) {
  ScratchDir dir;
  const std::string golden = std::string(RENDER_TESTDATA) + "/";
  dir.write("bbs/misc/callers.bbs", textio::testing::read_file(golden + "golden.bbs"));
  dir.write("TALLYON.CFG", "The Night Owl BBS\r\nAda Lovelace\r\nC:\\D\r\nC:\\N\r\nC:\\C\r\n");
  // The list last changed when the golden JSON says, 21:30 an hour east of UTC.
  const timespec changed[2] = {{1797971400, 0}, {1797971400, 0}};
  // 1797971400 is 73800 seconds into a UTC day, 20:30. POSIX writes zones east of Greenwich with a
  // minus, so CET-1 below makes it 21:30. The second timespec is the modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "bbs/misc/callers.bbs").c_str(), changed, 0), 0);
  const std::vector<std::string> drive = {"TALLYON_DRIVE_C=" + dir.path(), "TZ=CET-1"};

  // The DOS path resolves through TALLYON_DRIVE_C to bbs/misc/callers.bbs in the scratch
  // directory, so a name in upper case must find one in lower case on disk.
  auto json =
      run_program(TALLYVIEW_BINARY,
                  {"--config", "TALLYON.CFG", "--format", "json", "C:\\BBS\\MISC\\CALLERS.BBS"},
                  dir.path(), drive);
  EXPECT_EQ(json.exit_status, 0) << json.err;
  EXPECT_EQ(json.out, textio::testing::read_file(golden + "golden.json"));

  auto text = run_program(
      "/bin/sh", {"-c", "exec \"$0\" --format=text - <bbs/misc/callers.bbs", TALLYVIEW_BINARY},
      dir.path());
  EXPECT_EQ(text.exit_status, 0) << text.err;
  EXPECT_EQ(text.out, textio::testing::read_file(golden + "golden.txt"));

  auto html = run_program(
      TALLYVIEW_BINARY,
      {"--config=TALLYON.CFG", "--format", "html", "-o", "www.html", "bbs/misc/callers.bbs"},
      dir.path());
  EXPECT_EQ(html.exit_status, 0) << html.err;
  EXPECT_EQ(html.out, "");
  EXPECT_EQ(dir.read("www.html"), textio::testing::read_file(golden + "golden.html"));

  // An unknown format is a wrong command line, status 2, even though x does not exist either,
  // which alone would give status 1.
  auto refused = run_program(TALLYVIEW_BINARY, {"--format", "pdf", "x"}, dir.path());
  EXPECT_EQ(refused.exit_status, 2);
  auto unwritable =
      run_program(TALLYVIEW_BINARY,
                  {"--format", "text", "-o", "gone/x.txt", "bbs/misc/callers.bbs"}, dir.path());
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_NE(unwritable.err.find("cannot write gone/x.txt: no such directory"), std::string::npos)
      << unwritable.err;
}

// The ANSI export itself, shown as a caller's terminal shows it: its
// sequences on a terminal, none through a pipe, and never its SAUCE record.
TEST(TallyviewTest, AnAnsiExportIsShownAsACallerSeesIt) {
  ScratchDir dir;
  dir.write("CALLERS.BBS", textio::testing::whole_list("|01|23NIGHT OWL%PO#\r\n"));
  auto made = run_program(TALLYVIEW_BINARY, {"--format", "ansi", "-o", "callers.ans", "CALLERS.BBS"},
                          dir.path());
  ASSERT_EQ(made.exit_status, 0) << made.err;
  // Proves the record is in the file, so that not finding SAUCE in the output below means it was
  // left out.
  ASSERT_NE(dir.read("callers.ans").find("SAUCE00"), std::string::npos);

  auto piped = run_program(TALLYVIEW_BINARY, {"callers.ans"}, dir.path(), {"LANG=C.UTF-8"});
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(piped.err, "") << "an export is no list to be whole";
  EXPECT_NE(piped.out.find("NIGHT OWL"), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << "no sequence through a pipe";
  EXPECT_EQ(piped.out.find("SAUCE"), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("\xE2\x94\x94"), std::string::npos) << "the box's corner as UTF-8";

  // For art, show() writes everything in one piece and returns before the pause code, so no prompt
  // appears and the text itself is what to look for.
  auto shown = run_in_pty(TALLYVIEW_BINARY, {dir / "callers.ans"},
                          {"TERM=xterm-256color", "LANG=C.UTF-8"}, "NIGHT OWL", "");
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_NE(shown.out.find("\x1b[2J"), std::string::npos) << "the art's own clear";
  EXPECT_NE(shown.out.find("NIGHT OWL"), std::string::npos);
  EXPECT_EQ(shown.out.find("SAUCE"), std::string::npos);
  // These bytes are the left arrow, the code page 437 glyph of 0x1B, which would appear if an
  // escape were translated as text.
  EXPECT_EQ(shown.out.find("\xE2\x86\x90"), std::string::npos) << "no escape shown as a glyph";
}

// A file a network volume calls stale at its first read is opened again by
// its name and shown, as the door reads it.
TEST(TallyviewTest, AFileCalledStaleIsOpenedAgainAndShown) {
  ScratchDir dir;
  dir.write("disk/CALLERS.BBS", "NIGHT OWL\r\n");
  dir.make_dir("mnt");
  textio::testing::FaultyFileSystem volume("stale-once:CALLERS.BBS", dir / "disk", dir / "mnt");
  MOUNT_OR_SKIP(volume);
  // The path goes through mnt to meet the fault; the file under disk holds the bytes expected in
  // the end.
  auto shown =
      run_program(TALLYVIEW_BINARY, {"--format", "text", dir / "mnt/CALLERS.BBS"}, dir.path());
  EXPECT_EQ(shown.exit_status, 0) << shown.err;
  EXPECT_EQ(shown.out, "NIGHT OWL\n");
}

}  // namespace
