// tallyon, the door: one run adds the current caller to the callers bulletin.
//
// The run is one straight sequence: read the configuration, read the bulletin,
// read the caller from DOOR.SYS, compose the caller line, write the bulletin
// back with the caller line above its two closing lines. A missing file sends
// the run to the fresh-bulletin path, which writes a new bulletin with its
// heading where none exists; every other failure is tried again, for a
// bounded time, before it is reported. Once the bulletin is in place the
// exports are made from the list the run wrote, after its lock is given
// back: under a lock of their own, and only while no newer list is in
// place (the run that wrote that one makes them).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "door/bulletin.h"
#include "door/bulletin_items.h"
#include "door/exports.h"
#include "door/new_list.h"
#include "product/configuration.h"
#include "render/formats.h"
#include "textio/screen/console.h"
#include "textio/files/files.h"
#include "textio/program/program.h"

namespace door {

// How long a run waits for another node's lock on the bulletin, and how long
// any one wait of a run may last before its watchdog ends it (a volume that
// stopped answering): the lock's wait and five seconds more.
inline constexpr std::chrono::seconds kLockWait{10};
inline constexpr std::chrono::seconds kStallLimit = kLockWait + std::chrono::seconds(5);

// A list another program changed (a sysop's editor, a restore) is taken
// only once it has stayed as it is: a second where it is whole (its heading
// and its closing lines where the door writes them), longer than any save
// pauses between its pieces; ten seconds where it is not, longer than a
// save in progress ever leaves it so, since a sysop may really have cut the
// list's end. A run waits for that, under the list's lock, three seconds at
// most (other nodes wait for the lock meanwhile); one that would wait
// longer ends with its report and writes nothing, and a later run takes
// the list.
inline constexpr std::chrono::seconds kWholeListQuiet{1};
inline constexpr std::chrono::seconds kCutListQuiet{10};
inline constexpr std::chrono::seconds kSettleWait{3};

struct CallerDetails {
  std::string name;
  std::string location;
  std::string speed;
};

// What the command line asks of a run besides its exports. Where the door
// reads its configuration and its caller from, when the BBS names them:
// native host paths; unset, tallyon.cfg in the current directory and
// DOOR.SYS in the configuration's drop file directory.
struct RunOptions {
  std::optional<std::string> configuration;
  std::optional<std::string> drop_file;  // the file, or the directory holding DOOR.SYS
  // The bulletin must be on a volume several machines share (--shared).
  bool shared = false;
  // The run log (--log), which no export may replace; empty for none.
  std::string log;
  // Callers are listed by the handle on DOOR.SYS line 36, where the board
  // writes one (--by-handle), not by the name on line 10.
  bool by_handle = false;
};

// A file the door reads, as the BBS names it (a native path) or as the
// configuration does (a DOS-style name).
using InputName = std::variant<textio::NativeName, std::string>;

class Door {
 public:
  Door(textio::Program& program, textio::Files& files, textio::Console& console,
       RunOptions options = {}, std::vector<render::Export> exports = {})
      : program_(program),
        files_(files),
        console_(console),
        options_(std::move(options)),
        exports_(program, files, std::move(exports),
                 std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait)) {}

  // The run from start to end; the program ends it.
  void run();

  // Removes the bulletin under its lock, so that the next caller starts a
  // new list and no run in progress brings the old one back; the exports
  // then show an empty list.
  void reset();

  const product::Configuration& configuration() const { return configuration_; }

 private:
  textio::Decision handle_failure();
  textio::Decision retry_or_report();
  void lock_bulletin(int position);
  void check_shared();
  // No export may replace one of the run's own files (exit status 2).
  void check_exports();
  InputName configuration_file() const;
  InputName drop_file() const;
  void read_configuration();
  void read_bulletin();
  // One read of the whole list: whether the file held still while it was
  // read, and whether (and how long ago) another program changed it.
  struct ListRead {
    bool held_still;
    std::optional<std::chrono::milliseconds> changed_outside;
  };
  ListRead read_bulletin_once();
  void read_drop_file();
  void compose_caller_line(Form form);
  // False when another program changed the list after the run read it:
  // nothing was put in place, and the run reads it again.
  bool write_bulletin();
  void fresh_bulletin();
  // The rewritten list: the first item as it is, the titles indented, the
  // rest as they stand, then the caller line and the two closing lines.
  void rewritten_list(const PieceSink& put) const;
  // Reserves the room `list` takes in the new version just opened.
  void reserve_room(const NewList& list);
  // Writes `list` into the new version open on the run's file, its space
  // reserved first.
  void write_list(const NewList& list);
  // Makes the exports of `list` once the caller is in (exports.h).
  void write_exports(const NewList& list);
  // Runs, as the statement at `position`, what makes the run's change (the
  // new list put in place, the list removed), keeping a failure that came
  // after the change for report_what_failed_afterwards.
  template <class Body>
  void make_the_change(int position, Body&& body);
  // Ends the run with the report of what failed after its work was done,
  // if anything did (exit status 3: the work is not to be done again).
  void report_what_failed_afterwards();

  textio::Program& program_;
  textio::Files& files_;
  textio::Console& console_;
  RunOptions options_;
  Exports exports_;
  product::Configuration configuration_;
  BulletinItems items_;
  CallerDetails caller_;
  std::string caller_line_;
  std::string closing_line_;
  std::optional<Afterwards> afterwards_;
};

}  // namespace door
