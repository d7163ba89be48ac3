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
//
// A name the caller has just seen free (a batch looks at every output before it writes one) is
// not opened first: the new file is linked in under it straight away. Only when that finds the
// name taken (a file came there meanwhile) is it looked at, and what is there taken as above.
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

// name: one part, no "/", in the directory. seenFree: the caller has just seen no entry of that
// name, so it is not looked at before the new file is made; should one be there when the file is
// put in place, it is looked at then and taken as it would have been here. Returns an errno.
int openReplacement(std::shared_ptr<const OpenDirectory> directory, const std::string& name,
                    bool seenFree, std::unique_ptr<OutputFile>& file);

}  // namespace dtk
