// Where the page prompt's keys come from.
#pragma once

#include <string>

namespace dtk {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The oldest waiting key: one character, or code 0 and a scan code for a key without a
  // character. Empty when no key is waiting. Never blocks. With no source of keys left (end of
  // input), answers "\r", so that a run without a keyboard lists the whole program.
  virtual std::string pollKey() = 0;
  // Sleeps until a key may be waiting; may return early. Uses no CPU while it waits.
  virtual void waitForKey() = 0;
};

}  // namespace dtk
