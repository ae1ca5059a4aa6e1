// A program's own standard streams and its controlling terminal: for a
// program run by hand (tallyview), which reads standard input whole, tells
// a terminal from a file and waits for a key.
#pragma once

#include <cstddef>

#include "textio/files/byte_buffer.h"

namespace textio::posix {

// Whether standard output goes to a terminal.
bool output_is_terminal();

// Standard input to its end, added to `bytes`; raises a failure naming
// standard input when it cannot be read or holds more than `most` bytes.
void read_standard_input(ByteBuffer& bytes, std::size_t most);

// Waits for one key on the controlling terminal, without echo; returns at
// once where there is none.
void wait_for_key();

}  // namespace textio::posix
