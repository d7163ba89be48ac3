// The text mode (--text): each program's listed lines as UTF-8 text through the screen's glyph
// table, each followed by a line feed; no banner, pages, frames or prompts, no key read.
//
// Where: standard output; or with --output PATH the file PATH for one program, or the directory
// PATH (several programs, an existing directory, or a PATH ending in "/"; created when missing)
// with NAME.txt for each. Every output file is written under a temporary name and renamed when
// complete. Before anything is written, every output is checked against every program: two
// programs that would write the same file, or an output that is a program, are usage errors.
//
// A program that cannot be listed whole gets "dtk: PATH: message" on standard error, and the
// run goes on with the next one. A program saved as text (not empty, its first byte neither 255
// nor 254, no 0 before its first 26) is passed through line by line.
#pragma once

#include <chrono>
#include <functional>

#include "console/file_system.h"
#include "console/text_sink.h"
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
  // The workers of a batch when the command line names no number (--jobs): the host's choice.
  int defaultJobs = 1;
};

// Returns the exit status: 0 when every program was listed whole, 1 when one was not, 2 for a
// usage error (its message and the hint already written to standard error).
int runTextMode(const CommandLine& line, TextHost& host);

// "dtk: message" and "Try 'dtk --help'." on standard error; returns the status 2.
int reportUsageError(TextSink& errors, const std::string& message);

}  // namespace dtk
