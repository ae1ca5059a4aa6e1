#!/bin/sh
# Every call into the operating system is made under textio/posix/: the
# rest of the product, programs included, is built on the C++ standard
# library alone. Lists each file outside textio/posix/ that includes any
# other header in angle brackets, and fails when there is one. Tests, test
# helpers (testing/), the fuzzers and the benchmark drive the real system
# and are not held to it.
set -eu
cd "$(dirname "$0")/.."

# The C++ standard library's headers (C++20), the C library's in their
# C++ spelling, and the compiler's SSE2 and AVX2 intrinsics (no system call).
standard='algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv
chrono cinttypes climits clocale cmath compare concepts condition_variable cstddef
cstdint cstdio cstdlib cstring ctime cwchar cwctype deque exception execution
filesystem format forward_list fstream functional future initializer_list iomanip ios
iosfwd iostream istream iterator limits list locale map memory memory_resource mutex
new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
set shared_mutex source_location span sstream stack stdexcept stop_token streambuf
string string_view system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version emmintrin.h
immintrin.h'

found=0
for file in $(find door product render setup view textio \( -name '*.cc' -o -name '*.h' \) \
                -not -path 'textio/posix/*' -not -path '*/testing/*' -not -name '*_test.cc' |
              sort); do
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file"); do
    case " $(echo $standard) " in
      *" $header "*) ;;
      *) echo "$file: includes <$header>; a call into the system belongs under textio/posix/"
         found=1 ;;
    esac
  done
done
if [ "$found" -ne 0 ]; then exit 1; fi
echo "check-system-headers: only textio/posix/ includes system headers"
