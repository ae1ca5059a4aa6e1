#include "textio/files/files.h"

#include <algorithm>
#include <cstring>

#include "textio/files/field_format.h"
#include "textio/text/text.h"

namespace textio {

namespace {

Direction direction_for_mode(std::string_view mode) {
  if (mode.empty()) raise(failure::kBadFileMode, "no file mode");
  switch (mode.front()) {
    case 'I':
    case 'i':
      return Direction::kInput;
    case 'O':
    case 'o':
      return Direction::kOutput;
    default:  // append, binary and random access are not served
      raise(failure::kBadFileMode, "a file mode that is not served");
  }
}

// Runs `body`; a failure it raises names the file `name`.
template <class Body>
auto concerning(std::string_view name, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (Failure& f) {
    f.name_file(name);
    throw;
  }
}

}  // namespace

std::string host_name(std::string_view name) {
  if (name.empty()) raise(failure::kBadFileName, "an empty file name");
  // A native path (from the host's root, with "/") is the host's own
  // spelling: a file it names is made as written. (Either way the host
  // finds what exists without regard to case.)
  const bool native = name.front() == '/';
  if (name.find_first_of("*?") != std::string_view::npos) {
    raise(failure::kBadFileName, "a wildcard in a file name");
  }
  return native ? std::string(name) : dos_upper(name);
}

void Files::open(std::string_view mode, FileNumber number, std::string_view name, Input input) {
  const Direction direction = direction_for_mode(mode);
  open_record(
      number, name, direction, false,
      [&](const std::string& host) {
        if (direction == Direction::kInput) return host_.open(host, direction, input);
        try {
          return host_.open(host, direction, Input::kData);
        } catch (const Failure& f) {
          if (f.number() != failure::kFileNotFound) throw;
          return host_.create(host);
        }
      },
      std::nullopt, input);
}

void Files::open(FileNumber number, const NativeName& name, Input input) {
  if (name.path.empty()) raise(failure::kBadFileName, "an empty file name");
  concerning(name.path, [&] {
    if (is_open(number)) raise(failure::kFileAlreadyOpen, "file number already open");
  });
  open_record(
      number, name.path, Direction::kInput, false,
      [&](const std::string&) { return host_.open(name, Direction::kInput, input); }, name, input);
}

void Files::open_replacing(FileNumber number, std::string_view name, Replacing replacing) {
  open_record(number, name, Direction::kOutput, true,
              [&](const std::string& host) { return host_.replace(host, replacing); });
}

template <class OpenHost>
void Files::open_record(FileNumber number, std::string_view name, Direction direction,
                        bool replacement, OpenHost&& open_host,
                        const std::optional<NativeName>& native, Input input) {
  concerning(name, [&] {
    const std::string host = host_name(name);
    if (is_open(number)) raise(failure::kFileAlreadyOpen, "file number already open");

    Record record;
    record.number = number;
    record.name = std::string(name);
    record.direction = direction;
    record.replacement = replacement;
    record.native = native;
    record.input = input;
    record.file = open_host(host);
    record.device = record.file->is_device();
    if (direction == Direction::kOutput) {
      // A file opened for output is emptied; a new version starts empty.
      if (!record.device && !replacement) record.file->cut(0);
    } else if (!record.device) {
      refill(record);
    }
    open_.push_front(std::move(record));
  });
}

bool Files::is_open(FileNumber number) const {
  return std::any_of(open_.begin(), open_.end(),
                     [number](const Record& r) { return r.number == number; });
}

Files::Record& Files::find(FileNumber number, Direction wanted) {
  for (Record& record : open_) {
    if (record.number != number) continue;
    if (record.direction != wanted) raise(failure::kBadFileMode);
    return record;
  }
  raise(failure::kBadFileNumber);
}

void Files::refill(Record& record) {
  // What the block holds is used first: a device cannot be read again at a
  // position, and a disk file is read under a lock or is the program's own.
  // Once it is used up the file is asked again, so one that grew is seen.
  if (record.index < record.fill) return;
  // The first read, made at the open, takes a page: it tells at once
  // whether the file can be read, and a file then read whole goes straight
  // into its place (read_all) without passing through the block.
  const bool first = record.block_offset == 0 && record.index == 0 && !record.block;
  record.block_offset += record.index;
  const std::size_t size = record.device ? 1 : first ? kFirstRead : kBlockSize;
  record.fill = 0;
  record.index = 0;
  if (!record.block) record.block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  try {
    record.fill = record.file->read(record.block_offset, record.block.get(), size);
  } catch (const Failure& f) {
    if (!f.gone_under_the_reader() || record.device || record.direction != Direction::kInput ||
        record.block_offset != 0 || record.reopened) {
      throw;
    }
    read_first_block_again(record);
  }
  // The first end met is the one that tells: a file shorter than it was at
  // its open, even for a moment, was being written meanwhile.
  if (record.fill == 0 && !record.device) {
    record.end_met_at = std::min(record.end_met_at, record.block_offset);
  }
}

void Files::read_first_block_again(Record& record) {
  record.reopened = true;
  record.file = record.native ? host_.open(*record.native, Direction::kInput, record.input)
                              : host_.open(host_name(record.name), Direction::kInput, record.input);
  record.device = record.file->is_device();
  record.fill = record.file->read(0, record.block.get(), record.device ? 1 : kBlockSize);
}

int Files::peek(Record& record) {
  if (record.index == record.fill) refill(record);
  if (record.fill == 0) return -1;
  return static_cast<unsigned char>(record.block[record.index]);
}

// The field reader's view of a file: its block, refilled as it is used up.
struct Files::BlockBytes {
  Files& files;
  Record& record;
  int peek() { return files.peek(record); }
  std::string_view run() const {
    return {record.block.get() + record.index, record.fill - record.index};
  }
  void consume(std::size_t count) { record.index += count; }
};

template <class Take>
auto Files::read_with(FileNumber number, Take&& take) {
  Record& r = find(number, Direction::kInput);
  return concerning(r.name, [&] {
    if (r.broken != 0) raise(r.broken, "unusable after a failed read");
    if (r.device) {
      // What a device gave cannot be read again: a field that fails half-way
      // has lost its start, and reading on would shift every later field.
      try {
        refill(r);
        return take(r);
      } catch (const Failure& f) {
        r.broken = f.number();
        throw;
      }
    }
    refill(r);
    // A field that fails half-way gives back what it consumed, so that reading
    // it again, as resume does, reads the whole field and not its tail.
    const std::uint64_t start = r.block_offset + r.index;
    try {
      return take(r);
    } catch (...) {
      r.block_offset = start;
      r.index = r.fill = 0;
      throw;
    }
  });
}

bool Files::reserve(FileNumber number, std::uint64_t total) {
  Record& r = find(number, Direction::kOutput);
  return r.replacement && r.written == 0 &&
         concerning(r.name, [&] { return r.file->reserve(total); });
}

std::string Files::read_field(FileNumber number) {
  std::string field;
  read_field(number, field);
  return field;
}

void Files::read_field(FileNumber number, std::string& field) {
  read_with(number, [&](Record& r) {
    BlockBytes bytes{*this, r};
    textio::take_field(bytes, kFileFields, field);
  });
}

std::string Files::read_line_value(FileNumber number, Tabs tabs) {
  return read_with(number, [&](Record& r) { return value_of_line(take_line(r), tabs); });
}

std::string Files::take_line(Record& r) {
  BlockBytes bytes{*this, r};
  return textio::take_line(bytes);
}

void Files::read_all(FileNumber number, ByteBuffer& bytes, std::uint64_t most) {
  read_with(number, [&](Record& r) {
    const std::size_t had = bytes.size();
    // A file larger than the program holds is refused before it fills the
    // memory: at once when its size says so, else as soon as it grows past.
    auto refuse_past_most = [&](std::uint64_t size) {
      if (size <= most) return;
      raise(failure::kOutOfMemory,
            "holds more than the " + std::to_string(most) + " bytes this program reads in");
    };
    try {
      // What the block holds first, then the file read straight into place:
      // as much as it held at its open, then until a read gives nothing.
      std::uint64_t offset = r.block_offset + r.fill;
      const std::uint64_t expected = r.file->size_at_open();
      refuse_past_most(expected);
      // (With a block to spare, for the read that finds the end.)
      bytes.room(r.fill - r.index + (expected > offset ? expected - offset : 0) + kBlockSize);
      if (r.fill > r.index) bytes.append({r.block.get() + r.index, r.fill - r.index});
      r.index = r.fill;
      for (;;) {
        // In pieces a slow disk moves in seconds: a watchdog sees each
        // return, and tells a disk that keeps answering from one that stopped.
        const std::size_t wanted =
            expected > offset
                ? static_cast<std::size_t>(std::min<std::uint64_t>(expected - offset, kMostAtOnce))
                : kBlockSize;
        const std::size_t got = r.file->read(offset, bytes.room(wanted), wanted);
        refuse_past_most(offset + got);
        bytes.added(got);
        if (got == 0) break;
        offset += got;
      }
      // Everything read counts as consumed, and the end as met there.
      r.block_offset = offset;
      r.index = r.fill = 0;
      if (!r.device) r.end_met_at = std::min(r.end_met_at, offset);
    } catch (...) {
      bytes.cut(had);
      throw;
    }
  });
}

bool Files::at_end(FileNumber number) {
  Record& r = find(number, Direction::kInput);
  return concerning(r.name, [&] {
    if (r.broken != 0) raise(r.broken, "unusable after a failed read");
    try {
      refill(r);
    } catch (const Failure& f) {
      if (r.device) r.broken = f.number();
      throw;
    }
    return r.index == r.fill || r.block[r.index] == kEndMarker;
  });
}

bool Files::held_still(FileNumber number) {
  Record& r = find(number, Direction::kInput);
  return r.file->held_still(r.end_met_at);
}

std::string Files::path_of(FileNumber number) {
  Record& r = find(number, Direction::kInput);
  return r.file->path();
}

std::string Files::name_of(FileNumber number) const {
  for (const Record& r : open_) {
    if (r.number == number) return r.name;
  }
  raise(failure::kBadFileNumber);
}

std::optional<std::chrono::milliseconds> Files::changed_outside(FileNumber number) {
  Record& r = find(number, Direction::kInput);
  return concerning(r.name, [&] { return r.file->changed_outside(); });
}

void Files::put(Record& record, std::string_view bytes) {
  if (record.broken != 0) raise(record.broken, "a line could not be taken back out");
  if (bytes.empty()) return;
  const std::size_t taken = record.file->write(bytes);
  record.written += taken;
  if (taken < bytes.size()) {
    if (record.device) raise(failure::kDeviceIo, "the device took fewer bytes than written");
    raise(failure::kDiskFull, "the disk took fewer bytes than written");
  }
}

void Files::write_text(FileNumber number, std::string_view text) {
  Record& r = find(number, Direction::kOutput);
  concerning(r.name, [&] { put(r, text); });
}

void Files::write_line(FileNumber number, std::string_view text) {
  Record& r = find(number, Direction::kOutput);
  concerning(r.name, [&] { put_whole(r, {text, "\r\n"}); });
}

void Files::write_lines(FileNumber number, std::string_view lines) {
  Record& r = find(number, Direction::kOutput);
  concerning(r.name, [&] { put_whole(r, {lines}); });
}

void Files::put_whole(Record& r, std::initializer_list<std::string_view> pieces) {
  const std::uint64_t start = r.written;
  try {
    for (const std::string_view piece : pieces) put(r, piece);
  } catch (const Failure& f) {
    if (r.replacement && r.broken == 0) {
      // Nobody sees a replacement before it is closed, so the part of the
      // lines that did reach it can be taken back out; they can then be
      // written again without leaving a broken copy of them in the new
      // version. If that fails too, what the new version holds is in doubt.
      try {
        r.file->cut(start);
        r.written = start;
      } catch (const Failure&) {
        r.broken = f.number();
      }
    }
    throw;
  }
}

void Files::close(FileNumber number) {
  auto it = std::find_if(open_.begin(), open_.end(),
                         [number](const Record& r) { return r.number == number; });
  if (it == open_.end()) return;
  // The name outlives the record, which the close may erase before it fails.
  const std::string name = it->name;
  concerning(name, [&] {
    if (it->replacement && it->broken != 0) {
      raise(it->broken, "a line could not be taken back out; the old file is kept");
    }
    close_record(it, Ending::kClose);
  });
}

void Files::close_record(std::list<Record>::iterator it, Ending ending) {
  if (it->replacement && ending == Ending::kClose) {
    // Closing a replacement puts it in place. Until that has worked it stays
    // open, so that closing it again tries again instead of losing it.
    try {
      it->file->close();
    } catch (const Failure& f) {
      if (f.after_the_change()) open_.erase(it);  // in place: nothing left to close
      throw;
    }
    open_.erase(it);
    return;
  }
  Record record = std::move(*it);
  open_.erase(it);
  if (record.replacement) return;  // destroying it abandons the new version
  if (record.direction == Direction::kOutput && !record.device) {
    record.file->cut(record.written);
  }
  record.file->close();
}

void Files::let_go(FileNumber number) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->number == number) return close_record(it, Ending::kLetGo);
  }
}

void Files::close_all() {
  while (!open_.empty()) close_record(open_.begin(), Ending::kLetGo);
}

namespace {

// How the table of locks held names the lock of `host` (a host name) for `aspect`.
std::string lock_entry(const std::string& host, std::string_view aspect) {
  return aspect.empty() ? host : host + '\0' + std::string(aspect);
}

}  // namespace

void Files::lock_for_update(std::string_view name, std::chrono::milliseconds wait,
                            std::string_view aspect) {
  // A second lock's failure names its own lock file (`<name>.<aspect>.LCK`).
  const std::string named =
      aspect.empty() ? std::string(name) : concat({name, ".", aspect, ".LCK"});
  concerning(named, [&] {
    const std::string host = host_name(name);
    const std::string entry = lock_entry(host, aspect);
    for (const auto& held : locks_) {
      if (held.first == entry) return;
    }
    locks_.emplace_back(entry, host_.lock(host, wait, aspect));
  });
}

void Files::release_locks() { locks_.clear(); }

void Files::release_lock(std::string_view name, std::string_view aspect) {
  const std::string entry = lock_entry(host_name(name), aspect);
  std::erase_if(locks_, [&](const auto& held) { return held.first == entry; });
}

std::string Files::recorded_version(std::string_view name) {
  return concerning(name, [&] { return host_.recorded_version(host_name(name)); });
}

std::string Files::host_path(std::string_view name) {
  return concerning(name, [&] { return host_.where(host_name(name)); });
}

FileKey Files::key_of(std::string_view name) {
  return concerning(name, [&] { return host_.key_of(host_name(name)); });
}

FileKey Files::key_of(const NativeName& name) {
  return concerning(name.path, [&] { return host_.key_of(name); });
}

FileKey Files::lock_key_of(std::string_view name, std::string_view aspect) {
  return concerning(name, [&] { return host_.lock_key_of(host_name(name), aspect); });
}

void Files::remove(std::string_view name) {
  concerning(name, [&] { host_.remove(host_name(name)); });
}

std::string Files::contents(std::string_view name) {
  return concerning(name, [&] { return host_.contents(host_name(name)); });
}

void Files::make_executable(std::string_view name) {
  concerning(name, [&] { host_.make_executable(host_name(name)); });
}

void Files::require_shared(std::string_view name) {
  concerning(name, [&] { host_.require_shared(host_name(name)); });
}

Files::Publication Files::publication(const std::string& path, const FileHost::Publishing& how) {
  return concerning(path, [&] {
    const std::string like = how.like.empty() ? "" : host_name(how.like);
    FileHost::Publishing host_how = how;
    host_how.like = like;
    return Publication(path, host_.publication(path, host_how));
  });
}

void Files::Publication::write(std::string_view bytes) {
  concerning(path_, [&] {
    while (!bytes.empty()) {
      const std::size_t taken = file_->write(bytes);
      if (taken == 0) raise(failure::kDiskFull, "no space left on the disk");
      bytes.remove_prefix(taken);
    }
  });
}

void Files::Publication::close() {
  concerning(path_, [&] { file_->close(); });
}

void Files::Publication::flush_directory() {
  concerning(path_, [&] { file_->flush_directory(); });
}

}  // namespace textio
