/*
 * Hands out the scripted keys in order, and throws when none is left instead of waiting.
 */
#include "textio/testing/scripted_console.h"

#include <stdexcept>

namespace textio::testing {

Key ScriptedKeyboard::read_key() {
  if (keys_.empty()) throw std::logic_error("the key script ran out");
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace textio::testing
