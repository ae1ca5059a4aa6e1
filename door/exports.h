// The list's exports: the files --export names (or the reset finds kept
// beside the list), checked before anything is written, then made from the
// list the run wrote once the caller is in, under the exports' own lock,
// each put in place as the bulletin is, and written down beside the list
// (BULLETIN.EXPORTS) for the reset.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/new_list.h"
#include "render/formats.h"
#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/program/program.h"

namespace door {

// A failure that came after the run's work was done, and the position of
// the statement it arose at: reported once the run has done the rest.
using Afterwards = std::pair<textio::Failure, int>;

class Exports {
 public:
  // `lock_wait`: how long a run waits for another run's exports lock.
  Exports(textio::Program& program, textio::Files& files, std::vector<render::Export> targets,
          std::chrono::milliseconds lock_wait)
      : program_(program), files_(files), targets_(std::move(targets)), lock_wait_(lock_wait) {}

  bool empty() const { return targets_.empty(); }

  // The exports the runs that made them wrote down beside `bulletin`: the
  // reset's, where its command line names none. None kept: none.
  void read_kept(const std::string& bulletin);

  // Refuses (exit status 2) an export that would replace one of the run's
  // own files: the bulletin, its two lock files, each of `own` (what it is
  // and which file) or another export. One that cannot be known yet (a
  // directory not there) is reported when it is made.
  void check(const std::string& bulletin,
             std::vector<std::pair<std::string, textio::FileKey>> own);

  // Makes every export of `list`, the list this run put in place as
  // `bulletin`, whose lock recorded `version`: only while that list is the
  // one in place (a run that wrote a newer one makes them), all at once,
  // then each that failed on its own for the retry bound unless the disk is
  // full. What failed first, if anything, is returned: the caller is listed
  // already, and nothing here takes that back.
  std::optional<Afterwards> make(const std::string& bulletin, const std::string& version,
                                 const render::Board& board, const NewList& list);

 private:
  bool lock_while_current(const std::string& bulletin, const std::string& version);
  std::optional<textio::Failure> publish(const render::Export& target, const std::string& bulletin,
                                         const render::Board& board, const NewList& list);
  std::optional<Afterwards> keep(const std::string& bulletin);
  std::string kept_text() const;

  textio::Program& program_;
  textio::Files& files_;
  std::vector<render::Export> targets_;
  std::chrono::milliseconds lock_wait_;
};

}  // namespace door
