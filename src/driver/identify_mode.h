// --identify: one line per file named or met in a walk, "NAME: description", as file(1) gives
// them; nothing is listed or written.
//
// A program file is read whole (see decode/identify.h). A directory is "directory"; a container
// (an archive, a disk image) is told with its kind and the count of its files, and its files
// follow it, each on its own line, so the container's line waits until the walk has left it. A
// file that cannot be read gets no line on standard output but "dtk: NAME: message" on standard
// error, as do the walk's problems; the exit status is then 1, else 0: a damaged program is
// identified, not failed.
#pragma once

#include "console/file_system.h"
#include "console/text_sink.h"
#include "console/walk.h"
#include "driver/command_line.h"

namespace dtk {

struct IdentifyHost {
  FileSystem& files;
  TextSink& out;     // standard output
  TextSink& errors;  // standard error
  Walk* walk = nullptr;  // none: every file is identified alone, containers too
};

// Returns the exit status.
int runIdentify(const CommandLine& line, IdentifyHost& host);

}  // namespace dtk
