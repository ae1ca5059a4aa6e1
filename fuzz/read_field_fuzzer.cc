// Reads any byte sequence field by field, and line by line, to its end: no
// crash, no endless loop, no field longer than a text may be.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/text/text.h"

namespace {

class MemoryFile : public textio::HostFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  bool is_device() const override { return false; }
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min(size, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  std::size_t write(std::string_view bytes) override { return bytes.size(); }
  void cut(std::uint64_t) override {}
  void close() override {}

 private:
  std::string bytes_;
};

class MemoryHost : public textio::FileHost {
 public:
  std::string bytes;
  std::unique_ptr<textio::HostFile> open(std::string_view, textio::Direction,
                                         textio::Input) override {
    return std::make_unique<MemoryFile>(bytes);
  }
  std::unique_ptr<textio::HostFile> open(const textio::NativeName&, textio::Direction,
                                         textio::Input) override {
    return std::make_unique<MemoryFile>(bytes);
  }
  std::unique_ptr<textio::HostFile> create(std::string_view) override { std::abort(); }
  std::unique_ptr<textio::HostFile> replace(std::string_view, textio::Replacing) override {
    std::abort();
  }
  std::unique_ptr<textio::HostLock> lock(std::string_view, std::chrono::milliseconds,
                                         std::string_view) override {
    std::abort();
  }
  void remove(std::string_view) override { std::abort(); }
  std::string where(std::string_view name) override { return std::string(name); }
  std::string contents(std::string_view) override { return bytes; }
  void require_shared(std::string_view) override { std::abort(); }
  void make_executable(std::string_view) override { std::abort(); }
  std::unique_ptr<textio::HostFile> publication(const std::string&, const Publishing&) override {
    std::abort();
  }
  std::string recorded_version(std::string_view) override { std::abort(); }
  textio::FileKey key_of(std::string_view) override { std::abort(); }
  textio::FileKey key_of(const textio::NativeName&) override { std::abort(); }
  textio::FileKey lock_key_of(std::string_view, std::string_view) override { std::abort(); }
};

// Reads the file to its end with `read`, as the door reads a file: no crash,
// no endless loop, nothing longer than a text may be.
template <class Read>
void read_to_the_end(textio::Files& files, std::size_t size, Read&& read) {
  files.open("I", 1, "FUZZ");
  std::size_t reads = 0;
  while (!files.at_end(1)) {
    if (++reads > size + 1) std::abort();  // every read consumes at least one byte
    try {
      const std::string field = read();
      if (field.size() > textio::kMaxText) std::abort();
    } catch (const textio::Failure& f) {
      if (f.number() != textio::failure::kInputPastEnd &&
          f.number() != textio::failure::kTextTooLong) {
        std::abort();
      }
      break;
    }
  }
  files.close(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryHost host;
  host.bytes.assign(reinterpret_cast<const char*>(data), size);
  textio::Files files(host);
  read_to_the_end(files, size, [&] { return files.read_field(1); });
  // Line by line, as DOOR.SYS and TALLYON.CFG are read: each line gives one
  // value, none longer than its line.
  read_to_the_end(files, size, [&] { return files.read_line_value(1); });
  return 0;
}
