#include "textio/posix/version_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "textio/failure.h"
#include "textio/posix/file.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/system_call.h"
#include "textio/stop_signals.h"

namespace textio::posix {

namespace {

constexpr std::size_t kTail = 4096;
constexpr std::size_t kRecordBytes = 4096;  // one aligned block, as O_DIRECT wants
constexpr std::size_t kRecordLine = 80;

std::uint64_t fnv1a(const unsigned char* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// The fields of a record's text, read as its writer lays them out: numbers
// apart by blanks, a time as seconds.nanoseconds; whatever follows the last
// field (the blanks that fill the line) is not looked at.
class RecordFields {
 public:
  explicit RecordFields(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  bool word(std::string_view expected) {
    skip_blanks();
    if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
        std::string_view(at_, expected.size()) != expected) {
      return false;
    }
    at_ += expected.size();
    return true;
  }

  template <typename Number>
  bool number(Number& value, int base = 10) {
    skip_blanks();
    const auto [stop, error] = std::from_chars(at_, end_, value, base);
    if (error != std::errc()) return false;
    at_ = stop;
    return true;
  }

  bool time(timespec& at) {
    long long seconds = 0;
    long nanoseconds = 0;
    if (!number(seconds) || at_ == end_ || *at_ != '.') return false;
    ++at_;
    if (!number(nanoseconds)) return false;
    at = timespec{static_cast<time_t>(seconds), nanoseconds};
    return true;
  }

 private:
  void skip_blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  const char* at_;
  const char* end_;
};

// "removed" with the time it was written down, or (older records) alone; or
// the size and the tail's hash in hex, with that time or (older) without.
std::optional<VersionRecord> parse_record(std::string_view text) {
  VersionRecord record;
  timespec at{};
  if (RecordFields removed(text); removed.word("removed") && removed.time(at)) {
    record.written_at = at;
    return record;
  }
  if (text.starts_with("removed\n")) return record;
  RecordFields fields(text);
  if (!fields.number(record.size) || !fields.number(record.tail_hash, 16)) return std::nullopt;
  record.present = true;
  RecordFields stamp = fields;
  if (stamp.time(at)) {
    record.written_at = at;
  } else if (long long seconds = 0; fields.number(seconds)) {
    return std::nullopt;  // a time cut short
  }
  return record;
}

// `value` in `base`, with at least `digits` digits.
template <typename Number>
void append_number(std::string& to, Number value, int base = 10, std::size_t digits = 0) {
  char text[24];
  const char* const stop = std::to_chars(text, text + sizeof text, value, base).ptr;
  const auto length = static_cast<std::size_t>(stop - text);
  if (digits > length) to.append(digits - length, '0');
  to.append(text, length);
}

struct FreeAligned {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::string record_text(const VersionRecord& record) {
  std::string text = record.present
                         ? std::to_string(record.size) + " " + std::to_string(record.tail_hash)
                         : "removed";
  if (record.written_at) {
    text += " " + std::to_string(record.written_at->tv_sec) + "." +
            std::to_string(record.written_at->tv_nsec);
  }
  return text;
}

std::optional<VersionRecord> read_version_record(int lock_fd, std::string_view tag,
                                                 bool past_caches) {
  void* raw = nullptr;
  if (::posix_memalign(&raw, kRecordBytes, kRecordBytes) != 0) return std::nullopt;
  const std::unique_ptr<void, FreeAligned> buffer(raw);
  const int flags = ::fcntl(lock_fd, F_GETFL);
  const bool direct = past_caches && flags >= 0 && ::fcntl(lock_fd, F_SETFL, flags | O_DIRECT) == 0;
  auto read_record = [&] {
    return unless_stopped([&] { return ::pread(lock_fd, raw, kRecordBytes, 0); });
  };
  ssize_t n = read_record();
  if (n < 0 && direct && errno == EINVAL) {
    ::fcntl(lock_fd, F_SETFL, flags);
    n = read_record();
  }
  if (direct) ::fcntl(lock_fd, F_SETFL, flags);
  if (n <= 0) return std::nullopt;
  const std::string_view read(static_cast<const char*>(raw), static_cast<std::size_t>(n));
  if (read.size() <= tag.size() || !read.starts_with(tag) || read[tag.size()] != ' ') {
    return std::nullopt;
  }
  return parse_record(read.substr(tag.size() + 1));
}

namespace {

void write_record_line(int lock_fd, const VersionRecord& record, std::string_view tag,
                       const timespec& at) {
  std::string line(tag);
  if (record.present) {
    line += ' ';
    append_number(line, static_cast<unsigned long long>(record.size));
    line += ' ';
    append_number(line, static_cast<unsigned long long>(record.tail_hash), 16, 16);
  } else {
    line += " removed";
  }
  line += ' ';
  append_number(line, static_cast<long long>(at.tv_sec));
  line += '.';
  append_number(line, static_cast<long>(at.tv_nsec), 10, 9);
  if (line.size() >= kRecordLine)
    raise(failure::kBadRequest, "a version record too long for its line");
  line.resize(kRecordLine - 1, ' ');
  line += '\n';
  if (::pwrite(lock_fd, line.data(), kRecordLine, 0) != static_cast<ssize_t>(kRecordLine)) {
    raise_errno();
  }
}

}  // namespace

void write_version_record(int lock_fd, const VersionRecord& record, std::string_view tag) {
  // One line of a fixed width, written over the last, so that the lock file
  // never changes its size. The first write sets the lock file's change
  // time by the file system's own clock, after the change being recorded;
  // the second writes that time down.
  write_record_line(lock_fd, record, tag, timespec{});
  struct stat st;
  if (::fstat(lock_fd, &st) != 0) raise_errno();
  write_record_line(lock_fd, record, tag, st.st_ctim);
}

bool changed_since(const VersionRecord& record, const timespec& changed) {
  if (!record.written_at) return false;
  const timespec& at = *record.written_at;
  return changed.tv_sec > at.tv_sec ||
         (changed.tv_sec == at.tv_sec && changed.tv_nsec > at.tv_nsec);
}

VersionRecord version_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) raise_errno();
  VersionRecord record;
  record.present = true;
  record.size = static_cast<std::uint64_t>(st.st_size);
  const std::size_t tail = record.size < kTail ? static_cast<std::size_t>(record.size) : kTail;
  unsigned char bytes[kTail];
  std::size_t got = 0;
  while (got < tail) {
    const ssize_t n = unless_stopped([&] {
      return ::pread(fd, bytes + got, tail - got, static_cast<off_t>(record.size - tail + got));
    });
    if (n < 0) raise_read_errno();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  record.tail_hash = fnv1a(bytes, got);
  return record;
}

Descriptor open_recorded_version(const Place& place, int record_fd, std::string_view tag,
                                 std::chrono::milliseconds wait, Clock& clock) {
  const auto deadline = clock.now() + wait;
  constexpr auto kLookAgain = std::chrono::milliseconds(50);
  for (;;) {
    raise_if_stopped();  // a hang-up ends the wait at once
    const std::optional<VersionRecord> record = read_version_record(record_fd, tag);
    if (!record) return open_for_input(place);
    const bool late = clock.now() >= deadline;
    const int fd =
        ::openat(place.dir(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) raise_became_link();
      if (errno == ENOENT && !record->present) raise_errno();  // removed, as recorded
      if ((errno == ENOENT || errno == ESTALE) && !late) {
        clock.sleep(kLookAgain);
        continue;
      }
      raise_errno();
    }
    Descriptor opened(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || changed_since(*record, st.st_ctim)) {
      return opened;
    }
    // A file there although the last run removed it is a view of
    // yesterday's list, as much as an older version is. A client that opened
    // lazily may find the version it opened gone at the first read: that is
    // looked at again, as a name not there yet is.
    bool agrees = false;
    try {
      agrees = record->present && version_of(fd).same_version(*record);
    } catch (const Failure& f) {
      if (!f.gone_under_the_reader() || late) throw;
      clock.sleep(kLookAgain);
      continue;
    }
    if (agrees) return opened;
    if (late) {
      // A file that has not changed since the record and is not what it
      // names is an older version, however long it is shown: written over,
      // it would take the last runs' changes with it.
      if (record->written_at) {
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", static_cast<double>(wait.count()) / 1000);
        raise(failure::kDriveNotReady,
              std::string("the volume still shows an older version than the last run left, ") +
                  waited + " seconds on (its client's caches? see the mount options)");
      }
      syslog(LOG_WARNING, "%s is not the version the last run left; changed by another program?",
             place.path.c_str());
      return opened;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    clock.sleep(kLookAgain);
  }
}

}  // namespace textio::posix
