#include "door/bulletin_items.h"

#include <cstring>

#include "textio/files/field_format.h"
#include "textio/text/text.h"

namespace door {

namespace {

// Mixes `bytes` into `hash`, eight bytes at a time.
std::uint64_t mixed(std::uint64_t hash, std::string_view bytes) {
  auto mix = [&](std::uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    mix(word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  mix(tail);
  mix(bytes.size());  // where one piece ends and the next begins
  return hash;
}

}  // namespace

void BulletinItems::read(textio::ByteBuffer&& list) {
  // Taken into a reader of its own first, so that a read that raises leaves
  // both the bytes and these items as they were.
  BulletinItems taken;
  taken.take(list.view());
  taken.list_ = std::move(list);  // the bytes stay where they are: every span holds
  *this = std::move(taken);
}

void BulletinItems::take(std::string_view all) {
  const char* const base = all.data();
  const char* const end = base + all.size();
  textio::BytesInMemory bytes{all, 0};
  // The run of lines being gathered: from run_start, run_items of them.
  const char* run_start = base;
  std::size_t run_items = 0;
  auto end_run = [&](const char* at) {
    if (run_items == 0) return;
    spans_.push_back({static_cast<std::uint64_t>(run_start - base),
                      static_cast<std::uint64_t>(at - run_start), run_items, true, false});
    items_ += run_items;
    run_items = 0;
  };
  std::string field;
  const char* p = base;
  while (p != end && *p != textio::kEndMarker) {
    if (*p != ' ' && *p != '"') {
      // An unquoted field with no blank in front: it ends where its run of
      // ordinary bytes does, at a comma or a CR LF, as the field rule has it.
      const std::size_t n = textio::field_format::ordinary_run(
          {p, static_cast<std::size_t>(end - p)}, textio::kFileFields);
      const char* const stop = p + n;
      if (n <= textio::kMaxText && end - stop >= 2 && stop[0] == '\r' && stop[1] == '\n') {
        if (run_items++ == 0) run_start = p;
        p = stop + 2;
        continue;
      }
      if (n <= textio::kMaxText && stop != end && *stop == ',') {
        end_run(p);
        add_item(static_cast<std::size_t>(p - base), n, false);
        p = stop + 1;
        continue;
      }
    }
    // Anything else the field rule reads byte by byte.
    end_run(p);
    bytes.at = static_cast<std::size_t>(p - base);
    textio::take_field(bytes, textio::kFileFields, field);
    add_item(own_.size(), field.size(), true);
    own_ += field;
    p = base + bytes.at;
  }
  end_run(p);
}

void BulletinItems::add_item(std::size_t offset, std::size_t length, bool own) {
  ++items_;
  spans_.push_back({offset, length, 1, false, own});
}

std::string_view BulletinItems::bytes_of(const Span& span) const {
  const std::string_view from = span.own ? std::string_view(own_) : list_.view();
  return from.substr(span.offset, span.length);
}

std::uint64_t BulletinItems::start_in_run(const Span& span, std::uint64_t k) const {
  if (k == 0 || k == span.items) return k == 0 ? 0 : span.length;
  const char* const bytes = list_.view().data() + span.offset;
  // Every line of a run ends at its first LF: counted from whichever end
  // of the run is nearer.
  if (k <= span.items / 2) {
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < k; ++i) {
      at = static_cast<std::uint64_t>(
               static_cast<const char*>(std::memchr(bytes + at, '\n', span.length - at)) - bytes) +
           1;
    }
    return at;
  }
  std::uint64_t at = span.length;  // the start of item j, for j from span.items down to k
  for (std::uint64_t j = span.items; j > k; --j) {
    const void* end_of_previous = ::memrchr(bytes, '\n', at - 1);
    at = end_of_previous == nullptr
             ? 0
             : static_cast<std::uint64_t>(static_cast<const char*>(end_of_previous) - bytes) + 1;
  }
  return at;
}

std::string_view BulletinItems::operator[](std::size_t i) const {
  std::string_view item;
  spans_between(i, i + 1, [&](const Span& span, std::uint64_t first, std::uint64_t) {
    const std::string_view bytes = bytes_of(span);
    if (!span.run) {
      item = bytes;
      return;
    }
    const std::uint64_t start = start_in_run(span, first);
    item = bytes.substr(start, start_in_run(span, first + 1) - 2 - start);
  });
  return item;
}

std::uint64_t BulletinItems::bytes_of_lines(std::size_t from, std::size_t to) const {
  std::uint64_t total = 0;
  spans_between(from, to, [&](const Span& span, std::uint64_t first, std::uint64_t count) {
    total +=
        span.run ? start_in_run(span, first + count) - start_in_run(span, first) : span.length + 2;
  });
  return total;
}

std::uint64_t BulletinItems::fingerprint() const {
  std::uint64_t hash = 14695981039346656037ull;
  for (const Span& span : spans_) {
    hash = mixed(hash, bytes_of(span));
    hash = mixed(hash, {span.run ? "r" : "i", 1});
  }
  return hash;
}

}  // namespace door
