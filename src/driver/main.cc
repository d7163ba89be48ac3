// dtk: lists a BASIC program saved in tokenized form, a page at a time, as the PC lister did, or
// converts programs to UTF-8 text.
//
// The command line is read (help, version and usage errors decided first), then the host pieces
// are chosen here. Text mode touches no terminal and reads no key. In screen mode, with standard
// output a terminal the screen is drawn on it; otherwise every frame goes to standard output as
// plain text, and none is made when that is the null device, where no one would see it. Keys come
// from the --keys file alone, or from the terminal that standard output shows; standard input is
// never taken for keys otherwise. A terminal that takes no escape sequence (TERM unset, empty or
// "dumb") gets the plain frames. A signal from outside completes the output file, gives the
// terminal back and then ends the process by that same signal.
//
// With no program named in screen mode, a program piped in on standard input is listed (as less
// reads a pipe); an empty standard input or a terminal gives the usage screen. What standard
// error says while a terminal shows the screen is held back until the terminal is given back.
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/name_quoting.h"
#include "console/plain_presenter.h"
#include "driver/collections.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/identify_mode.h"
#include "driver/text_mode.h"
#include "host/argument_scanner.h"
#include "host/code_page.h"
#include "host/key_source.h"
#include "host/lp_printer.h"
#include "host/posix_file_system.h"
#include "host/posix_walk.h"
#include "host/posix_signals.h"
#include "host/posix_stream_keyboard.h"
#include "host/posix_terminal.h"
#include "host/posix_text_sink.h"
#include "host/processors.h"
#include "host/posix_walk.h"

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

// Out of memory: said on standard error without allocating, and the process ends with the
// status of a failure (the terminal was given back by the caller).
[[noreturn]] void outOfMemory() {
  static constexpr char kMessage[] = "dtk: memory exhausted\n";
  ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)written;
  _exit(1);
}

// Whatever ends the process through std::terminate (an allocation that failed where no handler
// could take it, among others) gives the terminal back first.
[[noreturn]] void onTerminate() {
  if (dtk::TerminalSession* session = dtk::activeTerminalSession()) {
    session->restoreWithoutMemory();
  }
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      outOfMemory();
    } catch (...) {
    }
  }
  std::abort();
}

// How the screen reaches a terminal on standard output: TERM unset, empty or "dumb" names one
// that takes no escape sequence, which is written the plain frames while its keys are still read
// raw.
dtk::TerminalSession::Drawing terminalDrawing() {
  const char* term = std::getenv("TERM");
  const bool plain = term == nullptr || term[0] == '\0' || std::string_view(term) == "dumb";
  return plain ? dtk::TerminalSession::Drawing::None : dtk::TerminalSession::Drawing::Escapes;
}

// The keys and the presenting of a screen-mode run, chosen from the command line and the
// descriptors. Declared in this order so that the key sources outlive the session that uses
// them.
struct ScreenPieces {
  explicit ScreenPieces(bool plainOnTerminal)
      : plain(sink, plainOnTerminal ? dtk::PlainPresenter::Form::Terminal
                                    : dtk::PlainPresenter::Form::Pages) {}
  dtk::FdTextSink sink{STDOUT_FILENO};
  dtk::PlainPresenter plain;
  dtk::NoPresenter none;
  bool unseen = false;  // standard output is the null device: no plain frame is made
  std::optional<dtk::PosixStreamKeyboard> streamKeys;
  dtk::NoKeyboard noKeys;
  int terminalKeysFd = -1;
  bool closeTerminalKeys = false;
  std::unique_ptr<dtk::TerminalSession> terminal;
  bool draws = true;  // the session draws the screen; else the plain frames go to the terminal

  ~ScreenPieces() {
    terminal.reset();
    if (closeTerminalKeys) close(terminalKeysFd);
  }

  dtk::Presenter& presenter() {
    if (terminal && draws) return terminal->presenter();
    if (unseen) return none;
    return plain;
  }
  dtk::Keyboard& keyboard() {
    if (terminal) return terminal->keyboard();
    if (streamKeys) return *streamKeys;
    return noKeys;
  }
};

// Whether the terminal gets colours: --color=always, never, or auto (unless NO_COLOR is set to
// a value).
bool colorWanted(dtk::CommandLine::Color color) {
  if (color != dtk::CommandLine::Color::Auto) return color == dtk::CommandLine::Color::Always;
  const char* value = std::getenv("NO_COLOR");
  return value == nullptr || value[0] == '\0';
}

// Keys from the --keys file (keysFd), else from the terminal that standard output shows.
// onTerminal: whether standard output is a terminal.
void chooseScreenPieces(ScreenPieces& pieces, int keysFd, bool color, bool onTerminal) {
  const dtk::TerminalSession::Drawing drawing = terminalDrawing();
  pieces.draws = drawing == dtk::TerminalSession::Drawing::Escapes;
  pieces.unseen = !onTerminal && dtk::isNullDevice(STDOUT_FILENO);
  if (keysFd >= 0) {
    pieces.streamKeys.emplace(keysFd);
    if (onTerminal && pieces.draws) {
      pieces.terminal =
          dtk::TerminalSession::openPresenting(STDOUT_FILENO, *pieces.streamKeys, color);
    }
    return;
  }
  if (!onTerminal) return;
  pieces.terminalKeysFd = dtk::keyTerminal(pieces.closeTerminalKeys);
  if (pieces.terminalKeysFd >= 0) {
    pieces.terminal =
        dtk::TerminalSession::open(pieces.terminalKeysFd, STDOUT_FILENO, drawing, color);
  }
  if (!pieces.terminal && pieces.draws) {
    pieces.terminal = dtk::TerminalSession::openPresenting(STDOUT_FILENO, pieces.noKeys, color);
  }
}

// Standard error's words gathered while the terminal shows the screen.
struct HeldText : dtk::TextSink {
  std::string text;
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
};

// first: the first program's argument, looked at already (or not sought).
int runScreen(dtk::CommandLine line, int keysFd, dtk::FdTextSink& errors,
              dtk::SoughtArgument first) {
  dtk::PosixFileSystem files;
  // No program named: one piped in is listed, as less lists a pipe.
  if (line.programs.empty() && !(line.keysFile && *line.keysFile == "-") &&
      !isatty(STDIN_FILENO) && files.standardInputHoldsData()) {
    line.programs.push_back("-");
  }
  const bool usage = line.programs.empty();
  const bool onTerminal = isatty(STDOUT_FILENO) != 0;
  dtk::LpPrinter printer(dtk::lpLimitsFromEnvironment());
  dtk::Screen screen;
  ScreenPieces pieces(onTerminal);
  chooseScreenPieces(pieces, keysFd, colorWanted(line.color), onTerminal);
  HeldText held;
  // Without a terminal the screen's messages do not reach the user's eyes: they go to standard
  // error too.
  dtk::RunHost host{pieces.presenter(), pieces.keyboard(), printer, files,
                    onTerminal ? nullptr : &errors};
  dtk::PosixWalk walk;
  host.walk = &walk;
  host.notices = onTerminal ? static_cast<dtk::TextSink*>(&held) : &errors;
  // The terminal is given back as every way out leaves it; then what standard error was kept.
  auto giveBack = [&] {
    if (pieces.terminal) pieces.terminal->restore();
    pieces.plain.endLine();
    if (!held.text.empty()) errors.write(held.text);
  };
  int status = 0;
  try {
    status = dtk::runScreenMode(line, screen, host, &first);
    dtk::checkSignal();  // one that came while the last frame was written still ends the process
  } catch (const dtk::SignalRaised& raised) {
    giveBack();
    dtk::dieBySignal(raised.signalNumber);
  } catch (const std::bad_alloc&) {
    if (pieces.terminal) pieces.terminal->restoreWithoutMemory();
    outOfMemory();
  }
  giveBack();
  // The frames could not all be written (a full disk): said as cat says it. A reader that went
  // away (EPIPE) only stopped the presenting.
  if (const int error = pieces.sink.error(); error != 0 && error != EPIPE) {
    errors.write(std::string("dtk: standard output: ") + std::strerror(error) + "\n");
    status = 1;
  }
  if (usage && isatty(STDERR_FILENO)) {
    errors.write("Try 'dtk --help' for the Unix options.\n");
  }
  return status;
}

// --help and --version: a write that fails (a full disk) says so.
int writeInformation(const std::string& text, dtk::FdTextSink& errors) {
  dtk::FdTextSink out(STDOUT_FILENO);
  if (out.write(text)) return 0;
  const int error = out.error() != 0 ? out.error() : EIO;
  if (error != EPIPE) {
    errors.write(std::string("dtk: standard output: ") + std::strerror(error) + "\n");
  }
  return 1;
}

// Runs a mode that touches no terminal: a signal from outside ends the process by that signal,
// and running out of memory ends it with a message.
template <typename Mode>
int runWithoutTerminal(Mode&& mode) {
  try {
    const int status = mode();
    dtk::checkSignal();
    return status;
  } catch (const dtk::SignalRaised& raised) {
    dtk::dieBySignal(raised.signalNumber);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

int runText(const dtk::CommandLine& line, dtk::FdTextSink& errors) {
  dtk::PosixFileSystem files;
  dtk::FdTextSink out(STDOUT_FILENO);
  dtk::PosixWalk walk;
  dtk::TextHost host{files, out, errors, isatty(STDERR_FILENO) != 0};
  host.walk = &walk;
  host.defaultJobs = dtk::defaultJobs();
  host.interruptWorker = dtk::interruptThread;
  host.outIsTerminal = isatty(STDOUT_FILENO) != 0;
  host.endsProcess = true;
  return runWithoutTerminal([&] { return dtk::runTextMode(line, host); });
}

int runIdentify(const dtk::CommandLine& line, dtk::FdTextSink& errors) {
  dtk::PosixFileSystem files;
  dtk::PosixWalk walk;
  dtk::FdTextSink out(STDOUT_FILENO);
  dtk::IdentifyHost host{files, out, errors, &walk};
  return runWithoutTerminal([&] { return dtk::runIdentify(line, host); });
}

// The C library gives the top of the heap back to the system whenever 128 KiB of it are free,
// and asks for more in small steps: a run that frees its listing's buffers at its end gives those
// pages back just before it exits, and the next program of a batch faults them in again. The
// heap keeps what it has grown to (up to 64 MiB) and grows 1 MiB at a time; the pages it holds
// unused cost nothing until they are touched.
void keepTheHeap() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TOP_PAD, 1024 * 1024);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  keepTheHeap();
  std::set_terminate(onTerminate);
  keepStandardDescriptorsApart();
  dtk::FdTextSink errors(STDERR_FILENO);
  // An argument of a DOS option's form that names an existing entry is a path.
  dtk::PosixFileSystem lookup;
  const dtk::CommandLine line = dtk::interpretArguments(
      dtk::scanArguments(argc, argv),
      [&lookup](const std::string& path) { return lookup.entryId(path).has_value(); });
  // Only a run has anything to complete or give back when a signal comes: the handlers are set
  // for it alone (nothing before this point waits or writes).
  switch (line.action) {
    case dtk::CommandLine::Action::Help:
      dtk::ignoreOutputSignals();
      return writeInformation(dtk::helpText(), errors);
    case dtk::CommandLine::Action::Version:
      dtk::ignoreOutputSignals();
      return writeInformation(dtk::versionText(), errors);
    case dtk::CommandLine::Action::UsageError:
      dtk::ignoreOutputSignals();
      return dtk::reportUsageError(errors, line.error);
    case dtk::CommandLine::Action::Run:
      break;
  }
  dtk::installSignalHandlers();
  // The code page's glyphs, made once, before anything is shown.
  if (line.codePage != 437) {
    const std::optional<dtk::GlyphTable> glyphs = dtk::codePageGlyphs(line.codePage);
    if (!glyphs) {
      return dtk::reportUsageError(errors, "code page " + std::to_string(line.codePage) +
                                               ": the system's iconv has no " +
                                               dtk::iconvName(line.codePage));
    }
    dtk::useGlyphTable(*glyphs);
  }
  int keysFd = -1;
  if (line.keysFile) {
    int error = 0;
    keysFd = dtk::openKeysFile(*line.keysFile, error);
    if (keysFd < 0) {
      return dtk::reportUsageError(errors,
                                   dtk::quotedName(*line.keysFile) + ": " + std::strerror(error));
    }
  }
  if (line.identify) return runIdentify(line, errors);
  if (line.text) return runText(line, errors);
  // /F writes one program's listing: a collection holds any number, and a path inside a
  // container names one program only when it names a file there. That is told before the screen
  // is touched; the program, opened to be told, is listed from what was read of it. (Only
  // one program can come with /F. A file that reads once is left to be told by its run: opening
  // it here would wait for its writer.)
  dtk::SoughtArgument first;
  if (line.toFile && !line.programs.empty()) {
    dtk::PosixFileSystem files;
    dtk::PosixWalk walk;
    dtk::DirectoryNames names(files);
    for (const std::string& program : line.programs) {
      dtk::SoughtArgument sought =
          dtk::seekScreenArgument(program, line.recursive, files, names, walk, false);
      if (sought.collection) {
        sought.oneFile = dtk::namesOneFile(walk, *sought.collection);
        if (!sought.oneFile) {
          return dtk::reportUsageError(errors, "/F takes one program, not a collection");
        }
      }
      if (&program == &line.programs.front()) first = std::move(sought);
    }
  }
  return runScreen(line, keysFd, errors, std::move(first));
}
