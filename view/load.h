// What tallyview shows or writes: the bulletin's bytes, and the board they
// are of.
#pragma once

#include <optional>
#include <string>

#include "render/formats.h"
#include "textio/files/byte_buffer.h"
#include "textio/files/files.h"
#include "textio/posix/file_host.h"

namespace view {

// The BBS and sysop names from the TALLYON.CFG at the host path `config`
// (none when it is empty), read as the door reads them, and `today`: for the
// page title, the JSON and the SAUCE record. Raises the failure of a file
// that cannot be read.
render::Board read_board(textio::Files& files, const std::string& config, std::string today);

// Adds to `bytes` the bulletin `name` (found as the door finds it, or
// standard input for "-"), whole, and returns where it was found (empty for
// standard input); its last change goes into `board`. Raises the failure of
// a file that cannot be read.
std::string load_bulletin(textio::posix::PosixFileHost& host, textio::Files& files,
                          const std::string& name, textio::ByteBuffer& bytes,
                          render::Board& board);

// Why `bytes` cannot be shown as a bulletin, if it cannot: a NUL byte in its
// text makes it no text file.
std::optional<std::string> not_text(std::string_view bytes);

// What a list caught in the middle of a save, or cut short, lacks; nothing
// for a whole list or an export.
std::optional<std::string> not_whole(std::string_view bytes);

}  // namespace view
