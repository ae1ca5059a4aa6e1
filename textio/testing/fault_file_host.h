// A file host that passes everything to a real one, writes down each call
// (what it did, and to which file), and makes chosen calls fail the way a
// sick disk would, before they reach the real host: for faults that cannot
// be made real in a test (an I/O error, a disk filling up mid-line, a file
// held by another program). A fault is for one operation on one file (or on
// every file), from the nth such call on. Calls may come from several
// threads; the journal and the counts are read once they are done.
#pragma once

#include <array>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "textio/files/host.h"

namespace textio::testing {

class FaultFileHost : public FileHost {
 public:
  enum class Op {
    kOpen,
    kCreate,
    kReplace,
    kPublish,
    kLock,
    kRemove,
    kRead,
    kReserve,
    kWrite,
    kCut,
    kClose,           // of a file opened for input, or written in place
    kPutInPlace,      // the close of a new version or a publication
    kFlushDirectory,  // a publication's directory flushed after its close
    kCount
  };

  // One call: the operation and the file, by the name the program gave
  // (the host path of a native name or a publication).
  struct Call {
    Op op;
    std::string file;
    bool operator==(const Call&) const = default;
  };

  explicit FaultFileHost(FileHost& real) : real_(real) {}

  // After `skip` more calls of `op` on `file` (empty: on any file) succeed,
  // the next `times` fail with the POSIX error `error`, mapped to its
  // failure number as the real host would.
  void fail(Op op, int error, int skip = 0, int times = INT_MAX, std::string file = {});
  // After `skip` more writes, the next write takes only `take` bytes and reports no error.
  void short_write(std::size_t take, int skip = 0, std::string file = {});
  // After `skip` more calls of `op`, the next `times` calls first run
  // `action`: another program doing something real to the files just then.
  void before(Op op, std::function<void()> action, int skip = 0, int times = 1);
  int calls(Op op) const { return calls_[static_cast<int>(op)]; }
  // Every call since the host was made, in order.
  const std::vector<Call>& journal() const { return journal_; }
  // How many calls before call `at` of the journal were the same call.
  int same_calls_before(std::size_t at) const;
  void clear() { rules_.clear(); }

  std::unique_ptr<HostFile> open(std::string_view name, Direction direction, Input input) override;
  std::unique_ptr<HostFile> open(const NativeName& name, Direction direction, Input input) override;
  std::unique_ptr<HostFile> create(std::string_view name) override;
  std::unique_ptr<HostFile> replace(std::string_view name, Replacing replacing) override;
  std::unique_ptr<HostLock> lock(std::string_view name, std::chrono::milliseconds wait,
                                 std::string_view aspect = {}) override;
  void remove(std::string_view name) override;
  std::string where(std::string_view name) override { return real_.where(name); }
  std::string contents(std::string_view name) override { return real_.contents(name); }
  void require_shared(std::string_view name) override { real_.require_shared(name); }
  void make_executable(std::string_view name) override { real_.make_executable(name); }
  std::unique_ptr<HostFile> publication(const std::string& path, const Publishing& how) override;
  std::string recorded_version(std::string_view name) override {
    return real_.recorded_version(name);
  }
  FileKey key_of(std::string_view name) override { return real_.key_of(name); }
  FileKey key_of(const NativeName& name) override { return real_.key_of(name); }
  FileKey lock_key_of(std::string_view name, std::string_view aspect = {}) override {
    return real_.lock_key_of(name, aspect);
  }

  // Writes the call down and raises the failure a rule holds for it, if
  // any; returns the short-write size when a short-write rule fires, else 0.
  std::size_t enter(Op op, std::string_view file);

 private:
  struct Rule {
    Op op;
    std::string file;  // empty: every file
    int error;         // 0: a short write, or an action
    std::size_t take;
    int skip;
    int times;
    std::function<void()> action;
  };

  std::unique_ptr<HostFile> wrap(std::unique_ptr<HostFile> file, std::string name,
                                 bool new_version = false);

  FileHost& real_;
  std::vector<Rule> rules_;
  std::array<int, static_cast<int>(Op::kCount)> calls_{};
  std::vector<Call> journal_;
  // Exports are written on threads of their own: the calls are written
  // down, and the rules applied, one at a time.
  std::recursive_mutex mutex_;
};

}  // namespace textio::testing
