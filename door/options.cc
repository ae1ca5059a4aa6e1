#include "door/options.h"

#include <string_view>

namespace door {

namespace {

// An option that takes a value, and where its value goes.
struct ValueOption {
  std::string_view name;
  std::string* plain = nullptr;
  std::optional<std::string>* optional = nullptr;
};

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  const ValueOption valued[] = {
      {"--config", nullptr, &options.configuration},
      {"--drop-file", nullptr, &options.drop_file},
      {"--log", &options.log, nullptr},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (argument == "--reset") {
      options.reset = true;
      continue;
    }
    for (const ValueOption& option : valued) {
      std::optional<std::string_view> value;
      if (argument == option.name) {
        if (i + 1 < argc) value = argv[++i];
      } else if (argument.size() > option.name.size() && argument.starts_with(option.name) &&
                 argument[option.name.size()] == '=') {
        value = argument.substr(option.name.size() + 1);
      } else {
        continue;
      }
      if (!value || value->empty()) {
        parsed.error = std::string(option.name) + " needs a path";
        return parsed;
      }
      if (option.plain != nullptr) *option.plain = std::string(*value);
      if (option.optional != nullptr) *option.optional = std::string(*value);
      break;
    }
  }
  return parsed;
}

}  // namespace door
