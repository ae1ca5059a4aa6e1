// Failure numbers: how every textio operation says that it could not complete.
//
// An operation either completes or raises a failure; nothing returns an error
// code to test. A failure travels as a C++ exception carrying its number until
// the program's runner (program.h) catches it and hands it to the trap.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace textio {

using FailureNumber = std::uint16_t;

namespace failure {
// A command line the program cannot run as it stands (also the exit status
// of one refused before the program starts).
inline constexpr FailureNumber kBadCommandLine = 2;
inline constexpr FailureNumber kArgument = 5;  // argument out of range, invalid arithmetic
inline constexpr FailureNumber kOverflow = 6;
inline constexpr FailureNumber kOutOfMemory = 7;
inline constexpr FailureNumber kDivisionByZero = 11;
inline constexpr FailureNumber kTextStoreFull = 14;
inline constexpr FailureNumber kTextTooLong = 15;
inline constexpr FailureNumber kResumeOutsideHandler = 20;
inline constexpr FailureNumber kOutOfPaper = 27;
inline constexpr FailureNumber kBadRequest = 51;
inline constexpr FailureNumber kBadFileNumber = 52;
inline constexpr FailureNumber kFileNotFound = 53;
inline constexpr FailureNumber kBadFileMode = 54;
inline constexpr FailureNumber kFileAlreadyOpen = 55;
inline constexpr FailureNumber kDeviceIo = 57;
inline constexpr FailureNumber kFileExists = 58;  // a file that must be new is there
inline constexpr FailureNumber kDiskFull = 61;
inline constexpr FailureNumber kInputPastEnd = 62;
inline constexpr FailureNumber kBadFileName = 64;
inline constexpr FailureNumber kTooManyFiles = 67;
inline constexpr FailureNumber kDeviceUnavailable = 68;
inline constexpr FailureNumber kFileInUse = 70;  // also: write-protected disk
inline constexpr FailureNumber kDriveNotReady = 71;
inline constexpr FailureNumber kMediaError = 72;
inline constexpr FailureNumber kNotSameDevice = 74;
inline constexpr FailureNumber kAccessDenied = 75;
inline constexpr FailureNumber kPathNotFound = 76;
inline constexpr FailureNumber kMemoryDamaged = 242;
// The program was told to stop (a hang-up, a termination, an interrupt).
inline constexpr FailureNumber kStopped = 243;
// Numbers from here on are never taken by a program's trap.
inline constexpr FailureNumber kFirstUntrappable = 241;
}  // namespace failure

class Failure : public std::exception {
 public:
  explicit Failure(FailureNumber number, std::string reason = {})
      : number_(number), concerning_(std::move(reason)) {}
  FailureNumber number() const { return number_; }
  // What went wrong, for the sysop: the file as the program named it and the
  // host's reason ("C:\BBS\NODE1\CALLER.DAT: no such file"). May be empty.
  const std::string& concerning() const { return concerning_; }
  // Puts the file the failure concerned in front of the reason, unless a
  // file is named already.
  void name_file(std::string_view name);
  // Whether the file was gone from under a descriptor that had it open (a
  // network file system that opened it lazily): worth opening again by name.
  bool gone_under_the_reader() const { return gone_under_the_reader_; }
  void mark_gone_under_the_reader() { gone_under_the_reader_ = true; }
  // Whether the change the operation was for is made already (a new version
  // renamed over the old file, a file removed), and what failed came after
  // it (flushing the directory): doing it again would do it twice.
  bool after_the_change() const { return after_the_change_; }
  void mark_after_the_change() { after_the_change_ = true; }
  // Adds, in brackets after the reason, what the sysop needs to make sense of it.
  void add_note(std::string_view note) { concerning_.append(" (").append(note).append(")"); }
  const char* what() const noexcept override { return "textio failure"; }

 private:
  FailureNumber number_;
  std::string concerning_;
  bool named_ = false;
  bool after_the_change_ = false;
  bool gone_under_the_reader_ = false;
};

inline void Failure::name_file(std::string_view name) {
  if (named_) return;
  named_ = true;
  concerning_ = concerning_.empty() ? std::string(name) : std::string(name) + ": " + concerning_;
}

[[noreturn]] inline void raise(FailureNumber number, std::string reason = {}) {
  throw Failure(number, std::move(reason));
}

}  // namespace textio
