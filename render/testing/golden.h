// The render tests' files (render/testdata): the golden bulletin and its
// forms, and the board whose names they were made with.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "render/exporter.h"

namespace render::testing {

inline std::string testdata(const std::string& name) {
  std::ifstream in(std::string(RENDER_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The golden bulletin holds the door's heading and box, three callers (one
// with "<", "&", quotes and a code page 437 byte, one filling every column
// exactly), every colour pair |00 to |23, %CL, %PO# and %PA.
inline const Board kBoard{"The Night Owl BBS", "Ada Lovelace", "20261222", "2026-12-22T20:30:00Z"};

}  // namespace render::testing
