// tallyset, the setup program: a one-screen form for the door's five settings,
// which it writes to TALLYON.CFG in the door directory, and, unless told no, a
// DOS start batch file, tallyon.bat, that runs the door.
#pragma once

#include <array>
#include <string>

#include "textio/console.h"
#include "textio/files.h"
#include "textio/program.h"

namespace setup {

// The five answers, in the order of the form and of the configuration file.
enum Answer { kBbsName, kSysopName, kDoorDirectory, kDropFileDirectory, kBulletinPath, kAnswers };

class Setup {
 public:
  Setup(textio::Program& program, textio::Files& files, textio::Console& console)
      : program_(program), files_(files), console_(console) {}

  void run();

  const std::array<std::string, kAnswers>& answers() const { return answers_; }

 private:
  void draw_form();
  void read_answers();
  void write_configuration();
  void batch_question();
  void print_line(int position, std::string_view text);
  void tell_where(const std::string& name);

  textio::Program& program_;
  textio::Files& files_;
  textio::Console& console_;
  std::array<std::string, kAnswers> answers_;
};

}  // namespace setup
