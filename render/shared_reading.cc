#include "render/shared_reading.h"

#include <algorithm>

namespace render {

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
  freed_.wait(lock, [&] { return slot_free(); });
  if (std::all_of(at_.begin(), at_.end(), [](std::size_t at) { return at == kLeft; })) {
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
    failed_ = std::move(failed);
  }
  read_.notify_all();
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
  bool called = false;
  const std::function<void()> once = [&] {
    if (called || !before_waiting) return;
    called = true;
    before_waiting();
  };
  try {
    read_into<CallerReader>(callers_, feed, once);
    read_into<CodeReader>(codes_, feed, once);
  } catch (...) {
    callers_.end(std::current_exception());
    codes_.end(std::current_exception());
    throw;
  }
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
