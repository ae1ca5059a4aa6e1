#include "door/bulletin_items.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "textio/files/field_format.h"
#include "textio/posix/processor.h"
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

// Whole plain lines at the start of `from`, found many bytes at a time: how
// many bytes they take and how many lines they are. A plain line is its own
// item as it stands: it does not start with a blank or a quote, holds no
// comma, TAB or end marker, is at most a text long, and ends in CR LF, its
// only CR and LF. Whatever is not, and the last few bytes, are left to the
// field rule.
struct PlainLines {
  std::size_t bytes = 0;
  std::uint64_t lines = 0;
};

#if defined(__x86_64__)
// The line ends of one block of bytes at `at`, looking at the byte after it
// too; `broken` where the block breaks the rule: a CR not right before an
// LF or an LF not right after a CR, a line that starts with a blank or a
// quote, a comma, a TAB or an end marker.
[[gnu::always_inline]] inline unsigned line_ends_16(const char* at, bool& broken) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i lf = _mm_cmpeq_epi8(here, _mm_set1_epi8('\n'));
  const __m128i bad = _mm_or_si128(
      _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('\r')),
                                 _mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))),
                   _mm_and_si128(lf, _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(' ')),
                                                  _mm_cmpeq_epi8(next, _mm_set1_epi8('"'))))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8(',')),
                                _mm_cmpeq_epi8(here, _mm_set1_epi8('\t'))),
                   _mm_cmpeq_epi8(here, _mm_set1_epi8(textio::kEndMarker))));
  broken = _mm_movemask_epi8(bad) != 0;
  return static_cast<unsigned>(_mm_movemask_epi8(lf));
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline unsigned line_ends_32(const char* at,
                                                                                    bool& broken) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i lf = _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n'));
  const __m256i bad = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_xor_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\r')),
                           _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n'))),
          _mm256_and_si256(lf, _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(' ')),
                                               _mm256_cmpeq_epi8(next, _mm256_set1_epi8('"'))))),
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8(',')),
                                      _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\t'))),
                      _mm256_cmpeq_epi8(here, _mm256_set1_epi8(textio::kEndMarker))));
  broken = _mm256_movemask_epi8(bad) != 0;
  return static_cast<unsigned>(_mm256_movemask_epi8(lf));
}

// What the blocks found so far: the lines they end, and how far the line
// they are in has gone without an end (one that could be longer than a
// text is left to the field rule).
struct LineCount {
  PlainLines found;
  std::size_t since_line_end = 0;

  // Takes the block of `width` bytes at `start` with line ends `ends`;
  // false once the scan must stop.
  [[gnu::always_inline]] bool take(std::size_t start, std::uint64_t ends, std::size_t width) {
    if (ends == 0) {
      since_line_end += width;
      return since_line_end <= textio::kMaxText - 2 * width;
    }
    since_line_end = 0;
    found.bytes = start + static_cast<std::size_t>(64 - __builtin_clzll(ends));
    // Mostly one line end in a block: counted without a population count.
    found.lines +=
        (ends & (ends - 1)) == 0 ? 1 : static_cast<std::uint64_t>(__builtin_popcountll(ends));
    return true;
  }
};

// The blocks of `width` bytes `from` holds whole with a byte after them.
std::size_t blocks_in(std::string_view from, std::size_t width) {
  return from.size() > width ? (from.size() - 1) / width : 0;
}

// Whether `from` starts as a plain line does: not with a blank or a quote,
// nor with an LF (no CR before it; every later byte's neighbours are looked at
// by the blocks).
bool starts_plain(std::string_view from) {
  return !from.empty() && from[0] != ' ' && from[0] != '"' && from[0] != '\n';
}

__attribute__((target("avx2,popcnt"))) PlainLines plain_lines_wide(std::string_view from) {
  LineCount count;
  if (!starts_plain(from)) return count.found;
  // Two blocks of 32 at a time, their line ends in one word.
  for (std::size_t b = 0, blocks = blocks_in(from, 64); b < blocks; ++b) {
    bool low_broken = false, high_broken = false;
    const std::uint64_t low = line_ends_32(from.data() + b * 64, low_broken);
    const std::uint64_t high = line_ends_32(from.data() + b * 64 + 32, high_broken);
    if (low_broken || high_broken || !count.take(b * 64, low | high << 32, 64)) break;
  }
  return count.found;
}

PlainLines plain_lines_narrow(std::string_view from) {
  LineCount count;
  if (!starts_plain(from)) return count.found;
  for (std::size_t b = 0, blocks = blocks_in(from, 16); b < blocks; ++b) {
    bool broken = false;
    const unsigned ends = line_ends_16(from.data() + b * 16, broken);
    if (broken || !count.take(b * 16, ends, 16)) break;
  }
  return count.found;
}

// Thirty-two bytes at a time where the processor can, sixteen where it cannot.
PlainLines plain_lines(std::string_view from, BulletinItems::Scan scan) {
  static const bool wide = textio::posix::has_avx2_and_popcnt();
  return wide && scan == BulletinItems::Scan::kWidest ? plain_lines_wide(from)
                                                      : plain_lines_narrow(from);
}
#else
PlainLines plain_lines(std::string_view, BulletinItems::Scan) { return {}; }
#endif

}  // namespace

void BulletinItems::read(textio::ByteBuffer&& list, Scan scan) {
  // Taken into a reader of its own first, so that a read that raises leaves
  // both the bytes and these items as they were.
  BulletinItems taken;
  taken.take(list.view(), scan);
  taken.list_ = std::move(list);  // the bytes stay where they are: every span holds
  *this = std::move(taken);
}

void BulletinItems::take(std::string_view all, Scan scan) {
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
    // Most of a list is plain lines, taken many at a time.
    if (const PlainLines plain = plain_lines({p, static_cast<std::size_t>(end - p)}, scan);
        plain.lines != 0) {
      if (run_items == 0) run_start = p;
      run_items += plain.lines;
      p += plain.bytes;
      continue;
    }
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
