/*
 * Builds new strings from byte views and raises a failure when a count or a length is out of
 * range. Lengths are bytes, which in code page 437 are also characters.
 */
#include "textio/text/text.h"

#include "textio/failure.h"

namespace textio {

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  if (length > kMaxText) raise(failure::kTextTooLong);
  std::string result;
  result.reserve(length);
  for (std::string_view piece : pieces) result += piece;
  return result;
}

std::string spaces(long count) {
  if (count < 0 || static_cast<std::size_t>(count) > kMaxText) raise(failure::kTextTooLong);
  return std::string(static_cast<std::size_t>(count), ' ');
}

std::string left(std::string_view text, long count) {
  // Without this check, the cast would turn -1 into a huge length and the whole text would come
  // back.
  if (count < 0) raise(failure::kArgument);
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string dos_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = dos_upper(c);
  return upper;
}

std::string right(std::string_view text, long count) {
  if (count < 0) raise(failure::kArgument);
  const std::size_t n = static_cast<std::size_t>(count);
  // The comparison comes first because size() - n would wrap around for a count longer than the
  // text.
  return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

}  // namespace textio
