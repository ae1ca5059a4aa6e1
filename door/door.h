// tallyon, the door: one run adds the current caller to the callers bulletin.
#pragma once

#include "door/configuration.h"
#include "textio/files.h"

namespace door {

class Door {
 public:
  explicit Door(textio::Files& files) : files_(files) {}

  // The run from start to end; raises the failure that stopped it.
  void run();

  const Configuration& configuration() const { return configuration_; }

 private:
  void read_configuration();

  textio::Files& files_;
  Configuration configuration_;
};

}  // namespace door
