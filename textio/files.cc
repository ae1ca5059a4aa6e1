#include "textio/files.h"

#include <algorithm>

#include "textio/failure.h"
#include "textio/text.h"

namespace textio {

namespace {

constexpr char kEndMarker = 0x1A;

Direction direction_for_mode(std::string_view mode) {
  if (mode.empty()) raise(failure::kBadFileMode);
  switch (mode.front()) {
    case 'I':
    case 'i':
      return Direction::kInput;
    case 'O':
    case 'o':
      return Direction::kOutput;
    default:  // append, binary and random access are not served
      raise(failure::kBadFileMode);
  }
}

}  // namespace

std::string host_name(std::string_view name) {
  if (name.empty()) raise(failure::kBadFileName);
  std::string upper(name);
  for (char& c : upper) {
    if (c == '*' || c == '?') raise(failure::kBadFileName);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void Files::open(std::string_view mode, FileNumber number, std::string_view name) {
  open_record(number, name, direction_for_mode(mode), false);
}

void Files::open_replacing(FileNumber number, std::string_view name) {
  open_record(number, name, Direction::kOutput, true);
}

void Files::open_record(FileNumber number, std::string_view name, Direction direction,
                        bool replacement) {
  const std::string host = host_name(name);
  if (is_open(number)) raise(failure::kFileAlreadyOpen);

  Record record;
  record.number = number;
  record.direction = direction;
  record.replacement = replacement;
  if (replacement) {
    record.file = host_.replace(host);
  } else if (direction == Direction::kInput) {
    record.file = host_.open(host, direction);
  } else {
    try {
      record.file = host_.open(host, direction);
    } catch (const Failure& f) {
      if (f.number() != failure::kFileNotFound) throw;
      record.file = host_.create(host);
    }
  }
  record.device = record.file->is_device();
  if (direction == Direction::kOutput) {
    if (!record.device) record.file->cut(0);
  } else if (!record.device) {
    refill(record);
  }
  open_.push_front(std::move(record));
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
  // A device cannot be read again at a position: what it gave is kept until used.
  if (record.device && record.index < record.fill) return;
  record.block_position += record.index;
  const std::size_t size = record.device ? 1 : kBlockSize;
  record.fill = 0;
  record.index = 0;
  record.fill = record.file->read(record.block_position, record.block.data(), size);
}

int Files::peek(Record& record) {
  if (record.index == record.fill) refill(record);
  if (record.fill == 0) return -1;
  return static_cast<unsigned char>(record.block[record.index]);
}

std::string Files::read_field(FileNumber number) {
  Record& r = find(number, Direction::kInput);
  refill(r);
  if (r.device) return take_field(r);
  // A field that fails half-way gives back what it consumed, so that reading
  // it again, as resume does, reads the whole field and not its tail.
  const std::uint64_t start = r.block_position + r.index;
  try {
    return take_field(r);
  } catch (...) {
    r.block_position = start;
    r.index = r.fill = 0;
    throw;
  }
}

std::string Files::take_field(Record& r) {
  std::string field;
  auto append = [&field](int byte) {
    if (field.size() == kMaxText) raise(failure::kTextTooLong);
    field.push_back(static_cast<char>(byte));
  };

  int c = peek(r);
  while (c == ' ') {
    ++r.index;
    c = peek(r);
  }
  if (c == -1 || c == kEndMarker) raise(failure::kInputPastEnd);

  if (c != '"') {
    for (; c != -1 && c != kEndMarker; c = peek(r)) {
      ++r.index;
      if (c == ',') break;
      if (c == '\r') {
        if (peek(r) == '\n') ++r.index;
        break;
      }
      // LF is this host's own line end: files written on it end their lines
      // with LF alone, and those lines are read one by one.
      if (c == '\n') break;
      if (c == '\t') continue;
      append(c);
    }
    return field;
  }

  ++r.index;  // the opening quote
  for (c = peek(r); c != -1 && c != '"'; c = peek(r)) {
    ++r.index;
    append(c);
  }
  if (c == -1) return field;
  ++r.index;  // the closing quote
  for (c = peek(r); c == ' ' || c == '\t' || c == '\n'; c = peek(r)) ++r.index;
  if (c == ',') {
    ++r.index;
  } else if (c == '\r') {
    ++r.index;
    if (peek(r) == '\n') ++r.index;
  }
  return field;
}

bool Files::at_end(FileNumber number) {
  Record& r = find(number, Direction::kInput);
  refill(r);
  return r.fill == 0 || r.block[0] == kEndMarker;
}

void Files::put(Record& record, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t taken = record.file->write(bytes);
  record.block_position += taken;
  if (taken < bytes.size()) raise(record.device ? failure::kDeviceIo : failure::kDiskFull);
}

void Files::write_text(FileNumber number, std::string_view text) {
  put(find(number, Direction::kOutput), text);
}

void Files::end_line(FileNumber number) { put(find(number, Direction::kOutput), "\r\n"); }

void Files::write_line(FileNumber number, std::string_view text) {
  Record& r = find(number, Direction::kOutput);
  const std::uint64_t line_start = r.block_position;
  try {
    put(r, text);
    put(r, "\r\n");
  } catch (const Failure&) {
    if (r.replacement) {
      // Nobody sees a replacement before it is closed, so the part of the line
      // that did reach it can be taken back out; the line can then be written
      // again without leaving a broken copy of it in the new version.
      try {
        r.file->cut(line_start);
        r.block_position = line_start;
      } catch (const Failure&) {
        // The original failure is the one to report.
      }
    }
    throw;
  }
}

void Files::close(FileNumber number) {
  auto it = std::find_if(open_.begin(), open_.end(),
                         [number](const Record& r) { return r.number == number; });
  if (it != open_.end()) close_record(it, true);
}

void Files::close_record(std::list<Record>::iterator it, bool commit) {
  if (it->replacement && commit) {
    // Closing a replacement puts it in place. Until that has worked it stays
    // open, so that closing it again tries again instead of losing it.
    it->file->close();
    open_.erase(it);
    return;
  }
  Record record = std::move(*it);
  open_.erase(it);
  if (record.replacement) return;  // destroying it abandons the new version
  if (record.direction == Direction::kOutput && !record.device) {
    record.file->cut(record.block_position);
  }
  record.file->close();
}

void Files::close_all() {
  while (!open_.empty()) close_record(open_.begin(), false);
}

void Files::lock_for_update(std::string_view name) {
  locks_.push_back(host_.lock(concat({host_name(name), ".LCK"})));
}

void Files::release_locks() { locks_.clear(); }

}  // namespace textio
