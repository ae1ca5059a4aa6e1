// How tallyview says what it could not do: one line on standard error,
// "tallyview: cannot read FILE: REASON", and exit status 1.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "textio/failure.h"

namespace view {

inline int cannot(std::string_view what, std::string_view name, std::string_view why) {
  std::fprintf(stderr, "tallyview: cannot %.*s %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(name.size()), name.data(),
               static_cast<int>(why.size()), why.data());
  return 1;
}

// The reason a failure gives, without the file it names (the report names it).
inline std::string reason_of(const textio::Failure& f) {
  const std::string& concerning = f.concerning();
  const std::size_t colon = concerning.find(": ");
  return colon == std::string::npos ? concerning : concerning.substr(colon + 2);
}

}  // namespace view
