// Failure numbers: how every textio operation says that it could not complete.
//
// An operation either completes or raises a failure; nothing returns an error
// code to test. A failure travels as a C++ exception carrying its number until
// the program's runner (program.h) catches it and hands it to the trap.
#pragma once

#include <cstdint>
#include <exception>

namespace textio {

using FailureNumber = std::uint16_t;

namespace failure {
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
// Numbers from here on are never taken by a program's trap.
inline constexpr FailureNumber kFirstUntrappable = 241;
}  // namespace failure

class Failure : public std::exception {
 public:
  explicit Failure(FailureNumber number) : number_(number) {}
  FailureNumber number() const { return number_; }
  const char* what() const noexcept override { return "textio failure"; }

 private:
  FailureNumber number_;
};

[[noreturn]] inline void raise(FailureNumber number) { throw Failure(number); }

}  // namespace textio
