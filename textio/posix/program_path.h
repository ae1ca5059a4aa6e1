// Where the running program is on the host: the programs and modules
// installed with it are found beside it.
#pragma once

#include <string>
#include <string_view>

namespace textio::posix {

// The directory of the running program's file ("." where it cannot be told).
std::string this_program_directory();

// The host path of the program `name` beside the running one, where one
// is there to run; else `name` as it stands, for the search path to find.
std::string beside_this_program(std::string_view name);

}  // namespace textio::posix
