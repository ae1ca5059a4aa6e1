#include "door/door.h"
#include "textio/failure.h"
#include "textio/posix_file_host.h"

int main() {
  textio::PosixFileHost host;
  textio::Files files(host);
  door::Door door(files);
  try {
    door.run();
  } catch (const textio::Failure& f) {
    files.close_all();
    return f.number();
  }
  return 0;
}
