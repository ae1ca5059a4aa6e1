// An export's bytes on their way to its file: written as they come until
// there are many, then handed to a thread of their own, so that making the
// rest of the export and writing what is made go on at once. A small list's
// export never starts that thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "textio/files/files.h"

namespace door {

class WriteBehind {
 public:
  explicit WriteBehind(textio::Files::Publication& file) : file_(file) {}
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // What is still to be written is given up.
  ~WriteBehind() { abandon(); }

  // The next bytes of the export. What writing the bytes before failed
  // with, if anything, is raised here.
  void write(std::string_view bytes);
  // Every byte handed on is in the file; raises what writing them failed
  // with, if anything.
  void finish();
  // Stops writing: what is still to be written is given up.
  void abandon();

 private:
  // Bytes written as they come, before the thread takes over.
  static constexpr std::size_t kWrittenAtOnce = 256 * 1024;
  // Pieces on their way at most: the thread's work in hand.
  static constexpr std::size_t kPieces = 4;

  void start();
  void run();

  textio::Files::Publication& file_;
  std::size_t written_ = 0;  // by the caller itself
  bool alone_ = false;       // no thread could be started: every piece written at once
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable more_, taken_;
  std::vector<std::string> queued_;  // in order; `at_` is the next to write
  std::size_t at_ = 0;
  std::vector<std::string> spare_;
  bool ending_ = false, given_up_ = false;
  std::exception_ptr failed_;
};

}  // namespace door
