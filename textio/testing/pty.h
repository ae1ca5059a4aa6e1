// Runs a program with a pseudo-terminal for its standard input, output and
// error, in raw mode so that its output arrives byte for byte.
#pragma once

#include <string>
#include <vector>

#include "textio/testing/scratch_dir.h"

namespace textio::testing {

// Once `prompt` has appeared in the output (at once when it is empty), types
// `keys`; collects everything written until the program ends.
RunResult run_in_pty(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const std::string& prompt = "",
                     const std::string& keys = "");

}  // namespace textio::testing
