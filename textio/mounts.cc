/*
 * Finds which mount a path lies on by reading the text of the mount table, and notes whether an
 * NFS mount keeps its locks local. Each line is split at spaces and parsed, then the mount point
 * is compared with the path. Nothing here touches the file system.
 */
#include "textio/mounts.h"

#include <vector>

namespace textio {

namespace {

// Empty parts are kept, so field positions hold: empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// The table writes a space in a path as \040, and so on.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        // Three octal digits make one byte: \040 is 0*64 + 4*8 + 0 = 32, a space.
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::optional<std::string> local_lock_option(std::string_view options) {
  for (std::string_view option : split(options, ',')) {
    if (option == "nolock" || option == "local_lock=posix" || option == "local_lock=all") {
      return std::string(option);
    }
  }
  return std::nullopt;
}

// The match must end at a slash or at the path's end: /srv holds /srv/bbs but not /srv2.
bool within(std::string_view path, std::string_view mount_point) {
  if (mount_point == "/") return true;
  return path.starts_with(mount_point) &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

std::optional<MountLine> parse_mount_line(std::string_view line) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  const std::vector<std::string_view> fields = split(line, ' ');
  // The number of optional fields varies, so the dash is searched for. Six fields must precede it
  // and three follow; with no optional fields it is at index 6 and the super options are at 9.
  std::size_t dash = 0;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash < 6 || dash + 3 >= fields.size()) return std::nullopt;
  MountLine mount{unescaped(fields[4]), std::string(fields[dash + 1]), std::nullopt};
  if (mount.type == "nfs" || mount.type == "nfs4") {
    mount.local_locks = local_lock_option(fields[5]);
    // The super options are searched only when the mount's own options name no local locking.
    if (!mount.local_locks) mount.local_locks = local_lock_option(fields[dash + 3]);
  }
  return mount;
}

std::optional<MountLine> mount_of(std::string_view path, std::string_view mountinfo) {
  std::optional<MountLine> best;
  // The empty piece after a final newline fails to parse and is skipped.
  for (std::string_view line : split(mountinfo, '\n')) {
    std::optional<MountLine> mount = parse_mount_line(line);
    // The last mount on the longest matching point is the one in force.
    if (mount && within(path, mount->mount_point) &&
        (!best || mount->mount_point.size() >= best->mount_point.size())) {
      best = std::move(mount);
    }
  }
  return best;
}

}  // namespace textio
