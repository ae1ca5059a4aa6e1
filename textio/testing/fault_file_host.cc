#include "textio/testing/fault_file_host.h"

#include <cerrno>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"

namespace textio::testing {

namespace {

class FaultFile : public HostFile {
 public:
  FaultFile(FaultFileHost& host, std::unique_ptr<HostFile> real)
      : host_(host), real_(std::move(real)) {}

  bool is_device() const override { return real_->is_device(); }
  std::uint64_t size_at_open() const override { return real_->size_at_open(); }
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override {
    host_.enter(FaultFileHost::Op::kRead);
    return real_->read(offset, buffer, size);
  }
  std::size_t write(std::string_view bytes) override {
    const std::size_t take = host_.enter(FaultFileHost::Op::kWrite);
    if (take > 0 && take < bytes.size()) return real_->write(bytes.substr(0, take));
    return real_->write(bytes);
  }
  void cut(std::uint64_t length) override {
    host_.enter(FaultFileHost::Op::kCut);
    real_->cut(length);
  }
  bool reserve(std::uint64_t total) override { return real_->reserve(total); }
  bool held_still(std::uint64_t end_met_at) override { return real_->held_still(end_met_at); }
  void close() override {
    host_.enter(FaultFileHost::Op::kClose);
    real_->close();
  }

 private:
  FaultFileHost& host_;
  std::unique_ptr<HostFile> real_;
};

}  // namespace

void FaultFileHost::fail(Op op, int error, int skip, int times) {
  rules_.push_back({op, error, 0, skip, times, {}});
}

void FaultFileHost::before(Op op, std::function<void()> action, int skip, int times) {
  rules_.push_back({op, 0, 0, skip, times, std::move(action)});
}

void FaultFileHost::short_write(std::size_t take, int skip) {
  rules_.push_back({Op::kWrite, 0, take, skip, 1, {}});
}

std::size_t FaultFileHost::enter(Op op) {
  ++calls_[static_cast<int>(op)];
  for (Rule& rule : rules_) {
    if (rule.op != op || rule.times == 0) continue;
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    --rule.times;
    if (rule.action) {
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

std::unique_ptr<HostFile> FaultFileHost::wrap(std::unique_ptr<HostFile> file) {
  return std::make_unique<FaultFile>(*this, std::move(file));
}

std::unique_ptr<HostFile> FaultFileHost::open(std::string_view name, Direction direction,
                                              Input input) {
  enter(Op::kOpen);
  return wrap(real_.open(name, direction, input));
}

std::unique_ptr<HostFile> FaultFileHost::open(const NativeName& name, Direction direction,
                                              Input input) {
  enter(Op::kOpen);
  return wrap(real_.open(name, direction, input));
}

std::unique_ptr<HostFile> FaultFileHost::create(std::string_view name) {
  enter(Op::kCreate);
  return wrap(real_.create(name));
}

std::unique_ptr<HostFile> FaultFileHost::publication(const std::string& path,
                                                     const Publishing& how) {
  // Passed on as it is: the rules are for the files the program reads and keeps.
  return real_.publication(path, how);
}

std::unique_ptr<HostFile> FaultFileHost::replace(std::string_view name, Replacing replacing) {
  enter(Op::kReplace);
  return wrap(real_.replace(name, replacing));
}

std::unique_ptr<HostLock> FaultFileHost::lock(std::string_view name, std::chrono::milliseconds wait,
                                              std::string_view aspect) {
  enter(Op::kLock);
  return real_.lock(name, wait, aspect);
}

void FaultFileHost::remove(std::string_view name) {
  enter(Op::kRemove);
  real_.remove(name);
}

}  // namespace textio::testing
