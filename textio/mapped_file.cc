#include "textio/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textio/failure.h"
#include "textio/host_failures.h"

namespace textio {

namespace {

constexpr std::uint64_t kWindow = 1 << 20;
constexpr std::uint64_t kFirstReservation = 4 << 10;
constexpr std::uint64_t kLargestReservationStep = 8 << 20;

// A fault under a mapping (SIGBUS: the file was cut short, or the disk
// failed) inside the window a copy is using puts a blank page of memory over
// the faulting page, so that the copy runs to its end, and notes it; the copy
// then reports the fault. Nothing is saved or restored around a copy, which
// costs no system call.
struct ActiveWindow {
  char* begin = nullptr;
  char* end = nullptr;
  bool faulted = false;
};
thread_local ActiveWindow t_window;

void on_bus_error(int number, siginfo_t* info, void*) {
  char* address = static_cast<char*>(info->si_addr);
  if (address >= t_window.begin && address < t_window.end) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    if (::mmap(start, page, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
               0) != MAP_FAILED) {
      t_window.faulted = true;
      return;
    }
  }
  ::signal(number, SIG_DFL);  // a fault anywhere else: die of it as usual
  ::raise(number);
}

void catch_bus_errors() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

// Copies `size` bytes between a window and the program; false when the
// mapping faulted (the window is then spoilt and must be let go).
bool copy_guarded(const MappedWindow& window, char* to, const char* from, std::size_t size) {
  t_window = {window.at(window.start()), window.at(window.end()), false};
  // The handler reads and writes t_window: the compiler must keep its stores
  // on either side of the copy.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool faulted = t_window.faulted;
  t_window = {};
  return !faulted;
}

std::uint64_t window_start(std::uint64_t offset) { return offset & ~(kWindow - 1); }

}  // namespace

bool MappedWindow::map(int fd, std::uint64_t start, std::size_t length, bool writable) {
  release();
  catch_bus_errors();
  void* data =
      ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
             writable ? MAP_SHARED : MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(start));
  if (data == MAP_FAILED) return false;
#ifdef MADV_POPULATE_WRITE
  // A window about to be written is faulted in at once, not a page at a time.
  if (writable) ::madvise(data, length, MADV_POPULATE_WRITE);
#endif
  data_ = static_cast<char*>(data);
  start_ = start;
  length_ = length;
  return true;
}

void MappedWindow::release() {
  if (data_ != nullptr) ::munmap(data_, length_);
  data_ = nullptr;
  length_ = 0;
}

MappedReader::MappedReader(int fd) : fd_(fd) { look_at_size(); }

void MappedReader::look_at_size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) raise_errno();
  known_size_ = static_cast<std::uint64_t>(st.st_size);
}

std::size_t MappedReader::read(std::uint64_t offset, char* buffer, std::size_t size) {
  if (refused_ || offset >= known_size_) return read_plainly(offset, buffer, size);
  if (!window_.covers(offset)) {
    const std::uint64_t start = window_start(offset);
    const auto length = static_cast<std::size_t>(std::min(kWindow, known_size_ - start));
    if (!window_.map(fd_, start, length, false)) {
      refused_ = true;
      return read_plainly(offset, buffer, size);
    }
  }
  std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>({size, window_.end() - offset, known_size_ - offset}));
  if (copy_guarded(window_, buffer, window_.at(offset), n)) {
    // Past the end of a file cut short, the rest of its last page reads as
    // NUL bytes (the next page would fault), so a copy that ends in one asks
    // for the size; text ends in NUL rarely enough.
    if (n > 0 && buffer[n - 1] == '\0') {
      look_at_size();
      n = offset < known_size_
              ? static_cast<std::size_t>(std::min<std::uint64_t>(n, known_size_ - offset))
              : 0;
    }
    return n;
  }
  // Cut short under the reader, or an I/O error under the mapping.
  window_.release();
  look_at_size();
  if (offset >= known_size_) return 0;
  raise(failure::kDeviceIo, "I/O error");
}

std::size_t MappedReader::read_plainly(std::uint64_t offset, char* buffer, std::size_t size) {
  // At the end of what is known the file itself is asked: it may have grown.
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      if (n > 0 && !refused_) look_at_size();
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) raise_errno();
  }
}

MappedWriter::MappedWriter(int fd) : fd_(fd) {}

bool MappedWriter::reserve(std::uint64_t end) {
  const std::uint64_t step =
      std::clamp<std::uint64_t>(reserved_, kFirstReservation, kLargestReservationStep);
  for (std::uint64_t want : {std::max(end, reserved_ + step), end}) {
    int result;
    do {
      result =
          ::fallocate(fd_, 0, static_cast<off_t>(reserved_), static_cast<off_t>(want - reserved_));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      reserved_ = want;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENODEV) {
      plain_ = true;  // a file system that cannot reserve space
      return false;
    }
  }
  return false;  // not even this write's bytes: the plain write says how much fits
}

std::size_t MappedWriter::write(std::string_view bytes) {
  const std::size_t total = bytes.size();
  const std::uint64_t end = position_ + total;
  if (plain_ || (end > reserved_ && !reserve(end))) return write_plainly(bytes);
  while (!bytes.empty()) {
    if (!window_.covers(position_)) {
      const std::uint64_t start = window_start(position_);
      const auto length = static_cast<std::size_t>(std::min(kWindow, reserved_ - start));
      if (!window_.map(fd_, start, length, true)) {
        plain_ = true;
        return write_plainly(bytes);
      }
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), window_.end() - position_));
    if (!copy_guarded(window_, window_.at(position_), bytes.data(), n)) {
      window_.release();
      raise(failure::kDeviceIo, "I/O error");
    }
    position_ += n;
    bytes.remove_prefix(n);
  }
  return total;
}

std::size_t MappedWriter::write_plainly(std::string_view bytes) {
  window_.release();
  for (;;) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(position_));
    if (n >= 0) {
      position_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) raise_errno();
  }
}

void MappedWriter::cut(std::uint64_t length) { position_ = length; }

void MappedWriter::finish() {
  window_.release();
  if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) raise_errno();
}

}  // namespace textio
