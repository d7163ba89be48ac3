#include "host/posix_terminal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/fd_write.h"
#include "host/posix_signals.h"
#include "base/run_end.h"

namespace dtk {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(30);
constexpr auto kEscapeWait = std::chrono::milliseconds(50);
// Ctrl-C and Ctrl-\ as bytes, when they reach the reader (typed while the terminal was raw, or
// with the terminal's signal keys switched off): the interrupt and the quit signal still.
constexpr std::string_view kInterruptKey = "\x03";
constexpr std::string_view kQuitKey = "\x1c";
// The bound of the writes that give the terminal back: restoring never keeps the process alive.
constexpr std::chrono::milliseconds kRestoreLimit{200};

TerminalSession* gActiveSession = nullptr;

// TCSADRAIN waits until the output is sent, which a terminal stopped by XOFF never does: once a
// signal from outside is pending, and when the settings are given back, they take effect at once
// (the session never changes the output flags, so the bytes still queued are sent the same way).
//
//
// From the background, the call stops the process by SIGTTOU, and once continued it is tried
// again: a signal from outside that came meanwhile ends that loop (`timeout` sends TERM and then
// CONT to a job stopped so). Giving the terminal back is done with SIGTTOU blocked (see
// TtouBlocked), which lets the calls through instead of stopping the process again.
int setAttributes(int fd, const termios& settings, bool drain = true) {
  int result;
  do {
    result = tcsetattr(fd, drain && gPendingSignal == 0 ? TCSADRAIN : TCSANOW, &settings);
  } while (result != 0 && errno == EINTR && gPendingSignal == 0);
  return result;
}

// While it lives, SIGTTOU is blocked: a process in the background then changes the settings
// and writes to the terminal (with TOSTOP) without being stopped.
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &before_);
  }
  ~TtouBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t before_;
};

// Whether this process's group is the terminal's foreground group.
bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

}  // namespace

TerminalSession* activeTerminalSession() { return gActiveSession; }

std::unique_ptr<TerminalSession> TerminalSession::open(int inFd, int outFd, Drawing drawing,
                                                       bool color) {
  if (inFd < 0 || !isatty(inFd) || !isatty(outFd)) return nullptr;
  return start(inFd, outFd, nullptr, drawing, color);
}

std::unique_ptr<TerminalSession> TerminalSession::openPresenting(int outFd, Keyboard& keys,
                                                                 bool color) {
  if (!isatty(outFd)) return nullptr;
  return start(-1, outFd, &keys, Drawing::Escapes, color);
}

std::unique_ptr<TerminalSession> TerminalSession::start(int inFd, int outFd, Keyboard* source,
                                                        Drawing drawing, bool color) {
  termios saved{};
  if (tcgetattr(inFd >= 0 ? inFd : outFd, &saved) != 0) return nullptr;
  std::unique_ptr<TerminalSession> session(
      new TerminalSession(inFd, outFd, saved, source, drawing, color));
  gActiveSession = session.get();
  setSuspendHandling(true);
  session->enterRaw();
  session->querySize();
  session->present(session->shown_);
  return session;
}

TerminalSession::TerminalSession(int inFd, int outFd, const termios& saved, Keyboard* source,
                                 Drawing drawing, bool color)
    : inFd_(inFd),
      outFd_(outFd),
      saved_(saved),
      source_(source),
      draws_(drawing == Drawing::Escapes),
      color_(color) {}

TerminalSession::~TerminalSession() { restore(); }

void TerminalSession::enterRaw() {
  // Once a signal from outside is pending the terminal is about to be given back; from the
  // background, trying would only stop the process again by SIGTTOU.
  if (gPendingSignal != 0) return;
  termios changed = saved_;
  if (presentingOnly()) {
    // Only the foreground group may change the settings (another one is stopped by SIGTTOU for
    // trying): in the background the screen is drawn with the settings as they are.
    if (!inForeground(outFd_)) return;
    // Typed keys wait unseen for the shell; line editing and the signal keys stay as they were.
    changed.c_lflag &= ~(ECHO | ECHONL);
  } else {
    changed.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // ISIG stays: Ctrl-C, Ctrl-\ and Ctrl-Z are the terminal's signals, at any moment.
    changed.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    // Reads return at once with what is there: pollKey never blocks.
    changed.c_cc[VMIN] = 0;
    changed.c_cc[VTIME] = 0;
  }
  if (setAttributes(settingsFd(), changed) == 0) raw_ = true;
}

void TerminalSession::leaveRaw() {
  if (!gone_ && draws_) {
    // The notice is the presenter's, not the model's: it goes before the terminal is given back.
    std::string text;
    if (final_) {
      // The end a signal left: drawn as at a quit, with the notice taken away.
      text = renderFrame(terminalKnown_ ? &shown_ : nullptr, *final_, size_, color_,
                         {noticeShown_, {}});
      shown_ = *final_;
      final_.reset();
    } else if (terminalKnown_ && !noticeShown_.empty()) {
      text = renderFrame(&shown_, shown_, size_, color_, {noticeShown_, {}});
    }
    text += renderEnd(shown_, size_);
    writeOut(text, kRestoreLimit);
  }
  noticeWanted_ = false;
  noticeShown_.clear();
  // A presenting session that was moved to the background leaves the settings to the shell that
  // now owns the terminal (and that has set them up for itself).
  if (raw_ && (!presentingOnly() || inForeground(outFd_))) {
    setAttributes(settingsFd(), saved_, false);
  }
  raw_ = false;
}

void TerminalSession::restore() {
  if (restored_) return;
  restored_ = true;
  const TtouBlocked unstoppable;
  try {
    leaveRaw();
  } catch (const std::bad_alloc&) {
    restoreWithoutMemory();
  }
  setSuspendHandling(false);
  if (gActiveSession == this) gActiveSession = nullptr;
}

void TerminalSession::restoreWithoutMemory() noexcept {
  if (restored_ && !raw_) return;  // given back already
  const TtouBlocked unstoppable;
  if (draws_ && !gone_) {
    static constexpr char kEnd[] = "\x1b[0m\x1b[?7h\x1b[?25h\r\n";
    const InterruptAfter bound(kRestoreLimit);
    ssize_t written = ::write(outFd_, kEnd, sizeof kEnd - 1);
    (void)written;  // a terminal that takes nothing now is left as it is
  }
  if (raw_ && (!presentingOnly() || inForeground(outFd_))) {
    setAttributes(settingsFd(), saved_, false);
  }
  raw_ = false;
  restored_ = true;
  if (gActiveSession == this) gActiveSession = nullptr;
}

void TerminalSession::querySize() {
  winsize window{};
  if (ioctl(outFd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    size_ = {window.ws_row, window.ws_col};
  } else {
    size_ = {kScreenRows, kScreenColumns};
  }
}

void TerminalSession::writeOut(std::string_view bytes,
                               std::optional<std::chrono::milliseconds> limit) {
  if (gone_ || bytes.empty()) return;
  switch (writeWhole(outFd_, bytes, limit)) {
    case WriteResult::Done:
      return;
    case WriteResult::Interrupted:
    case WriteResult::TimedOut:
      // A signal from outside ends the run, or the terminal takes nothing: the rest of this
      // frame does not matter, and the terminal's content is no longer known.
      terminalKnown_ = false;
      return;
    case WriteResult::Failed:
      gone_ = true;  // EPIPE, EIO and the like: the terminal has gone away
      return;
  }
}

void TerminalSession::present(const Screen& now) {
  if (restored_ || gone_ || !draws_) return;
  std::string notice = noticeWanted_ ? hiddenNotice(now, size_) : std::string();
  if (terminalKnown_ && now == shown_ && notice == noticeShown_) return;
  std::string frame = terminalKnown_
                          ? renderFrame(&shown_, now, size_, color_, {noticeShown_, notice})
                          : renderFrame(nullptr, now, size_, color_, {{}, notice});
  shown_ = now;
  noticeShown_ = std::move(notice);
  terminalKnown_ = true;
  writeOut(frame);
}

void TerminalSession::setNotice(bool wanted) {
  if (noticeWanted_ == wanted) return;
  noticeWanted_ = wanted;
  present(shown_);
}

void TerminalSession::serviceSignals() {
  if (restored_) return;
  if (takeSuspendRequest() || suspendRequested_) suspend();
  if (takeContinue()) {
    // Stopped and continued from outside (SIGSTOP): the shell may have taken the terminal back.
    enterRaw();
    terminalKnown_ = false;
  }
  if (takeResize()) {
    querySize();
    terminalKnown_ = false;
  }
  if (!terminalKnown_) present(shown_);
}

void TerminalSession::suspend() {
  suspendRequested_ = false;
  leaveRaw();
  stopProcess();
  takeContinue();
  takeSuspendRequest();
  enterRaw();
  querySize();
  terminalKnown_ = false;
  present(shown_);
}

bool TerminalSession::readInput() {
  // Once a signal from outside is pending the run winds up: no key matters any more, and a read
  // from the background would stop the process again by SIGTTIN.
  if (restored_ || inputEnded_ || presentingOnly() || gPendingSignal != 0) return false;
  std::vector<DecodedKey> decoded;
  unsigned char buffer[256];
  bool gotBytes = false;
  for (;;) {
    ssize_t got = read(inFd_, buffer, sizeof buffer);
    if (got > 0) {
      for (ssize_t index = 0; index < got; ++index) decoder_.feed(buffer[index], decoded);
      lastByte_ = Clock::now();
      gotBytes = true;
      // Taken piece by piece, so that a long paste meets the queue's bound as it comes.
      takeKeys(decoded);
      continue;
    }
    if (got < 0 && errno == EINTR && gPendingSignal == 0) continue;
    if (got < 0 && errno == EIO) inputEnded_ = true;
    break;  // 0: nothing more waiting (VMIN 0)
  }
  if (gotBytes) emptyReadableWaits_ = 0;
  return gotBytes;
}

void TerminalSession::takeKeys(std::vector<DecodedKey>& decoded) {
  for (DecodedKey& key : decoded) {
    if (key.kind == DecodedKey::Kind::Suspend) {
      suspendRequested_ = true;
    } else if (key.text == kInterruptKey) {
      raiseFromTerminal(SIGINT);
    } else if (key.text == kQuitKey) {
      raiseFromTerminal(SIGQUIT);
    } else {
      queueKey(std::move(key.text));
    }
  }
  decoded.clear();
}

void TerminalSession::queueKey(std::string key) {
  // As a PC's keyboard buffer did, a full queue drops the keys that come later.
  if (keys_.size() < kMaxWaitingKeys) keys_.push_back(std::move(key));
}

void TerminalSession::noteHangup(short revents) {
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    readInput();  // what the terminal still held
    inputEnded_ = true;
    return;
  }
  // Readable, yet the read finds nothing: a descriptor that was hung up. Only a few such waits in a
  // row count, so that a byte taken by another reader of the terminal does not end the keys.
  if ((revents & POLLIN) != 0 && !readInput() && ++emptyReadableWaits_ >= kEmptyReadableWaits) {
    inputEnded_ = true;
  }
}

void TerminalSession::raiseFromTerminal(int signo) {
  // The same as the terminal's own signal key: the process's disposition decides (an ignored
  // signal stays ignored), and a handled one ends the run at its next check.
  raise(signo);
}

void TerminalSession::flushLoneEscape() {
  if (!decoder_.pending() || Clock::now() - lastByte_ < kEscapeWait) return;
  std::vector<DecodedKey> decoded;
  decoder_.flush(decoded);
  for (DecodedKey& key : decoded) queueKey(std::move(key.text));
}

void TerminalSession::SessionPresenter::showFrame(const Screen& screen) {
  session_.serviceSignals();
  session_.present(screen);
  // Progress frames count from the last frame drawn, or from the end of the wait that follows it
  // (see waitForKey): a page listed after a key is drawn once, not half-way as well.
  session_.lastProgress_ = Clock::now();
}

void TerminalSession::SessionPresenter::progress(const Screen& screen) {
  // The listing goes on: no prompt waits any more.
  session_.noticeWanted_ = false;
  Clock::time_point now = Clock::now();
  if (now - session_.lastProgress_ < kProgressInterval) return;
  session_.lastProgress_ = now;
  // Keys typed meanwhile are taken now, so that Ctrl-Z acts while a long listing is written.
  session_.readInput();
  session_.serviceSignals();
  session_.present(screen);
}

void TerminalSession::SessionPresenter::endOnSignal(const Screen& screen) {
  if (!session_.restored_) session_.final_ = screen;
}

void TerminalSession::SessionPresenter::beep() {
  if (!session_.restored_) session_.writeOut("\a");
}

std::string TerminalSession::SessionKeyboard::pollKey() {
  std::string key;
  if (!session_.presentingOnly()) {
    key = pollTerminal();
  } else {
    session_.serviceSignals();
    key = session_.source_->pollKey();
  }
  // The prompt is answered: the notice goes with the next frame.
  if (!key.empty()) session_.noticeWanted_ = false;
  return key;
}

void TerminalSession::SessionKeyboard::waitForKey() {
  // A prompt waits: what the window cannot show is said on its last row.
  session_.setNotice(true);
  if (!session_.presentingOnly()) {
    waitForTerminal();
    session_.lastProgress_ = Clock::now();
    return;
  }
  TerminalSession& s = session_;
  // The source's wait returns early on a signal (EINTR); the wake pipe is not watched here, so
  // it is only kept from filling.
  drainSignalWake();
  s.serviceSignals();
  if (s.restored_ || gPendingSignal != 0) return;
  s.source_->waitForKey();
  s.serviceSignals();
  s.lastProgress_ = Clock::now();
}

std::string TerminalSession::SessionKeyboard::pollTerminal() {
  TerminalSession& s = session_;
  s.readInput();
  s.serviceSignals();
  s.flushLoneEscape();
  // Ctrl-C or Ctrl-\ read as a byte: the run ends at its next check, no key answers before.
  if (gPendingSignal != 0) return {};
  if (!s.keys_.empty()) {
    std::string key = std::move(s.keys_.front());
    s.keys_.pop_front();
    return key;
  }
  if (s.inputEnded_ || s.restored_) return "\r";
  return {};
}

void TerminalSession::SessionKeyboard::waitForTerminal() {
  TerminalSession& s = session_;
  s.serviceSignals();
  s.readInput();
  s.flushLoneEscape();
  if (s.keyWaiting() || s.restored_ || gPendingSignal != 0 || s.suspendRequested_) return;
  int timeout = -1;
  if (s.decoder_.pending()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kEscapeWait -
                                                                      (Clock::now() - s.lastByte_));
    timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
  }
  pollfd fds[2] = {{s.inFd_, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  int ready = poll(fds, signalWakeFd() >= 0 ? 2 : 1, timeout);
  if (ready > 0) {
    if (fds[1].revents & POLLIN) drainSignalWake();
    s.noteHangup(fds[0].revents);
  }
  s.serviceSignals();
}

}  // namespace dtk
