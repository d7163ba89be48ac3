/*
 * Chooses the descriptor that keys are read from, either a named source or the terminal, and lets
 * the caller tell whether it has to close it.
 */
#include "host/key_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dtk {

int openKeysFile(const std::string& path, int& error) {
  error = 0;
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      error = errno;
      return -1;
    }
    // Read blocking from now on; the keyboard polls before it reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // Opening a directory read-only succeeds, so it is caught only here.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else {
    return fd;
  }
  // The errno is already saved, so close() cannot overwrite it.
  if (fd != STDIN_FILENO) ::close(fd);
  return -1;
}

int keyTerminal(bool& opened) {
  opened = false;
  if (!::isatty(STDOUT_FILENO)) return -1;
  struct stat in;
  struct stat out;
  // Equal st_rdev values mean both descriptors are on the same terminal device.
  if (::isatty(STDIN_FILENO) && ::fstat(STDIN_FILENO, &in) == 0 &&
      ::fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev) {
    return STDIN_FILENO;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  opened = true;
  return fd;
}

}  // namespace dtk
