/*
 * Operations that open, change, lock or remove files pass through enter(), which counts them,
 * writes them down and applies the rules, before the real host is asked; plain queries go straight
 * on. Files the real host returns are wrapped in a FaultFile, so their reads, writes and closes
 * come back to the same enter(). Rules, counts and journal belong to the host, and a wrapped file
 * holds only a reference to it, so the host must outlive its files.
 */
#include "textio/testing/fault_file_host.h"

#include <cerrno>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"

namespace textio::testing {

namespace {

// The rules are consulted at each operation, not at the open, so a rule added later still strikes
// a file already open.
class FaultFile : public HostFile {
 public:
  FaultFile(FaultFileHost& host, std::unique_ptr<HostFile> real, std::string name, bool new_version)
      : host_(host), real_(std::move(real)), name_(std::move(name)), new_version_(new_version) {}

  bool is_device() const override { return real_->is_device(); }
  std::uint64_t size_at_open() const override { return real_->size_at_open(); }
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override {
    host_.enter(FaultFileHost::Op::kRead, name_);
    return real_->read(offset, buffer, size);
  }
  std::size_t write(std::string_view bytes) override {
    // enter() gives 0 when no short write is due. With 10 bytes and a take of 3 the real file gets
    // the first 3, and the caller learns of it only from the returned count.
    const std::size_t take = host_.enter(FaultFileHost::Op::kWrite, name_);
    if (take > 0 && take < bytes.size()) return real_->write(bytes.substr(0, take));
    return real_->write(bytes);
  }
  void cut(std::uint64_t length) override {
    host_.enter(FaultFileHost::Op::kCut, name_);
    real_->cut(length);
  }
  bool reserve(std::uint64_t total) override {
    host_.enter(FaultFileHost::Op::kReserve, name_);
    return real_->reserve(total);
  }
  bool held_still(std::uint64_t end_met_at) override { return real_->held_still(end_met_at); }
  // (changed_outside is not passed on: every file read through this host
  // is taken as the version its lock recorded, so that a test may write a
  // list just before a run. The guard itself is the real host's, tested on
  // the door's binary.)
  std::string path() const override { return real_->path(); }
  void close() override {
    // If a rule fires here the real close is not reached, and the real file stays with this object
    // until it is destroyed.
    host_.enter(new_version_ ? FaultFileHost::Op::kPutInPlace : FaultFileHost::Op::kClose, name_);
    real_->close();
  }

  void flush_directory() override {
    host_.enter(FaultFileHost::Op::kFlushDirectory, name_);
    real_->flush_directory();
  }

 private:
  FaultFileHost& host_;
  std::unique_ptr<HostFile> real_;
  std::string name_;
  bool new_version_;
};

}  // namespace

void FaultFileHost::fail(Op op, int error, int skip, int times, std::string file) {
  // With `skip` 2 and `times` 1 the third matching call fails and the fourth goes through again.
  rules_.push_back({op, std::move(file), error, 0, skip, times, {}});
}

void FaultFileHost::before(Op op, std::function<void()> action, int skip, int times) {
  rules_.push_back({op, {}, 0, 0, skip, times, std::move(action)});
}

void FaultFileHost::short_write(std::size_t take, int skip, std::string file) {
  // No error and no action: that combination is what makes enter() return `take`.
  rules_.push_back({Op::kWrite, std::move(file), 0, take, skip, 1, {}});
}

int FaultFileHost::same_calls_before(std::size_t at) const {
  int same = 0;
  // The same call means the same operation on the same file. The count can serve as `skip` in
  // fail() to strike that very call when an identical run is repeated.
  for (std::size_t i = 0; i < at; ++i) same += journal_[i] == journal_[at] ? 1 : 0;
  return same;
}

std::size_t FaultFileHost::enter(Op op, std::string_view file) {
  // Recursive because an action runs with the mutex held and may itself call this host.
  const std::lock_guard<std::recursive_mutex> one_at_a_time(mutex_);
  ++calls_[static_cast<int>(op)];
  // Written down before the rules are tried, so a call that is made to fail is in the journal too.
  journal_.push_back({op, std::string(file)});
  // Rules are tried in the order they were added. The first that fails or shortens the call ends
  // the walk, so later rules do not count that call against their `skip`.
  for (Rule& rule : rules_) {
    if (rule.op != op || rule.times == 0) continue;
    if (!rule.file.empty() && rule.file != file) continue;
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    // Used up before the action runs, so an action with `times` 1 that makes the same kind of call
    // does not set itself off again.
    --rule.times;
    if (rule.action) {
      // The action must leave the rules alone, as this loop is still walking them. Afterwards a
      // later rule may still fail the same call.
      rule.action();
      continue;
    }
    if (rule.error == 0) return rule.take;
    errno = rule.error;
    if (op == Op::kRead) raise_read_errno();  // as a host's read raises it
    raise_errno();
  }
  return 0;
}

std::unique_ptr<HostFile> FaultFileHost::wrap(std::unique_ptr<HostFile> file, std::string name,
                                              bool new_version) {
  return std::make_unique<FaultFile>(*this, std::move(file), std::move(name), new_version);
}

std::unique_ptr<HostFile> FaultFileHost::open(std::string_view name, Direction direction,
                                              Input input) {
  enter(Op::kOpen, name);
  return wrap(real_.open(name, direction, input), std::string(name));
}

std::unique_ptr<HostFile> FaultFileHost::open(const NativeName& name, Direction direction,
                                              Input input) {
  // A rule for such a file must give the joined name: path "/a" and "b" in it make "/a/b".
  const std::string file =
      name.in_directory.empty() ? name.path : name.path + "/" + name.in_directory;
  enter(Op::kOpen, file);
  return wrap(real_.open(name, direction, input), file);
}

std::unique_ptr<HostFile> FaultFileHost::create(std::string_view name) {
  enter(Op::kCreate, name);
  return wrap(real_.create(name), std::string(name));
}

std::unique_ptr<HostFile> FaultFileHost::publication(const std::string& path,
                                                     const Publishing& how) {
  enter(Op::kPublish, path);
  return wrap(real_.publication(path, how), path, true);
}

std::unique_ptr<HostFile> FaultFileHost::replace(std::string_view name, Replacing replacing) {
  enter(Op::kReplace, name);
  return wrap(real_.replace(name, replacing), std::string(name), true);
}

std::unique_ptr<HostLock> FaultFileHost::lock(std::string_view name, std::chrono::milliseconds wait,
                                              std::string_view aspect) {
  // A lock with an aspect is known as name.aspect, so a rule for the plain name does not touch it.
  enter(Op::kLock,
        aspect.empty() ? std::string(name) : std::string(name) + "." + std::string(aspect));
  return real_.lock(name, wait, aspect);
}

void FaultFileHost::remove(std::string_view name) {
  enter(Op::kRemove, name);
  real_.remove(name);
}

}  // namespace textio::testing
