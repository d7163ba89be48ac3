// Keys without a terminal. From a pipe or a file, each byte is one key, in the order of the data;
// once the data ends (or cannot be read), every prompt is answered with Enter, so a run fed fewer
// keys than it has pages lists the whole program. With no source of keys at all (standard input
// a terminal while standard output is not), NoKeyboard answers every prompt at once.
#pragma once

#include <deque>

#include "console/keyboard.h"

namespace dtk {

class PosixStreamKeyboard : public Keyboard {
 public:
  // fd is not owned.
  explicit PosixStreamKeyboard(int fd) : fd_(fd) {}

  std::string pollKey() override;
  // Sleeps in poll(2) for at most kWaitSlice, less when data or a signal comes.
  void waitForKey() override;

  static constexpr int kWaitSliceMs = 100;

 private:
  void readAvailable();

  int fd_;
  std::deque<char> keys_;
  bool ended_ = false;
};

class NoKeyboard : public Keyboard {
 public:
  std::string pollKey() override { return "\r"; }
  void waitForKey() override {}
};

}  // namespace dtk
