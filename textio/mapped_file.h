// A regular file read or written through a shared mapping of it, one window
// at a time: what numbered text files promise of every read and every write
// (files.h), without a system call for each.
//
// Reading copies from the mapping, so every read sees the file as it is at
// that moment; the file's size is asked again only where the reader reaches
// the end of what it knows, so a file that grew is seen. A file cut short
// under the reader, or an I/O error under the mapping, ends the data or fails
// with 57: the fault is caught, never a crash.
//
// Writing copies into the mapping, so the bytes are in the file, and seen by
// every reader of it, when a write returns. The space is reserved ahead with
// fallocate in growing steps; where a step is refused (a full disk, the
// file-size limit), the exact bytes of the write are reserved, and failing
// that the write goes to the file as a plain write would, taking what fits:
// a full disk is raised by the write that meets it, as always.
//
// File systems that refuse mapping or reserving are served by plain reads and
// writes at a position, chosen per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace textio {

// A window of a file mapped into memory; nothing mapped when empty.
class MappedWindow {
 public:
  MappedWindow() = default;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  ~MappedWindow() { release(); }

  // Maps `length` bytes of `fd` from `start` (a multiple of the page size).
  // False when the file or its file system refuses.
  bool map(int fd, std::uint64_t start, std::size_t length, bool writable);
  void release();
  bool covers(std::uint64_t offset) const {
    return data_ != nullptr && offset >= start_ && offset < start_ + length_;
  }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return start_ + length_; }
  char* at(std::uint64_t offset) const { return data_ + (offset - start_); }

 private:
  char* data_ = nullptr;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

class MappedReader {
 public:
  explicit MappedReader(int fd);  // the descriptor stays its owner's

  // Up to `size` bytes at `offset`; 0 at the end of the data.
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size);

 private:
  std::size_t read_plainly(std::uint64_t offset, char* buffer, std::size_t size);
  void look_at_size();

  int fd_;
  std::uint64_t known_size_ = 0;
  bool refused_ = false;
  MappedWindow window_;
};

class MappedWriter {
 public:
  explicit MappedWriter(int fd);  // the descriptor stays its owner's

  // Writes `bytes` at the position and moves past them; returns how many the
  // file took (fewer on a full disk or at the file-size limit).
  std::size_t write(std::string_view bytes);
  // Moves the position to `length`; what lies beyond goes at finish.
  void cut(std::uint64_t length);
  // Cuts the file to the position and lets the mapping go.
  void finish();

 private:
  bool reserve(std::uint64_t end);
  std::size_t write_plainly(std::string_view bytes);

  int fd_;
  std::uint64_t position_ = 0;
  std::uint64_t reserved_ = 0;
  bool plain_ = false;
  MappedWindow window_;
};

}  // namespace textio
