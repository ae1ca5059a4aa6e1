/*
 * Finds programs installed beside the running one by way of /proc/self/exe, falling back to the
 * bare name.
 */
#include "textio/posix/program_path.h"

#include <unistd.h>

#include <climits>

namespace textio::posix {

std::string this_program_directory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length comes from n.
  std::string directory(path, static_cast<std::size_t>(n));
  return directory.substr(0, directory.rfind('/'));
}

std::string beside_this_program(std::string_view name) {
  const std::string path = this_program_directory() + "/" + std::string(name);
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string(name);
}

}  // namespace textio::posix
