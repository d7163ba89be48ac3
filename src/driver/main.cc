// dtk: lists a BASIC program saved in tokenized form, a page at a time, as the PC lister did.
//
// The host pieces are chosen here. With standard output a terminal, the screen is drawn on it;
// otherwise every frame goes to standard output as plain text. Keys are read raw from the
// terminal when standard input and output are both terminals; otherwise they come from standard
// input when it is a pipe or a file, and never from a terminal that shows no prompt. Every
// ending exits with status 0; a signal from outside completes the output file, gives the
// terminal back and then ends the process by that same signal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <string>
#include <vector>

#include "host/lp_printer.h"
#include "console/plain_presenter.h"
#include "host/posix_file_system.h"
#include "host/posix_signals.h"
#include "host/posix_stream_keyboard.h"
#include "host/posix_terminal.h"
#include "host/posix_text_sink.h"
#include "driver/run.h"
#include "driver/run_options.h"

namespace {

// A descriptor 0, 1 or 2 that the caller left closed would be handed out again by the next open,
// and frames meant for standard output would land in the output file. Each closed one is opened
// on /dev/null first.
void keepStandardDescriptorsApart() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptorsApart();
  dtk::installSignalHandlers();
  const std::string commandText =
      dtk::commandTextFromArguments(std::vector<std::string>(argv + 1, argv + argc));

  dtk::PosixFileSystem files;
  dtk::LpPrinter printer(dtk::lpLimitsFromEnvironment());
  dtk::Screen screen;

  dtk::FdTextSink sink(STDOUT_FILENO);
  dtk::PlainPresenter plain(sink);
  dtk::PosixStreamKeyboard streamKeys(STDIN_FILENO);
  dtk::NoKeyboard noKeys;
  const bool keysFromTerminal = isatty(STDIN_FILENO);
  dtk::Keyboard& nonTerminalKeys = keysFromTerminal ? static_cast<dtk::Keyboard&>(noKeys)
                                                    : static_cast<dtk::Keyboard&>(streamKeys);

  // Declared after the key sources, which a presenting session uses and so must outlive it.
  std::unique_ptr<dtk::TerminalSession> terminal;
  if (isatty(STDOUT_FILENO)) {
    terminal = keysFromTerminal
                   ? dtk::TerminalSession::open(STDIN_FILENO, STDOUT_FILENO)
                   : dtk::TerminalSession::openPresenting(STDOUT_FILENO, nonTerminalKeys);
  }

  dtk::Presenter* presenter = &plain;
  dtk::Keyboard* keyboard = &nonTerminalKeys;
  if (terminal) {
    presenter = &terminal->presenter();
    keyboard = &terminal->keyboard();
  }

  dtk::RunHost host{*presenter, *keyboard, printer, files};
  try {
    dtk::runLister(commandText, screen, host);
    dtk::checkSignal();  // one that came while the last frame was written still ends the process
  } catch (const dtk::SignalRaised& raised) {
    if (terminal) terminal->restore();
    dtk::dieBySignal(raised.signalNumber);
  }
  if (terminal) terminal->restore();
  return 0;
}
