/*
 * Reads and writes the configuration as numbered steps handed to `steps`: 0 opens, 1 to 5 each
 * move one line, 6 closes. The work captures locals by reference, so `steps` must run it before
 * returning.
 */
#include "product/configuration_file.h"

#include <string>

#include "textio/failure.h"
#include "textio/files/field_format.h"

namespace product {

void run_as_they_come(int, const std::function<void()>& work) { work(); }

Configuration read_configuration(textio::Files& files, textio::FileNumber number,
                                 const std::function<void()>& open, const Steps& steps) {
  Configuration configuration;
  steps(0, open);
  for (std::size_t line = 0; line < kConfigurationLines; ++line) {
    steps(static_cast<int>(line) + 1, [&] {
      try {
        configuration.lines[line] = files.read_line_value(number);
      } catch (const textio::Failure& f) {
        // Only the end of input is reworded; other failures pass unchanged. `line` counts the
        // lines already read: failing at index 3 reports "3 lines".
        if (f.number() != textio::failure::kInputPastEnd) throw;
        textio::raise(textio::failure::kInputPastEnd,
                      files.name_of(number) + ": " + std::to_string(line) + " lines; " +
                          kConfigurationFile + " holds " + std::to_string(kConfigurationLines));
      }
    });
  }
  steps(kConfigurationSteps - 1, [&] { files.close(number); });
  // Waits for all five lines, because whether the names are UTF-8 is judged from the lines
  // together.
  configuration.take_text_as_written();
  return configuration;
}

void write_configuration(textio::Files& files, textio::FileNumber number, std::string_view name,
                         const Configuration& configuration, const Steps& steps) {
  steps(0, [&] { files.open_replacing(number, name); });
  for (std::size_t line = 0; line < kConfigurationLines; ++line) {
    steps(static_cast<int>(line) + 1, [&] {
      files.write_line(number, textio::line_read_back_as_one_field(configuration.lines[line]));
    });
  }
  // A failure in an earlier step leaves by exception, so this close, which puts the new file in
  // place, is not reached.
  steps(kConfigurationSteps - 1, [&] { files.close(number); });
}

}  // namespace product
