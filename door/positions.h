// The position numbers of the door's statements, as the failure report
// shows them ("Error 76 at pgm-ctr: 51") and the README and the manual list
// them. Each has its own fixed value: a statement added later takes a new
// number and never moves the others.
#pragma once

namespace door {

enum At : int {
  kCloseAtStart = 1,
  kClearScreen = 2,
  kSelectScreen = 3,
  kOpenConfiguration = 4,
  kReadConfiguration = 5,  // five fields: 5 to 9
  kCloseConfiguration = 10,
  kLockBulletin = 11,
  kOpenBulletin = 12,
  kEndOfBulletin = 13,
  kReadBulletinItem = 14,
  kCloseBulletin = 15,
  kOpenDropFile = 16,
  kReadDropFileItem = 17,  // eleven lines: 17 to 27
  kCloseDropFile = 28,
  kTakeLengths = 29,
  kNamePad = 30,
  kLocationPad = 31,
  kSpeedPad = 32,
  kJoinCallerLine = 33,
  kOpenForRewrite = 34,
  kWriteItem = 35,
  kWriteCallerLine = 36,
  kWriteClosingLine = 37,
  kWriteEndCode = 38,
  kCloseRewrite = 39,
  kSetUpFreshLines = 40,
  kOpenFresh = 41,
  kWriteHeadingLine = 42,
  kWriteFreshCallerLine = 43,
  kWriteFreshClosingLine = 44,
  kWriteFreshEndCode = 45,
  kCloseFresh = 46,
  kLockFresh = 47,
  kLockForReset = 48,
  kRemoveBulletin = 49,
  kLetTheListGo = 50,  // its recorded version noted, its lock given back
  kWriteExport = 51,
  kCheckShared = 52,
  kCheckExports = 53,
  kReadHandle = 54,  // DOOR.SYS lines 12 to 36, with --by-handle
  kLockExports = 55,
  kReadKeptExports = 56,  // the reset: the exports the door keeps, from BULLETIN.EXPORTS
  kKeepExports = 57,      // BULLETIN.EXPORTS written anew when they changed
};

}  // namespace door
