#!/usr/bin/env bash
# Configures (once) and builds in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# A configure that failed (a compiler or make missing then) leaves a cache
# but no build files: that directory is configured again from the start, so
# that it finds what has been installed since.
if [ -f build/CMakeCache.txt ] && [ ! -f build/build.ninja ] && [ ! -f build/Makefile ]; then
  echo "build/ was left by a configure that failed: configuring it again" >&2
  rm -rf build/CMakeCache.txt build/CMakeFiles
fi
if [ ! -f build/CMakeCache.txt ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)"
