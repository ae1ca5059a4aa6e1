// One reading of the list for several exports made at once, each on a
// thread of its own: the list's callers and its codes are read (on two
// threads, where the list is large enough to gain by it) and the exports
// take each block as it is read. Eight blocks are
// held at a time, so the memory it takes is the same whatever the size of
// the list.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "render/exporter.h"
#include "render/reading.h"

namespace render {

// Hands the list to `add` piece by piece, whole.
using ListFeed = std::function<void(const std::function<void(std::string_view)>& add)>;

class SharedReading {
 public:
  // `reads`: what each export reads (Exporter::reads()); 0 for none.
  explicit SharedReading(const std::vector<unsigned>& reads);
  SharedReading(const SharedReading&) = delete;
  SharedReading& operator=(const SharedReading&) = delete;

  // The reader's side: the list's callers and its codes.
  // The pieces `feed` hands on must stay where they are until every export
  // is made. Whatever it throws, every export still reading fails with.
  // `before_waiting`, when given, is called once, the first time the reader
  // would wait for an export to be done with a block: where the exports'
  // threads are started then, a list that the blocks held at a time hold
  // whole is read before any of them runs, and none of them waits.
  void read(const ListFeed& feed, const std::function<void()>& before_waiting = {});
  // Export `export_number`'s side, on its own thread: `making` made from
  // the reading, finish() included. What it throws, it throws once it has
  // left the reading.
  void make(std::size_t export_number, Exporter& making);
  // The export is not made from the reading (its thread did not start):
  // never waited for.
  void leave(std::size_t export_number);

 private:
  // The blocks of one kind of reading, for the exports that read it: a
  // slot is read into again once every one of them is done with it.
  class Ring {
   public:
    Ring(const std::vector<unsigned>& reads, unsigned kind);
    // The reader's side. The slot the next block is read into, once it is
    // free (`before_waiting` called first where it is not); none once nobody
    // reads.
    Block* next_free(const std::function<void()>& before_waiting);
    // The block read into the slot is there to be taken.
    void publish();
    // Every block is read, or (`failed`) the reading failed: the first
    // failure stays, and a reader waiting for a slot waits no more.
    void end(std::exception_ptr failed = nullptr);
    // Whether any export reads it still.
    bool read_by_anyone();
    // An export's side: its next block, once read; none after the last.
    const Block* next(std::size_t reader);
    void done(std::size_t reader);
    void leave(std::size_t reader);

    static constexpr std::size_t kSlots = 8;

   private:
    // The exports waiting for blocks are woken once for this many: each
    // wakes to a few blocks, not one (on a board's few cores, each wake is
    // a switch of threads).
    static constexpr std::size_t kWakeEvery = 4;
    static constexpr std::size_t kLeft = static_cast<std::size_t>(-1);

    bool slot_free() const;

    std::mutex mutex_;
    std::condition_variable read_, freed_;
    std::array<Block, kSlots> slots_;
    std::vector<std::size_t> at_;  // the block each export takes next; kLeft: none
    std::size_t made_ = 0;         // blocks read so far
    bool ended_ = false;
    std::exception_ptr failed_;
  };

  // A list read on two threads, its exports made as it is read: more than
  // half of what the slots hold.
  static constexpr std::size_t kLargeList = Ring::kSlots * kBlockBytes / 2;

  template <class Reader>
  void read_into(Ring& ring, const ListFeed& feed, const std::function<void()>& before_waiting);
  template <class Take>
  static void take_all(Ring& ring, std::size_t reader, Take&& take);

  Ring callers_, codes_;
};

}  // namespace render
