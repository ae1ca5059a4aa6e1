#include "render/shared_reading.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace render {

namespace {

// How many bytes `feed` hands on.
std::size_t bytes_of(const ListFeed& feed) {
  std::size_t total = 0;
  feed([&](std::string_view piece) { total += piece.size(); });
  return total;
}

}  // namespace

SharedReading::Ring::Ring(const std::vector<unsigned>& reads, unsigned kind) {
  for (const unsigned what : reads) at_.push_back((what & kind) != 0 ? 0 : kLeft);
}

bool SharedReading::Ring::slot_free() const {
  // The slot of block `made_` held block `made_ - kSlots` before.
  return std::all_of(at_.begin(), at_.end(),
                     [&](std::size_t at) { return at == kLeft || at + kSlots > made_; });
}

Block* SharedReading::Ring::next_free(const std::function<void()>& before_waiting) {
  std::unique_lock lock(mutex_);
  if (!slot_free() && before_waiting) {
    lock.unlock();  // (what it starts takes blocks)
    before_waiting();
    lock.lock();
  }
  freed_.wait(lock, [&] { return slot_free() || failed_; });
  if (failed_ || std::all_of(at_.begin(), at_.end(), [](std::size_t at) { return at == kLeft; })) {
    return nullptr;
  }
  Block& slot = slots_[made_ % kSlots];
  slot.clear();
  return &slot;
}

void SharedReading::Ring::publish() {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    ++made_;
    wake = made_ % kWakeEvery == 0;
  }
  if (wake) read_.notify_all();
}

void SharedReading::Ring::end(std::exception_ptr failed) {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    if (!failed_) failed_ = std::move(failed);  // the first failure stays
  }
  read_.notify_all();
  freed_.notify_all();
}

bool SharedReading::Ring::read_by_anyone() {
  const std::lock_guard lock(mutex_);
  return std::any_of(at_.begin(), at_.end(), [](std::size_t at) { return at != kLeft; });
}

const Block* SharedReading::Ring::next(std::size_t reader) {
  std::unique_lock lock(mutex_);
  read_.wait(lock, [&] { return at_[reader] < made_ || ended_; });
  if (failed_) std::rethrow_exception(failed_);
  if (at_[reader] >= made_) return nullptr;
  return &slots_[at_[reader] % kSlots];
}

void SharedReading::Ring::done(std::size_t reader) {
  {
    const std::lock_guard lock(mutex_);
    ++at_[reader];
  }
  freed_.notify_one();
}

void SharedReading::Ring::leave(std::size_t reader) {
  {
    const std::lock_guard lock(mutex_);
    at_[reader] = kLeft;
  }
  freed_.notify_one();
}

SharedReading::SharedReading(const std::vector<unsigned>& reads)
    : callers_(reads, kReadsCallers), codes_(reads, kReadsCodes) {}

template <class Reader>
void SharedReading::read_into(Ring& ring, const ListFeed& feed,
                              const std::function<void()>& before_waiting) {
  Block* block = ring.next_free(before_waiting);
  if (block == nullptr) {  // nobody reads it
    ring.end();
    return;
  }
  Reader reader;
  std::size_t covered = 0;  // of the list's bytes, by `block`
  feed([&](std::string_view piece) {
    in_stretches(piece, [&](std::string_view stretch) {
      if (block == nullptr) return;  // nobody reads any more
      reader.add(stretch, *block);
      covered += stretch.size();
      if (covered < kBlockBytes && block->events.size() < kBlockEvents) return;
      ring.publish();
      block = ring.next_free(before_waiting);
      covered = 0;
    });
  });
  if (block != nullptr) {
    reader.finish(*block);
    ring.publish();
  }
  ring.end();
}

void SharedReading::read(const ListFeed& feed, const std::function<void()>& before_waiting) {
  std::once_flag called;
  const std::function<void()> once = [&] {
    if (before_waiting) std::call_once(called, before_waiting);
  };
  // A large list has its callers read on a thread of their own while this
  // one reads its codes (where no thread can be started, here first), and
  // the exports start taking blocks at once. A smaller one is read here
  // whole before they start: quicker than starting a thread for it, and
  // than waking the exports' threads for each of its few blocks.
  std::exception_ptr callers_failed;
  auto read_callers = [&] {
    try {
      read_into<CallerReader>(callers_, feed, once);
    } catch (...) {
      callers_failed = std::current_exception();
      callers_.end(callers_failed);
      codes_.end(callers_failed);
    }
  };
  std::thread callers;
  std::exception_ptr codes_failed;
  try {
    if (bytes_of(feed) > kLargeList) {
      once();
      if (callers_.read_by_anyone() && codes_.read_by_anyone()) {
        try {
          callers = std::thread(read_callers);
        } catch (const std::system_error&) {
          // read here first
        }
      }
    }
    if (!callers.joinable()) read_callers();
    read_into<CodeReader>(codes_, feed, once);
  } catch (...) {
    codes_failed = std::current_exception();
    codes_.end(codes_failed);
    callers_.end(codes_failed);
  }
  if (callers.joinable()) callers.join();
  if (callers_failed) std::rethrow_exception(callers_failed);
  if (codes_failed) std::rethrow_exception(codes_failed);
}

template <class Take>
void SharedReading::take_all(Ring& ring, std::size_t reader, Take&& take) {
  while (const Block* block = ring.next(reader)) {
    take(*block);
    ring.done(reader);
  }
}

void SharedReading::make(std::size_t export_number, Exporter& making) {
  try {
    if (making.reads() & kReadsCallers) {
      take_all(callers_, export_number, [&](const Block& block) { making.callers(block); });
      making.callers_read();
    }
    if (making.reads() & kReadsCodes) {
      take_all(codes_, export_number, [&](const Block& block) { making.codes(block); });
    }
    leave(export_number);
    making.finish();
  } catch (...) {
    leave(export_number);
    throw;
  }
}

void SharedReading::leave(std::size_t export_number) {
  callers_.leave(export_number);
  codes_.leave(export_number);
}

}  // namespace render
