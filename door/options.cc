#include "door/options.h"

#include <string_view>
#include <utility>

#include "textio/command_line.h"

namespace door {

namespace {

// An option that takes a value, and where its value goes.
struct ValueOption {
  std::string_view name;
  std::string_view short_name;  // for command lines a board keeps short
  std::string* plain = nullptr;
  std::optional<std::string>* optional = nullptr;
  std::vector<render::Export>* exports = nullptr;
};

constexpr char kExportForm[] =
    "--export needs FORMAT:PATH, FORMAT one of ansi, plain, text, html, json";

// FORMAT:PATH, or nothing when it is not that.
std::optional<render::Export> export_target(std::string_view value) {
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos || colon + 1 == value.size()) return std::nullopt;
  const auto format = render::format_named(value.substr(0, colon));
  if (!format) return std::nullopt;
  return render::Export{*format, std::string(value.substr(colon + 1))};
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  const ValueOption valued[] = {
      {"--config", "-c", nullptr, &options.configuration},
      {"--drop-file", "-d", nullptr, &options.drop_file},
      {"--log", "-l", &options.log, nullptr},
      {"--export", "-e", nullptr, nullptr, &options.exports},
  };
  const std::pair<bool*, ValueOption> flags[] = {
      {&options.quiet, {"--quiet", "-q"}},
      {&options.reset, {"--reset", ""}},
      {&options.shared, {"--shared", ""}},
      {&options.by_handle, {"--by-handle", ""}},
  };
  textio::Arguments arguments(argc, argv);
  while (!arguments.done()) {
    bool known = false;
    for (const auto& [set, option] : flags) {
      if (!arguments.flag(option.name, option.short_name)) continue;
      known = *set = true;
      break;
    }
    for (const ValueOption& option : valued) {
      if (known) break;
      const std::optional<std::string> value = arguments.value(option.name, option.short_name);
      if (!value) continue;
      known = true;
      if (option.exports != nullptr) {
        const auto target = export_target(*value);
        if (!target) {
          parsed.error = kExportForm;
          return parsed;
        }
        option.exports->push_back(*target);
      } else if (value->empty()) {
        parsed.error = std::string(option.name) + " needs a path";
        return parsed;
      } else if (option.plain != nullptr) {
        *option.plain = *value;
      } else {
        *option.optional = *value;
      }
    }
    if (known) continue;
    // A bare argument (a node number) is the BBS's own; an option the door
    // does not know is a typo, and runs nothing.
    const std::string_view argument = arguments.take();
    if (textio::is_option(argument)) {
      parsed.error = "unknown option " + std::string(argument);
      return parsed;
    }
  }
  return parsed;
}

}  // namespace door
