// Where a failure report goes when no one can see the screen: the system log.
#pragma once

#include <string>
#include <string_view>

namespace textio {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void error(std::string_view line) = 0;
};

// syslog(3), each line under the program's name.
class PosixSystemLog : public SystemLog {
 public:
  explicit PosixSystemLog(std::string program_name);
  ~PosixSystemLog() override;
  void error(std::string_view line) override;

 private:
  std::string name_;  // openlog keeps the pointer
  bool opened_ = false;
};

}  // namespace textio
