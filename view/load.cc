#include "view/load.h"

#include "product/configuration_file.h"
#include "product/list.h"
#include "render/render.h"
#include "textio/failure.h"
#include "textio/posix/standard_streams.h"

namespace view {

namespace {

constexpr textio::FileNumber kFile = 1;

// A network volume's client may call a file stale, or gone, when a server
// came back meanwhile: opened again by its name, it is read, as the door
// reads it, up to three times.
void read_whole(textio::Files& files, const std::string& path, textio::ByteBuffer& bytes) {
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    try {
      files.open(kFile, textio::NativeName{path, {}});
      files.read_all(kFile, bytes, product::kLargestList);
      files.close(kFile);
      return;
    } catch (const textio::Failure& f) {
      files.close_all();
      if (!f.gone_under_the_reader() || attempt == kTries) throw;
    }
  }
}

}  // namespace

render::Board read_board(textio::Files& files, const std::string& config, std::string today) {
  render::Board board;
  board.date = std::move(today);
  if (config.empty()) return board;
  const product::Configuration configuration = product::read_configuration(
      files, kFile, [&] { files.open(kFile, textio::NativeName{config, {}}); });
  board.bbs_name = configuration.bbs_name();
  board.sysop_name = configuration.sysop_name();
  return board;
}

std::string load_bulletin(textio::posix::PosixFileHost& host, textio::Files& files,
                          const std::string& name, textio::ByteBuffer& bytes,
                          render::Board& board) {
  if (name == "-") {
    textio::posix::read_standard_input(bytes, product::kLargestList);
    return {};
  }
  const std::string found = host.find_named(name);
  read_whole(files, found, bytes);
  board.changed = host.changed_utc(found);
  return found;
}

std::optional<std::string> not_text(std::string_view bytes) {
  // The text ends at a 0x1A byte, as the door reads it: what follows (a
  // SAUCE record, say) is no part of it.
  if (bytes.substr(0, bytes.find('\x1A')).find('\0') == std::string_view::npos) {
    return std::nullopt;
  }
  return "it holds NUL bytes";
}

std::optional<std::string> not_whole(std::string_view bytes) {
  if (render::is_ansi_art(bytes)) return std::nullopt;  // an export, not a list
  return product::what_the_list_lacks(bytes);
}

}  // namespace view
