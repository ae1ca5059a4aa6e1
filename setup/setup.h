// tallyset, the setup program: a one-screen form for the door's five settings,
// which it writes to TALLYON.CFG in the door directory, and, unless told no, a
// start file that runs the door: the DOS batch file tallyon.bat for a
// DOS-style door directory, the shell script tallyon.sh for a host path.
#pragma once

#include <array>
#include <string>

#include "product/configuration.h"
#include "textio/screen/console.h"
#include "textio/files/files.h"
#include "textio/program/program.h"

namespace setup {

// The five answers, in the order of the form and of the configuration file.
using product::kBbsName;
using product::kBulletinPath;
using product::kDoorDirectory;
using product::kDropFileDirectory;
using product::kSysopName;
inline constexpr std::size_t kAnswers = product::kConfigurationLines;

class Setup {
 public:
  // `door`: how the start file names the door (its host path where it was
  // found, or just its name for the search path).
  Setup(textio::Program& program, textio::Files& files, textio::Console& console,
        std::string door = "tallyon")
      : program_(program), files_(files), console_(console), door_(std::move(door)) {}

  void run();

  const std::array<std::string, kAnswers>& answers() const { return answers_; }

 private:
  void draw_form();
  // The answers of a TALLYON.CFG where tallyset runs, if one is there.
  void read_earlier_answers();
  void read_answers();
  void write_configuration();
  // The door directory, as soon as it is answered: refused when it is not
  // there, written down in full when it is relative.
  void check_door_directory();
  // The bulletin's directory, likewise: refused (76) when it is not there,
  // since no call could then list anybody.
  void check_bulletin_directory();
  void batch_question();
  void write_batch_file();
  void write_start_file();
  void print_line(int position, std::string_view text);
  void tell_where(const std::string& name);

  textio::Program& program_;
  textio::Files& files_;
  textio::Console& console_;
  std::string door_;
  std::array<std::string, kAnswers> answers_;
  std::array<std::string, kAnswers> earlier_;
};

}  // namespace setup
