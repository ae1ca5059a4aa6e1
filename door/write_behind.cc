/*
 * Passes an export's pieces to the file in order, first on the caller's thread and later through a
 * short queue that one writer thread empties. The mutex guards the queue, the spare strings, the
 * ending flags and the failure; the file is the writer's alone until it is joined.
 */
#include "door/write_behind.h"

#include <system_error>

namespace door {

void WriteBehind::write(std::string_view bytes) {
  if (!thread_.joinable()) {
    // Tested before the piece is added, so the piece that crosses 262144 bytes is still written
    // here.
    if (alone_ || written_ < kWrittenAtOnce) {
      file_.write(bytes);
      written_ += bytes.size();
      return;
    }
    start();
    if (alone_) {
      file_.write(bytes);
      return;
    }
  }
  std::unique_lock lock(mutex_);
  taken_.wait(lock, [&] { return failed_ || queued_.size() - at_ < kPieces; });
  if (failed_) std::rethrow_exception(failed_);
  std::string piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  piece.assign(bytes);
  queued_.push_back(std::move(piece));
  lock.unlock();
  more_.notify_one();
}

void WriteBehind::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    alone_ = true;  // a limit on threads or on memory: written as they come
  }
}

void WriteBehind::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    more_.wait(lock, [&] { return at_ < queued_.size() || ending_ || given_up_; });
    if (given_up_ || at_ == queued_.size()) return;
    // Taken out under the lock, as a push_back during the write may move the queue's strings.
    std::string piece = std::move(queued_[at_]);
    lock.unlock();
    std::exception_ptr failed;
    try {
      file_.write(piece);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    // Counted only after the write, so the piece being written is one of the four.
    ++at_;
    if (at_ == queued_.size()) {
      queued_.clear();
      at_ = 0;
    }
    spare_.push_back(std::move(piece));
    if (failed) {
      failed_ = failed;
      taken_.notify_one();
      return;
    }
    taken_.notify_one();
  }
}

void WriteBehind::finish() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    more_.notify_one();
    thread_.join();
  }
  if (failed_) std::rethrow_exception(failed_);
}

void WriteBehind::abandon() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    given_up_ = true;
  }
  more_.notify_one();
  thread_.join();
}

}  // namespace door
