// The real terminal: the screen model presented on a POSIX tty, and the keys read from it.
//
// A full session (standard input and output both terminals) takes the terminal into raw mode (no
// echo, no line buffering, no flow control, no CR to NL; the signal keys stay, so Ctrl-C and
// Ctrl-\ interrupt and quit at any moment, as INT and QUIT from outside do), clears it and draws
// the model on the normal screen, so that the listing stays visible after the run. Frames are
// the renderer's diffs, each written in one write; a resize redraws everything at the new size
// (80x25 when the size cannot be read). Keys are read without blocking and wait in order; a
// Ctrl-C or Ctrl-\ that arrives as a byte raises its signal. Waiting sleeps in poll(2) on the
// terminal and the signal wake pipe, so a shown prompt costs no CPU. While a prompt waits, a
// window too small for the text of the page says so on its last row (hiddenNotice).
//
// A presenting session (standard output a terminal, the keys from a pipe or a file) draws the
// same way, while its keyboard passes on the keys of another source. The terminal's line
// discipline stays as it was but for echo, which is off while the session runs, so that keys
// typed at the terminal do not scribble over the drawn screen (they wait for the shell instead);
// the terminal's own Ctrl-C and Ctrl-Z stay signals. Echo is touched only while the process is in
// the terminal's foreground group: a background run draws but never changes the settings.
//
// A session that does not draw (Drawing::None, a terminal that takes no escape sequence) reads
// the keys raw in the same way and writes nothing at all; another presenter shows the model.
//
// restore() gives the terminal back exactly the settings it had (termios, cursor shown,
// attributes reset, auto-wrap on) with the cursor at the model's cursor and the rows below it
// cleared. A signal from outside (Ctrl-C, Ctrl-\\) leaves it as a quit does: the model the run
// handed over at its end (endOnSignal, the line ended below the prompt) is drawn first, within
// the bound of the restoring writes, so the shell's prompt comes on a fresh row. Ctrl-Z (or SIGTSTP) restores it, stops the process, and on resume takes its mode back
// and redraws the whole frame. Output that fails (EPIPE, EIO: the terminal went away) stops the
// presenting, not the run.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/terminal_renderer.h"

namespace dtk {

class TerminalSession {
 public:
  // How the model reaches the terminal: drawn with escape sequences, or not at all by the session
  // (a terminal that takes no escape sequence gets the plain frames of another presenter).
  enum class Drawing { Escapes, None };

  // Presents on outFd and reads keys raw from inFd. nullptr when either descriptor is not a
  // terminal or the settings cannot be read.
  // color: the attributes are sent as SGR colours (else glyphs and cursor moves only).
  static std::unique_ptr<TerminalSession> open(int inFd, int outFd,
                                               Drawing drawing = Drawing::Escapes,
                                               bool color = true);
  // Presents on outFd only; keyboard() passes on the keys of `keys`, which must outlive the
  // session. nullptr when outFd is not a terminal or its settings cannot be read.
  static std::unique_ptr<TerminalSession> openPresenting(int outFd, Keyboard& keys,
                                                         bool color = true);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  Presenter& presenter() { return presenter_; }
  // The terminal's keys, or the other source's for a presenting session; either way Ctrl-Z and
  // resizes are acted on while the lister waits.
  Keyboard& keyboard() { return keyboard_; }
  // Safe to call more than once; the destructor calls it too.
  void restore();
  // What restore() does with no memory to spare (out of memory, or a std::terminate): the
  // settings back, the attributes reset, the cursor shown and auto-wrap on, then a new line.
  void restoreWithoutMemory() noexcept;

 private:
  using Clock = std::chrono::steady_clock;

  class SessionPresenter : public Presenter {
   public:
    explicit SessionPresenter(TerminalSession& session) : session_(session) {}
    void showFrame(const Screen& screen) override;
    void progress(const Screen& screen) override;
    void beep() override;
    void endOnSignal(const Screen& screen) override;

   private:
    TerminalSession& session_;
  };

  class SessionKeyboard : public Keyboard {
   public:
    explicit SessionKeyboard(TerminalSession& session) : session_(session) {}
    std::string pollKey() override;
    void waitForKey() override;

   private:
    std::string pollTerminal();
    void waitForTerminal();
    TerminalSession& session_;
  };

  // inFd -1: a presenting session, keys from *source.
  TerminalSession(int inFd, int outFd, const termios& saved, Keyboard* source, Drawing drawing,
                  bool color);
  static std::unique_ptr<TerminalSession> start(int inFd, int outFd, Keyboard* source,
                                                Drawing drawing, bool color);

  bool presentingOnly() const { return inFd_ < 0; }
  // The descriptor whose settings the session changes: the keyboard's terminal, or the output's.
  int settingsFd() const { return presentingOnly() ? outFd_ : inFd_; }

  // Raw mode for a full session, echo off for a presenting one.
  void enterRaw();
  // Cursor, attributes and auto-wrap back, and the settings from the start.
  void leaveRaw();
  void querySize();
  // Writes to the terminal; ends early on a pending signal, or at the limit when one is given.
  void writeOut(std::string_view bytes,
                std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Draws the model: the difference from what was shown, or everything when the terminal's
  // content is not known. Nothing is written when nothing changed.
  void present(const Screen& now);
  // Turns the notice of hidden text on (a prompt waits) or off, drawing the change.
  void setNotice(bool wanted);
  // Acts on the signals noted since the last look: suspend, continue, resize.
  void serviceSignals();
  void suspend();
  // Reads whatever the terminal has, without blocking, into the key queue; whether a byte came.
  bool readInput();
  // Decoded keys into the queue (Ctrl-C counted ahead, Ctrl-Z noted); empties `decoded`.
  void takeKeys(std::vector<DecodedKey>& decoded);
  void queueKey(std::string key);
  // A terminal that hung up (POLLHUP, POLLERR, or readable with nothing to read) ends the keys: it
  // answers every poll at once, and waiting on would spin.
  void noteHangup(short revents);
  void flushLoneEscape();
  // Ctrl-C or Ctrl-\ that reached the reader as a byte.
  static void raiseFromTerminal(int signo);
  bool keyWaiting() const { return !keys_.empty() || inputEnded_; }

  int inFd_;
  int outFd_;
  termios saved_;
  Keyboard* source_;  // a presenting session's keys
  bool raw_ = false;  // the settings are changed and owed back
  bool restored_ = false;
  bool gone_ = false;  // output failed: present nothing more
  bool draws_ = true;  // Drawing::Escapes
  bool color_ = true;
  TermSize size_{kScreenRows, kScreenColumns};
  Screen shown_{};              // the model as last drawn
  // The model as a signal from outside left it: drawn as the terminal is given back.
  std::optional<Screen> final_;
  bool terminalKnown_ = false;  // whether the terminal shows shown_
  bool noticeWanted_ = false;   // a prompt waits
  std::string noticeShown_;     // the notice over shown_
  Clock::time_point lastProgress_{};

  // Keys typed ahead wait up to this many; a paste cannot grow memory.
  static constexpr int kMaxWaitingKeys = 4096;
  static constexpr int kEmptyReadableWaits = 3;

  KeyDecoder decoder_;
  std::deque<std::string> keys_;
  bool inputEnded_ = false;
  int emptyReadableWaits_ = 0;
  bool suspendRequested_ = false;
  Clock::time_point lastByte_{};

  SessionPresenter presenter_{*this};
  SessionKeyboard keyboard_{*this};
};

// The session that open() made and that has not been restored yet, or nullptr.
TerminalSession* activeTerminalSession();

}  // namespace dtk
