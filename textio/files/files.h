// Numbered text files: open, read field, end-of-file test, write line, close.
//
// Files are read field by field (a field ends at a comma or a CR LF, may be
// quoted, loses the spaces in front of it and stops at a 0x1A byte) through a
// block that is refilled from the host once it is used up (a byte at a time
// from a device), and asked again at its end, so a file that grew is seen. Files are written line
// by line, each line the text's bytes then CR LF, one host write for each. Where nobody can see the
// difference the host gathers them: a new version whose space is reserved
// is written in large writes; files written in place, devices and pipes
// take each write as the program makes it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/failure.h"
#include "textio/files/byte_buffer.h"
#include "textio/files/field_format.h"
#include "textio/files/host.h"

namespace textio {

using FileNumber = std::int16_t;

class Files {
 public:
  static constexpr std::size_t kBlockSize = 1 << 16;
  static constexpr std::size_t kFirstRead = 1 << 12;  // what an open reads
  // The most one read of a file read whole asks the host for.
  static constexpr std::size_t kMostAtOnce = 1 << 17;

  explicit Files(FileHost& host) : host_(host) {}
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  // Files still open are let go without being closed: a replacement among
  // them is abandoned, never put in place.
  ~Files() = default;

  // mode: "I" input, "O" output (only the first letter counts, either case).
  // `input` says what a file opened for input is to the program (host.h).
  void open(std::string_view mode, FileNumber number, std::string_view name,
            Input input = Input::kData);
  // Opens a host path, as it stands, for input.
  void open(FileNumber number, const NativeName& name, Input input = Input::kData);

  // Opens for output a new version of the file, which takes the old one's place
  // only when it is closed; close all abandons it. A line whose write fails is
  // taken back out, so writing it again leaves exactly one copy; when taking it
  // back fails too, the new version is broken: every later write and its close
  // fail with the first failure, and it is never put in place. A close that
  // fails leaves the replacement open, so that it can be closed again, unless
  // the new version is in place already (the failure is after_the_change).
  void open_replacing(FileNumber number, std::string_view name,
                      Replacing replacing = Replacing::kWhatIsThere);

  // Reserves, for a new version opened by open_replacing, the `total` bytes it
  // will hold (host.h); 61 when the room is not there, before a line is
  // written. False when nothing is reserved, and every line then goes to the
  // file as it is written.
  bool reserve(FileNumber number, std::uint64_t total);

  std::string read_field(FileNumber number);
  // The same, into `field`: a reader of many fields allocates once.
  void read_field(FileNumber number, std::string& field);
  // Reads one line as one value (field_format.h): files whose every line
  // holds one value, whatever commas or quotes it holds.
  std::string read_line_value(FileNumber number, Tabs tabs = Tabs::kDropped);
  // Appends to `bytes` the rest of the file open for input on `number`,
  // from where reading has come to its end, read into place in large reads
  // (the whole of a disk file at once): for a program that takes a file's
  // fields from memory. A read that fails appends nothing, and reading on
  // starts where this one started. A file of more than `most` bytes is
  // refused (7) before it is read, or as soon as it grows past them.
  void read_all(FileNumber number, ByteBuffer& bytes, std::uint64_t most);
  bool at_end(FileNumber number);
  // Whether the file open for input on `number`, read to its end, was left
  // alone while it was read (host.h): false when another program
  // changed it meanwhile, and what was read may be a mixture.
  bool held_still(FileNumber number);
  // The host's path of the file open on `number`, for reports (empty where
  // the host does not say).
  std::string path_of(FileNumber number);
  // The name the file open on `number` was opened by, as the program gave
  // it: what its failures are reported under.
  std::string name_of(FileNumber number) const;
  // For the file open for input on `number`, read under its update lock:
  // nothing when it is the version the lock's last holder recorded; else how
  // long it has stayed as it is now (host.h).
  std::optional<std::chrono::milliseconds> changed_outside(FileNumber number);
  void write_text(FileNumber number, std::string_view text);
  void write_line(FileNumber number, std::string_view text);
  // Writes `lines`, whole lines each with its CR LF, as write_line writes
  // one: in one piece, taken back out whole when its write fails.
  void write_lines(FileNumber number, std::string_view lines);
  void close(FileNumber number);

  // Lets the file open on `number` go unclosed: a new version is abandoned,
  // never put in place. Nothing happens when no file is open on it.
  void let_go(FileNumber number);

  // Closes every open file, the most recently opened first; stops at the first
  // failure. Replacements still open are abandoned, not put in place.
  void close_all();

  // Takes the update lock for the file `name`, held until release_locks,
  // waiting up to `wait` for another holder (70 after that). Taking a lock
  // this program holds already does nothing. A named `aspect` is a second
  // lock of the file, taken and given back on its own (host.h).
  void lock_for_update(std::string_view name, std::chrono::milliseconds wait,
                       std::string_view aspect = {});
  void release_locks();
  // Gives back that one lock, if this program holds it.
  void release_lock(std::string_view name, std::string_view aspect = {});

  // What the update lock of the file `name` records of its last change,
  // held or not (host.h): a run that changed the file can tell,
  // later, whether another run has changed it since.
  std::string recorded_version(std::string_view name);

  // Removes the file; nothing happens when it does not exist.
  void remove(std::string_view name);

  // The whole file `name`, as it is now.
  std::string contents(std::string_view name);

  // Raises 71 unless the file `name` is on a file system several machines
  // share, with locks that reach them all (host.h).
  void require_shared(std::string_view name);

  // A file being made for the host path `path` a piece at a time, put in
  // place in one step when it is closed (host.h) and abandoned when it
  // is let go unclosed, with the owner, group and permissions of the file
  // `how.like` (a name as the program gives it; none: those of a new file). It
  // may be written and closed on another thread than the one that opened
  // it, the one object from one thread at a time. Every failure names the path.
  class Publication {
   public:
    void write(std::string_view bytes);
    void close();
    // After close, for a publication whose directory's flush was left for
    // later (FileHost::Publishing::flush_directory_later).
    void flush_directory();

   private:
    friend class Files;
    Publication(std::string path, std::unique_ptr<HostFile> file)
        : path_(std::move(path)), file_(std::move(file)) {}
    std::string path_;
    std::unique_ptr<HostFile> file_;
  };
  Publication publication(const std::string& path, const FileHost::Publishing& how);

  // Lets the file `name` be run as a program (a start file).
  void make_executable(std::string_view name);

  bool is_open(FileNumber number) const;

  // The path on the host that `name` stands for, to tell the user where a
  // file went.
  std::string host_path(std::string_view name);

  // Which file `name` reaches, whatever its spelling and links (host.h),
  // and which file the update lock of `name` is kept in.
  FileKey key_of(std::string_view name);
  FileKey key_of(const NativeName& name);
  FileKey lock_key_of(std::string_view name, std::string_view aspect = {});

 private:
  struct Record {
    FileNumber number;
    std::string name;  // as the program gave it, for the failure report
    Direction direction;
    bool replacement = false;
    FailureNumber broken = 0;  // what made the record unusable, if anything
    std::unique_ptr<HostFile> file;
    std::optional<NativeName> native;  // the host path it was opened by, if not a DOS name
    Input input = Input::kData;
    bool reopened = false;
    bool device = false;
    std::uint64_t block_offset = 0;                  // input: where in the file block[0] stands
    std::uint64_t written = 0;                       // output: the bytes written so far
    std::uint64_t end_met_at = HostFile::kNoEndMet;  // input: where a read gave nothing
    // Made when first read into, and not cleared: a file read whole never needs it.
    std::unique_ptr<char[]> block;
    std::size_t fill = 0;
    std::size_t index = 0;
  };

  template <class OpenHost>
  void open_record(FileNumber number, std::string_view name, Direction direction, bool replacement,
                   OpenHost&& open_host, const std::optional<NativeName>& native = std::nullopt,
                   Input input = Input::kData);
  Record& find(FileNumber number, Direction wanted);
  void refill(Record& record);
  // A network file system may open a file lazily and find it gone at the
  // first read: opened again by its name, once.
  void read_first_block_again(Record& record);
  int peek(Record& record);  // next byte, or -1 at end of data
  struct BlockBytes;
  template <class Take>
  auto read_with(FileNumber number, Take&& take);
  std::string take_line(Record& record);
  void put(Record& record, std::string_view bytes);
  // put() of each of `pieces`, all taken back out when one fails.
  void put_whole(Record& record, std::initializer_list<std::string_view> pieces);
  // A replacement closed is put in place; one let go is abandoned.
  enum class Ending { kClose, kLetGo };
  void close_record(std::list<Record>::iterator it, Ending ending);

  FileHost& host_;
  std::list<Record> open_;  // most recently opened first
  std::vector<std::pair<std::string, std::unique_ptr<HostLock>>> locks_;  // by host name
};

// The name as the host receives it: letters a to z upper-cased, every other
// byte kept, unless it is a native path from the host's root ("/srv/..."),
// which is kept as written. 64 for an empty name or one holding "*" or "?".
std::string host_name(std::string_view name);

}  // namespace textio
