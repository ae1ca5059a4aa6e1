// TALLYON.CFG as a file: read by every program the one way, and written as
// a new version that takes the old one's place only when it is whole, so
// that a kill or a full disk in the middle of a save leaves the earlier
// configuration as it was.
#pragma once

#include <functional>
#include <string_view>

#include "product/configuration.h"
#include "textio/files/files.h"

namespace product {

// The steps of reading or of writing the file, in order: its open, each of
// its five lines, its close. A program that numbers its statements runs
// step k as its statement `first + k`; `steps` runs each (the default: as
// it is).
inline constexpr int kConfigurationSteps = static_cast<int>(kConfigurationLines) + 2;
using Steps = std::function<void(int step, const std::function<void()>& work)>;
void run_as_they_come(int step, const std::function<void()>& work);

// Reads the file that `open` opens on `number` for input, and closes it.
// A file of fewer than five lines is refused (62), naming it and how many it
// has; what follows the fifth line is no part of it. The names are taken as
// Configuration::take_text_as_written takes them.
Configuration read_configuration(textio::Files& files, textio::FileNumber number,
                                 const std::function<void()>& open,
                                 const Steps& steps = run_as_they_come);

// Writes `configuration` at `name`, each line as one value that reads back
// whole (field_format.h), in place only once it is closed.
void write_configuration(textio::Files& files, textio::FileNumber number, std::string_view name,
                         const Configuration& configuration,
                         const Steps& steps = run_as_they_come);

}  // namespace product
