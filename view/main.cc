// tallyview FILE: shows a callers bulletin as a caller sees it, or writes it
// in one of the forms the door exports.
#include <cstdio>
#include <new>
#include <string>

#include "product/host_names.h"
#include "textio/files/byte_buffer.h"
#include "textio/files/files.h"
#include "textio/posix/file_host.h"
#include "textio/posix/host_clock.h"
#include "view/load.h"
#include "view/options.h"
#include "view/report.h"
#include "view/show.h"

int main(int argc, char** argv) {
  view::Request request;
  if (const auto status = view::parse(argc, argv, request)) return *status;
  const std::string& name = request.file;
  const std::string shown_name = name == "-" ? "standard input" : name;
  try {
    // Run by root, a file written with -o is written as the owner of where
    // it goes (posix/owner.h): no link there leads root anywhere that owner
    // could not write. That place is walked to first, so that the list is
    // then read as that owner: no copy goes to anyone who could not read it.
    const bool writes = !request.output.empty();
    textio::posix::PosixFileHost host(
        textio::posix::DriveMap::from_environment(product::kDriveVariablePrefix),
        textio::posix::process_umask(), {.record_tag = product::kRecordTag},
        {.act_as_owner = writes});
    if (writes) {
      try {
        host.place_of_native(request.output);
      } catch (const textio::Failure& f) {
        return view::cannot("write", request.output, view::reason_of(f));
      }
    }
    textio::Files files(host);

    // A --config that cannot be read is refused whatever tallyview is asked to do.
    render::Board board;
    try {
      board = view::read_board(files, request.config, textio::posix::HostClock().today());
    } catch (const textio::Failure& f) {
      return view::cannot("read", request.config, view::reason_of(f));
    }

    textio::ByteBuffer bytes;
    std::string found;
    try {
      found = view::load_bulletin(host, files, name, bytes, board);
    } catch (const textio::Failure& f) {
      return view::cannot("read", shown_name, view::reason_of(f));
    }
    if (const auto why = view::not_text(bytes.view())) {
      std::fprintf(stderr, "tallyview: %s is not a text file (%s)\n", shown_name.c_str(),
                   why->c_str());
      return 1;
    }

    if (request.format) {
      try {
        view::write_form(*request.format, board, bytes.view(), files, request.output, found);
      } catch (const textio::Failure& f) {
        return view::cannot("write", request.output, view::reason_of(f));
      }
    } else {
      view::show(bytes.view());
    }
    // Said after the list, which may start by clearing the screen.
    if (const auto lacks = view::not_whole(bytes.view())) {
      std::fprintf(stderr, "tallyview: %s is not a whole list (%s); shown as it is\n",
                   shown_name.c_str(), lacks->c_str());
    }
    return 0;
  } catch (const std::bad_alloc&) {
    std::fputs("tallyview: out of memory\n", stderr);
    return 1;
  }
}
