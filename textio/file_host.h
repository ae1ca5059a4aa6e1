// What the file layer needs from the operating system, and nothing more.
//
// The text-file rules (files.h) are written against this narrow interface so
// that tests can put a fault-injecting host under them. Names reaching a host
// are already upper-cased DOS-style names; the host decides how they map onto
// its own file system. Every host operation either completes or raises the
// failure number of its cause (host_failures.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace textio {

enum class Direction { kInput, kOutput };

class HostFile {
 public:
  virtual ~HostFile() = default;

  // A character device (or anything else that cannot seek) rather than a disk file.
  virtual bool is_device() const = 0;

  // Reads up to `size` bytes at `offset` (devices ignore the offset); 0 means end of data.
  virtual std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) = 0;

  // One write of `bytes` at the current position; returns how many the host took.
  virtual std::size_t write(std::string_view bytes) = 0;

  // Cuts the file to `length` bytes and puts the position there.
  virtual void cut(std::uint64_t length) = 0;

  // Closes the handle. For a replacement this is the moment the new version
  // takes the old one's place; destroying a replacement unclosed abandons it.
  virtual void close() = 0;
};

// Held for as long as the object lives.
class HostLock {
 public:
  virtual ~HostLock() = default;
};

class FileHost {
 public:
  virtual ~FileHost() = default;

  // Opens a file that exists; 53 when it does not (in a directory that does).
  virtual std::unique_ptr<HostFile> open(std::string_view name, Direction direction) = 0;

  // Creates a new, empty file for output.
  virtual std::unique_ptr<HostFile> create(std::string_view name) = 0;

  // Opens an empty new version of the file for output. Until it is closed the
  // old file stays as it was, whatever happens to the writer.
  virtual std::unique_ptr<HostFile> replace(std::string_view name) = 0;

  // Takes the update lock of `name` without waiting; 70 when another process holds it.
  virtual std::unique_ptr<HostLock> lock(std::string_view name) = 0;
};

}  // namespace textio
