#include "door/options.h"

#include <string_view>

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
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--quiet" || argument == "-q") {
      options.quiet = true;
      continue;
    }
    if (argument == "--reset") {
      options.reset = true;
      continue;
    }
    if (argument == "--shared") {
      options.shared = true;
      continue;
    }
    if (argument == "--by-handle") {
      options.by_handle = true;
      continue;
    }
    bool known = false;
    for (const ValueOption& option : valued) {
      std::optional<std::string_view> value;
      if (argument == option.name || argument == option.short_name) {
        if (i + 1 < argc) value = argv[++i];
      } else if (argument.size() > option.name.size() && argument.starts_with(option.name) &&
                 argument[option.name.size()] == '=') {
        value = argument.substr(option.name.size() + 1);
      } else {
        continue;
      }
      if (option.exports != nullptr) {
        const auto target = value ? export_target(*value) : std::nullopt;
        if (!target) {
          parsed.error = kExportForm;
          return parsed;
        }
        option.exports->push_back(*target);
        known = true;
        break;
      }
      if (!value || value->empty()) {
        parsed.error = std::string(option.name) + " needs a path";
        return parsed;
      }
      if (option.plain != nullptr) *option.plain = std::string(*value);
      if (option.optional != nullptr) *option.optional = std::string(*value);
      known = true;
      break;
    }
    // A bare argument (a node number) is the BBS's own; an option the door
    // does not know is a typo, and runs nothing.
    if (!known && textio::is_option(argument)) {
      parsed.error = "unknown option " + std::string(argument);
      return parsed;
    }
  }
  return parsed;
}

}  // namespace door
