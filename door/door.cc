#include "door/door.h"

namespace door {

namespace {
constexpr textio::FileNumber kFile = 1;
}

void Door::run() {
  files_.close(kFile);
  read_configuration();
}

void Door::read_configuration() {
  files_.open("I", kFile, kConfigurationName);
  configuration_.bbs_name = files_.read_field(kFile);
  configuration_.sysop_name = files_.read_field(kFile);
  configuration_.door_directory = files_.read_field(kFile);
  configuration_.drop_file_directory = files_.read_field(kFile);
  configuration_.bulletin_path = files_.read_field(kFile);
  files_.close(kFile);
}

}  // namespace door
