// The text mode (--text): each program's listed lines as UTF-8 text through the screen's glyph
// table, each followed by a line feed (CR LF with --crlf); no banner, pages, frames or prompts, no
// key read. With --dos the text is DOS text instead, as the interpreter saves a program as text:
// the stored bytes unchanged, CR LF after each line and one byte 26 at the end (of each file, or
// of all that standard output gets); refused when standard output is a terminal and the text
// would go there, since the program's control codes would act on it.
//
// Where: standard output; or with --output PATH the file PATH for one program, or the directory
// PATH (several programs, an existing directory, or a PATH ending in "/"; created when missing)
// with NAME.txt for each. Every output file is written under a temporary name and renamed when
// complete. Before anything is written, every output is checked against every program: two
// programs that would write the same file, or an output that is a program, are usage errors.
//
// A program that cannot be listed whole gets "dtk: PATH: message" on standard error, and the
// run goes on with the next one; so does a program cut short, after its lines. A program saved
// as text (see decode/text_save.h) is passed through line by line, streamed: nothing is held
// whole.
//
// With --jobs N (N > 1) and several programs or a collection, N threads list the programs side by
// side, each with buffers of its own, and what goes to standard output and standard error is
// written in the programs' order. Listing one program (listProgram, listInput and what they call)
// therefore runs on several threads at once: it reaches the run's state only through its Lane,
// the const members, the shared directory names under their lock, and the host's files.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "console/file_system.h"
#include "console/text_sink.h"
#include "console/walk.h"
#include "driver/command_line.h"

namespace dtk {

struct TextHost {
  FileSystem& files;
  TextSink& out;     // standard output
  TextSink& errors;  // standard error
  // Standard error is a terminal: a batch written to a directory shows its progress there.
  bool showProgress = false;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // Collections are walked through this; nullptr: every argument is a lone file.
  Walk* walk = nullptr;
  // The workers of a batch when the command line names no number (--jobs): the host's choice.
  int defaultJobs = 1;
  // Makes a blocking call of a worker return, once a signal from outside is pending (none: the
  // workers are only told to stop).
  std::function<void(std::thread&)> interruptWorker = nullptr;
  // Standard output is a terminal: DOS text is not written there.
  bool outIsTerminal = false;
  // The process ends when the run returns: what the run holds is left for the exit to take.
  bool endsProcess = false;
};

// Returns the exit status: 0 when every program was listed whole, 1 when one was not, 2 for a
// usage error (its message and the hint already written to standard error).
int runTextMode(const CommandLine& line, TextHost& host);

// "dtk: message" and "Try 'dtk --help'." on standard error; returns the status 2.
int reportUsageError(TextSink& errors, const std::string& message);

}  // namespace dtk
