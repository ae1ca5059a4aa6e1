/*
 * Runs small programs through Program::run and checks how they end: by exit status, by the text on
 * a recording display and by the lines that reach a recording journal. A failure raised in a
 * statement goes to the trap, where an armed handler chooses whether the statement runs again, is
 * left, or ends the program with a report. Files are opened through the POSIX host in a scratch
 * directory, while display, keyboard, journal and clock are test doubles.
 */
#include "textio/program/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "textio/posix/file_host.h"
#include "textio/testing/fake_clock.h"
#include "textio/testing/scratch_dir.h"
#include "textio/testing/scripted_console.h"

namespace textio {
namespace {
using posix::PosixFileHost;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : files(host), console(display, keyboard), program(files, console, log, clock) {
    // Relative names in the tests resolve in the scratch directory. A constructor cannot use the
    // ASSERT macros, which return a value-less result, so a failed change is only recorded.
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }

  // The text of a row from column 1, trailing blanks dropped.
  std::string row(int r) {
    std::string text;
    for (int c = 1; c <= 80; ++c) text += static_cast<char>(console.cell(r, c).character);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // Members are built in this order and destroyed in reverse: the program keeps references to
  // files, console, log and clock, so it must stay after them.
  testing::ScratchDir dir;
  PosixFileHost host;
  Files files;
  testing::RecordingDisplay display;
  testing::ScriptedKeyboard keyboard;
  Console console;
  testing::RecordingLog log;
  testing::FakeClock clock;
  Program program;
};

TEST_F(ProgramTest, AnUntrappedFailureIsReportedAndIsTheExitStatus) {
  console.move_cursor(10, 5);
  console.print_text("kept");
  // Back on the k of "kept", in other colours: the report must first end this line and reset the
  // colours, or it would overwrite the text.
  console.move_cursor(10, 5);
  console.set_colours(14, 1);
  const int status =
      program.run([&] { program.statement(7, [&] { files.open("I", 1, "missing.txt"); }); });
  EXPECT_EQ(status, failure::kFileNotFound);
  EXPECT_EQ(row(11), "Error 53 at pgm-ctr: 7");
  EXPECT_EQ(console.cell(11, 1).attribute, 0x07);
  EXPECT_EQ(row(10), "    kept") << "the rest of the screen stays";
  EXPECT_EQ(display.streamed, "kept\r\nError 53 at pgm-ctr: 7\r\n")
      << "written to the host's own screen, and the line ended when the program ends";
  EXPECT_EQ(log.lines, std::vector<std::string>{"Error 53 at pgm-ctr: 7"})
      << "the journal has it too, screen or not";
}

TEST_F(ProgramTest, ANormalEndExitsWithZeroAndClosesFiles) {
  // The body returns with channel 1 still open; close_up(0) closes it.
  const int status = program.run([&] {
    program.statement(1, [&] { files.open("O", 1, "left-open.txt"); });
    program.statement(2, [&] { files.write_line(1, "x"); });
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(files.is_open(1));
  EXPECT_EQ(dir.read("LEFT-OPEN.TXT"), "x\r\n");
}

TEST_F(ProgramTest, ResumeRunsTheFailedStatementAgain) {
  int attempts = 0;
  std::vector<FailureNumber> seen;
  const int status = program.run([&] {
    program.arm([&] {
      seen.push_back(program.last_failure());
      return Decision::kTryAgain;
    });
    program.statement(3, [&] {
      if (++attempts < 3) raise(failure::kDiskFull);
    });
    EXPECT_EQ(program.last_failure(), 0) << "resume clears the last failure";
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(seen, (std::vector<FailureNumber>{61, 61}));
  // Resuming clears the failure number but not the place, so the two failed attempts can still be
  // read after the third succeeds.
  EXPECT_EQ(program.failure_place().position, 3);
  EXPECT_EQ(program.failure_place().attempts, 2);
}

TEST_F(ProgramTest, UntrappableCases) {
  struct Case {
    const char* name;
    std::function<void(Program&)> body;
    int status;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"a failure inside the handler",
       [](Program& p) {
         // The trap is already handling 61 when this raises 57, so 57 is reported at once, with
         // the position of the statement being handled.
         p.arm([]() -> Decision { raise(failure::kDeviceIo); });
         p.statement(4, [] { raise(failure::kDiskFull); });
       },
       failure::kDeviceIo, "Error 57 at pgm-ctr: 4"},
      {"arming again after the handler moved on",
       [](Program& p) {
         p.arm([] { return Decision::kMoveOn; });
         try {
           p.statement(5, [] { raise(failure::kFileNotFound); });
         } catch (const HandlerLeft&) {
           // Arming does not clear the handling state that moving on left set, so this handler is
           // never called and 76 is reported.
           p.arm([] { return Decision::kTryAgain; });
           p.statement(6, [] { raise(failure::kPathNotFound); });
         }
       },
       failure::kPathNotFound, "Error 76 at pgm-ctr: 6"},
      {"resume outside a handler", [](Program& p) { p.statement(8, [&p] { p.resume(); }); },
       failure::kResumeOutsideHandler, "Error 20 at pgm-ctr: 8"},
      {"a handler that decides to report",
       [](Program& p) {
         p.arm([] { return Decision::kReport; });
         p.statement(12, [] { raise(failure::kDiskFull); });
       },
       failure::kDiskFull, "Error 61 at pgm-ctr: 12"},
      {"241 and above are never trapped",
       [](Program& p) {
         p.arm([] { return Decision::kTryAgain; });
         // Reported before the handler is looked at, and without a position.
         p.statement(10, [] { raise(failure::kMemoryDamaged); });
       },
       failure::kMemoryDamaged, "Error 242"},
      {"a failure outside every statement", [](Program&) { raise(failure::kBadFileName); },
       failure::kBadFileName, "Error 64"},
  };
  for (const Case& c : cases) {
    // Handling state, handler and last failure live in the Program, so a shared one would carry
    // them into the next case.
    Program fresh(files, console, log, clock);
    console.clear_screen();
    const int status = fresh.run([&] { c.body(fresh); });
    EXPECT_EQ(status, c.status) << c.name;
    // The report ends the current line before it prints, so on a cleared screen it lands on row 2.
    EXPECT_EQ(row(2), c.report) << c.name;
  }
}

TEST_F(ProgramTest, TheJournalSaysWhatAReportedFailureConcerned) {
  display.visible_ = false;
  program.run([&] { program.statement(12, [&] { files.open("I", 1, "missing.txt"); }); });
  EXPECT_EQ(log.lines, std::vector<std::string>{"Error 53 at pgm-ctr: 12"});
  EXPECT_EQ(log.concerning, std::vector<std::string>{"missing.txt: no such file"});
}

}  // namespace
}  // namespace textio
