// The floor the door is measured against: the same bulletin read and replaced
// (read whole, written to a new file beside it, flushed, renamed over it) by
// the least program that can do it, with the same durability as the door:
// the new version and its directory flushed.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string path = argv[1];
  std::string bytes;
  int in = ::open(path.c_str(), O_RDONLY);
  if (in < 0) return 1;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  ::close(in);
  const std::string temporary = path + ".new";
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return 1;
  if (::fsync(out) != 0 || ::close(out) != 0) return 1;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return 1;
  // The rename is on disk only once the directory is, as the door makes sure.
  const std::string::size_type slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) return 1;
  return ::close(dir) == 0 ? 0 : 1;
}
