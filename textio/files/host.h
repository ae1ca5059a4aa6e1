// What the file layer needs from the operating system, and nothing more.
//
// Numbered text files (files.h) are written against this narrow interface so
// that tests can put a fault-injecting host under them. Names reaching a host
// are already upper-cased DOS-style names; the host decides how they map onto
// its own file system. Every host operation either completes or raises the
// failure number of its cause (host_failures.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace textio {

enum class Direction { kInput, kOutput };

// What a file opened for input is to the program that reads it.
enum class Input {
  kData,
  // Its owner's word on what the program is to do (a drop file a board
  // names): run by root, the program acts as the file's owner from then on,
  // as it does for a directory on the way (posix/owner.h).
  kItsOwnersWord,
  // Settings that name the files the program goes on to use (a
  // configuration): the same, and run by root, refused (75) where users
  // other than its owner may write it.
  kSettings,
};

// A path on the host taken as it stands, as a BBS hands one over on a command
// line: not upper-cased; only a last name that is not there as spelled is
// looked up without regard to case (tallyon.cfg finds TALLYON.CFG). When it
// names a directory and `in_directory` is not empty, it stands for the file
// of that name in the directory, found without regard to case.
struct NativeName {
  std::string path;
  std::string in_directory;
};

// Which file a name reaches, whatever its spelling and whatever links lead
// there: the entry it ends at (its directory and its name there), and the
// file itself when one is there. Two names reach one file when their
// entries agree, or when both reach the same file (a second name of it).
struct FileKey {
  std::string entry;
  std::string file;  // empty: no file there (yet)

  bool same_file(const FileKey& other) const {
    return entry == other.entry || (!file.empty() && file == other.file);
  }
};

// Whether a new version may take the place of a file that is there.
enum class Replacing {
  kWhatIsThere,  // the old file is replaced, or the new one created
  kNothing,      // the new version goes in place only where no file is: 58 otherwise
};

class HostFile {
 public:
  virtual ~HostFile() = default;

  // A character device (or anything else that cannot seek) rather than a disk file.
  virtual bool is_device() const = 0;

  // The host's path of the file, for reports; empty where it is not known.
  virtual std::string path() const { return {}; }

  // Reads up to `size` bytes at `offset` (devices ignore the offset); 0 means
  // end of data. A device that gives nothing for a few seconds fails with 57.
  virtual std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) = 0;

  // How many bytes a disk file held when it was opened: what reading it
  // whole is likely to take. 0 where nothing is known (a device, a pipe).
  virtual std::uint64_t size_at_open() const { return 0; }
  // A new version closed with its directory's flush left for later
  // (Publishing::flush_directory_later): flushes the directory it was put
  // in, so that it is there after a power cut. One flush keeps every rename
  // made in the directory before it. A failure comes after the change.
  virtual void flush_directory() {}

  // One write of `bytes` at the current position; returns how many the host took.
  virtual std::size_t write(std::string_view bytes) = 0;

  // Cuts the file to `length` bytes and puts the position there.
  virtual void cut(std::uint64_t length) = 0;

  // Reserves the space for a new version of exactly `total` bytes before
  // anything is written, so that the writes may be gathered into large
  // ones. Raises 61 when the room is not there (a full disk, a quota, the
  // file-size limit): the new version could not be written whole. False
  // when nothing is reserved, and every write then goes to the file when it
  // is made; only a replacement can reserve.
  virtual bool reserve(std::uint64_t total) {
    (void)total;
    return false;
  }

  // Whether a disk file read from start to end is still, at the end, the
  // file that was opened: the same file under its name, of the same size,
  // changed at the same time, and its end met where the file ended then
  // (`end_met_at`: the first offset where a read gave nothing, kNoEndMet
  // if none did). A program that rewrites the file in place while it is read makes
  // the reader see some mixture of the two; devices and pipes always hold.
  static constexpr std::uint64_t kNoEndMet = ~std::uint64_t{0};
  virtual bool held_still(std::uint64_t end_met_at) {
    (void)end_met_at;
    return true;
  }

  // For a disk file read under its update lock: nothing when it is the
  // version the lock's last holder recorded (its size and its last bytes),
  // so that no other program has changed it since; else how long it has
  // stayed as it is now, by the file system's own clock (0: it changed just
  // now). Nothing for a file read otherwise.
  virtual std::optional<std::chrono::milliseconds> changed_outside() { return std::nullopt; }

  // Closes the handle. For a replacement this is the moment the new version
  // takes the old one's place; destroying a replacement unclosed abandons it.
  // A replacement of a file this program read under its lock is put in place
  // only while that file is as it was read: when another program changed it
  // meanwhile, ChangedSinceRead is thrown and the new version stays unplaced.
  virtual void close() = 0;
};

// Thrown by the close of a new version whose file another program changed
// after this program read it (an editor's save): put in place, the new
// version would undo that change. Not a failure: the program reads the file
// again and makes its version anew.
struct ChangedSinceRead {};

// Held for as long as the object lives.
class HostLock {
 public:
  virtual ~HostLock() = default;
};

class FileHost {
 public:
  virtual ~FileHost() = default;

  // Opens a file that exists; 53 when it does not (in a directory that does).
  // `input` says what a file opened for input is to the program.
  virtual std::unique_ptr<HostFile> open(std::string_view name, Direction direction,
                                         Input input) = 0;
  virtual std::unique_ptr<HostFile> open(const NativeName& name, Direction direction,
                                         Input input) = 0;

  // Creates a new, empty file for output.
  virtual std::unique_ptr<HostFile> create(std::string_view name) = 0;

  // Opens an empty new version of the file for output. Until it is closed the
  // old file stays as it was, whatever happens to the writer.
  virtual std::unique_ptr<HostFile> replace(std::string_view name, Replacing replacing) = 0;

  // Takes the update lock of the file `name`, waiting up to `wait` while
  // another process holds it; 70 after that. Every name that reaches one file
  // takes the same lock. A named `aspect` is a second lock of the file, for
  // work on it that takes its own turns (`<file>.<aspect>.LCK`).
  virtual std::unique_ptr<HostLock> lock(std::string_view name, std::chrono::milliseconds wait,
                                         std::string_view aspect = {}) = 0;

  // Removes the file; nothing happens when it does not exist.
  virtual void remove(std::string_view name) = 0;

  // The whole file `name`, as it is now.
  virtual std::string contents(std::string_view name) = 0;

  // Raises 71 unless the file `name` would be on a file system that several
  // machines share and whose locks reach all of them: a mount point that
  // fell back to the local disk, or a network mount whose locks stay on this
  // machine, is refused before anything is written there.
  virtual void require_shared(std::string_view name) = 0;

  // Opens a new file for the host path `path`, taken as it stands, to be
  // put there in one step when it is closed: written beside it, flushed,
  // and renamed over it, so that a reader sees the old file or the new one
  // and nothing in between; destroyed unclosed, it is abandoned. It takes
  // the owner, group and permissions of the file `how.like` (when one is
  // named; else it is made as a new file is).
  struct Publishing {
    std::string_view like;
    // The caller holds the lock under which this file is written: nobody
    // else writes it now, and what killed runs left beside it goes.
    bool alone = false;
    // Settings a program acts on later (Input::kSettings): made so that
    // only its owner may write it, whatever the umask or the model.
    bool only_its_owner_writes = false;
    // Its close puts it in place without flushing the directory: the
    // caller flushes it afterwards (HostFile::flush_directory), once for all
    // the files it put in that directory.
    bool flush_directory_later = false;
  };
  virtual std::unique_ptr<HostFile> publication(const std::string& path, const Publishing& how) = 0;

  // What the update lock of the file `name` records of its last change
  // (version_record.h): the same text for as long as no run has changed the
  // file under that lock, whether or not this program holds it; empty where
  // nothing is recorded.
  virtual std::string recorded_version(std::string_view name) = 0;

  // Lets the file `name` be run as a program by whoever may read it.
  virtual void make_executable(std::string_view name) = 0;

  // The host's own name for the file `name`, as the user would type it.
  virtual std::string where(std::string_view name) = 0;

  // Which file `name` reaches (a missing directory on the way is 76), and
  // which file the update lock of the file `name` is kept in.
  virtual FileKey key_of(std::string_view name) = 0;
  virtual FileKey key_of(const NativeName& name) = 0;
  virtual FileKey lock_key_of(std::string_view name, std::string_view aspect = {}) = 0;
};

}  // namespace textio
