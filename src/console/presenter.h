// Shows the screen model to the user. Nothing but a presenter writes to standard output.
#pragma once

#include "console/held_rows.h"
#include "console/screen.h"

namespace dtk {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // A whole frame: before the lister waits for a key, and once at the end of the run.
  virtual void showFrame(const Screen& screen) = 0;
  // Whether this presenter makes its frames from text and so can take listed lines held back
  // from the cells (see HeldRows). The console then shows each frame by showHeldFrame(), and
  // progress() gets the cells without the rows held.
  virtual bool takesHeldRows() const { return false; }
  // A whole frame: the screen with the held rows in place of their cells (held is the console's
  // own, valid during the call only).
  virtual void showHeldFrame(const Screen& screen, const HeldRows& held) {
    (void)held;
    showFrame(screen);
  }
  // Called after every listed line; a presenter may show progress (a terminal does, at most about
  // every 30 ms) or ignore it.
  virtual void progress(const Screen& screen) { (void)screen; }
  // Whether this presenter shows nothing at all: no frame, no listed line, no progress and no
  // beep (it says so once, for its whole life). The console then keeps no screen for it: it
  // neither writes the listed lines into the cells nor holds them, calls no progress(), and what
  // the run writes at the cursor, and the clears, leave the cells as they are.
  virtual bool showsNothing() const { return false; }
  // The console wrote code 7.
  virtual void beep() {}
  // Hands over whatever showFrame() held back to gather into larger writes. Called before the
  // lister sleeps waiting for a key and when the run ends (not on a signal from outside, after
  // which nothing more is shown).
  virtual void flush() {}
  // Whether the run shows one more frame after a quit. Without a terminal it would only repeat
  // the page scrolled by a row; on a terminal it takes the prompt away.
  virtual bool showsFrameAfterQuit() const { return true; }
  // A signal from outside ends the run: the screen as the run leaves it (the line ended as at a
  // quit), for a presenter that gives its terminal back alike at every way out. Nothing is
  // written here.
  virtual void endOnSignal(const Screen& screen) { (void)screen; }
};

// Shows nothing: standard output is where no one sees a frame (the null device), so none is made.
// Nor is anything written into the cells or held: no one reads them.
class NoPresenter final : public Presenter {
 public:
  void showFrame(const Screen&) override {}
  bool takesHeldRows() const override { return true; }
  void showHeldFrame(const Screen&, const HeldRows&) override {}
  bool showsNothing() const override { return true; }
};

}  // namespace dtk
