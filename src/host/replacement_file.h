// New output files that take the place of a name only when they are complete.
//
// The name's last part is opened first (without following a link) and what was opened decides:
// a character device or FIFO, also one that a link leads to (/dev/null, /dev/tty, a pipe made by
// mkfifo), is written to as it is, since replacing it would take it away; a directory is
// refused; anything else (a regular file, a link to one, a dangling link, nothing) gets a new
// file. A name is never looked at first and opened after, so a link that another user of the
// directory points elsewhere between the two can never make the output land in a file of that
// user's choosing: a link is replaced, not followed, unless what it leads to is a device or FIFO,
// and then exactly the file opened is written.
//
// The new file is made with O_TMPFILE where the file system has it: it has no name while it is
// written, so nothing is left behind if the process dies, even by SIGKILL; when complete it is
// linked in under the final name (a name that already exists: under a temporary name in the
// same directory, then renamed over the old one, which is atomic). Elsewhere it is written
// under that temporary name from the start, as before. A file it replaces gives it its
// permission bits (as sed -i does).
#pragma once

#include <memory>
#include <string>

#include "console/file_system.h"

namespace dtk {

// A directory opened for the outputs in it (O_PATH is enough), closed when the last file made in
// it and the caller have let it go.
class OpenDirectory {
 public:
  explicit OpenDirectory(int fd) : fd_(fd) {}
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// name: one part, no "/", in the directory. Returns an errno.
int openReplacement(std::shared_ptr<const OpenDirectory> directory, const std::string& name,
                    std::unique_ptr<OutputFile>& file);

}  // namespace dtk
