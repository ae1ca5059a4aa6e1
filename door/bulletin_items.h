// The bulletin's items as a run reads them: the list's bytes, read whole, and
// where each item stands in them. The field rule decides every item, but a
// line that is its own item as it stands (no blank in front, no quote, comma,
// TAB or lone CR, ended by CR LF) is not copied: runs of such lines are kept
// as they stand and written back whole, so that a list of a million callers
// costs its bytes and a few more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/files/byte_buffer.h"

namespace door {

class BulletinItems {
 public:
  // Takes every item of `list` as the file's fields are read one by one
  // (field_format.h), up to the end of the data or a 0x1A byte; raises as
  // that reading would (15 for an item longer than a text, 62 for blanks
  // with no field after them). The bytes are taken only by a read that
  // completes: one that raises leaves `list` and the items as they were,
  // so that it can be tried again.
  //
  // Plain lines (each its own item as it stands) are found many bytes at a
  // time, as many as the processor allows; kSixteenBytes makes it sixteen
  // whatever the processor, so that both scans can be checked on one machine.
  enum class Scan { kWidest, kSixteenBytes };
  void read(textio::ByteBuffer&& list, Scan scan = Scan::kWidest);
  std::size_t size() const { return items_; }
  // The list's bytes, as read.
  std::string_view bytes() const { return list_.view(); }
  // Item `i`, counted from 0; valid until the next read.
  std::string_view operator[](std::size_t i) const;
  // Calls `put(std::string_view bytes, bool line_end)` for items `from` to
  // `to` (not included), each followed by CR LF: an item on its own with
  // line_end true (its CR LF is to follow it), every run of them that
  // stands so in the list in one call, its CR LFs included.
  template <class Put>
  void lines(std::size_t from, std::size_t to, Put&& put) const;
  // How many bytes lines(from, to) gives.
  std::uint64_t bytes_of_lines(std::size_t from, std::size_t to) const;
  // A hash of every item, in order: two reads of one list give the same.
  std::uint64_t fingerprint() const;

 private:
  // Where a sequence of items stands: a run of items each followed by CR LF
  // in the list, or one item on its own (in the list, or in own_ where the
  // field rule made it something other than bytes of the list).
  struct Span {
    std::uint64_t offset;
    std::uint64_t length;  // bytes: a run's with its CR LFs
    std::uint64_t items;
    bool run;
    bool own;
  };

  // The items of `all`, which list_ is to hold.
  void take(std::string_view all, Scan scan);
  std::string_view bytes_of(const Span& span) const;
  // Where item `k` of the run `span` starts, from the start of the span.
  std::uint64_t start_in_run(const Span& span, std::uint64_t k) const;
  void add_item(std::size_t offset, std::size_t length, bool own);
  // Calls `visit(span, first, count)` for the part of every span that holds
  // items `from` to `to`: `count` of its items from its item `first`.
  template <class Visit>
  void spans_between(std::size_t from, std::size_t to, Visit&& visit) const;

  textio::ByteBuffer list_;
  std::string own_;
  std::vector<Span> spans_;
  std::size_t items_ = 0;
};

template <class Visit>
void BulletinItems::spans_between(std::size_t from, std::size_t to, Visit&& visit) const {
  std::size_t first = 0;  // the first item of the span
  for (const Span& span : spans_) {
    const std::size_t after = first + span.items;
    if (after > from && first < to) {
      const std::size_t begin = from > first ? from - first : 0;
      const std::size_t end = (to < after ? to : after) - first;
      visit(span, begin, end - begin);
    }
    if (after >= to) return;
    first = after;
  }
}

template <class Put>
void BulletinItems::lines(std::size_t from, std::size_t to, Put&& put) const {
  spans_between(from, to, [&](const Span& span, std::uint64_t first, std::uint64_t count) {
    const std::string_view bytes = bytes_of(span);
    if (!span.run) {
      put(bytes, true);
      return;
    }
    const std::uint64_t start = start_in_run(span, first);
    put(bytes.substr(start, start_in_run(span, first + count) - start), false);
  });
}

}  // namespace door
