// tallyview's command line: what it is asked to show or write.
#pragma once

#include <optional>
#include <string>

#include "render/formats.h"

namespace view {

struct Request {
  std::string file;  // the bulletin; "-" is standard input
  std::optional<render::Format> format;
  std::string output;  // with a format: the file to put it in
  std::string config;  // a TALLYON.CFG for the board's names
};

// The request, or the exit status when the command line asks for no
// bulletin (help, version, a wrong command line, which is reported).
std::optional<int> parse(int argc, char** argv, Request& request);

}  // namespace view
