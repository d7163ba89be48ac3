#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/run_end.h"
#include "host/fd_output.h"
#include "host/posix_signals.h"
#include "host/replacement_file.h"

namespace dtk {

namespace {

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class FdInputFile : public InputFile {
 public:
  // A regular file is read again from the offset it had when it was handed over (standard input
  // redirected from a file may stand past its start).
  // A file opened here by its name starts at 0; only one handed over needs asking.
  // size: a regular file's, as its fstat gave it.
  FdInputFile(int fd, FileId id, bool regular, off_t size, bool openedHere = false)
      : fd_(fd),
        id_(id),
        start_(!regular ? -1 : openedHere ? 0 : ::lseek(fd, 0, SEEK_CUR)),
        size_(size),
        at_(start_) {}
  ~FdInputFile() override { ::close(fd_); }
  FdInputFile(const FdInputFile&) = delete;
  FdInputFile& operator=(const FdInputFile&) = delete;

  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (ended_) return 0;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        // A regular file's short read that reaches the size its fstat gave is its end: no read
        // more is made to be told so. (A file whose size says nothing, as those of /proc, gives
        // short reads short of it, and is read on until a read gives nothing.)
        if (at_ >= 0) {
          at_ += n;
          ended_ = n > 0 && got < size && at_ == size_;
        }
        return 0;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor made non-blocking by whoever shares it (standard input, a FIFO opened
        // without waiting): nothing is there yet, so wait until something is. Its mode is left
        // as it is, since the other holders of it rely on it.
        awaitInput();
        continue;
      }
      if (errno != EINTR) return errno;
      // A pipe that gives nothing would keep the process waiting: a signal from outside ends the
      // read, and the run.
      checkSignal();
    }
  }

  FileId id() const override { return id_; }
  bool canRewind() const override { return start_ >= 0; }
  int rewind() override {
    if (start_ < 0) return ESPIPE;
    if (::lseek(fd_, start_, SEEK_SET) != start_) return errno;
    at_ = start_;
    ended_ = false;
    return 0;
  }

 private:
  void awaitInput() {
    checkSignal();
    pollfd waits[2] = {{fd_, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    if (::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) > 0 && (waits[1].revents & POLLIN) != 0) {
      drainSignalWake();
    }
    checkSignal();
  }

  int fd_;
  FileId id_;
  off_t start_;
  off_t size_;
  off_t at_;  // where a regular file is read (-1 for any other)
  bool ended_ = false;
};

// A file whose first bytes were read ahead: those first, then the rest of the file.
class AheadInputFile : public InputFile {
 public:
  AheadInputFile(std::vector<std::uint8_t> ahead, std::unique_ptr<InputFile> rest)
      : ahead_(std::move(ahead)), rest_(std::move(rest)) {}

  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    if (taken_ == ahead_.size()) return rest_->read(buffer, size, got);
    got = std::min(size, ahead_.size() - taken_);
    std::memcpy(buffer, ahead_.data() + taken_, got);
    taken_ += got;
    return 0;
  }
  FileId id() const override { return rest_->id(); }

 private:
  std::vector<std::uint8_t> ahead_;
  std::size_t taken_ = 0;
  std::unique_ptr<InputFile> rest_;
};

// The /F file: synced to the disk when it is closed, as the lister's files always were.
class SyncedOutputFile : public FdOutput {
 public:
  using FdOutput::FdOutput;

  int close() override {
    if (fd() < 0) return EBADF;
    int error = 0;
    while (::fsync(fd()) != 0) {
      if (errno == EINTR) continue;
      // A file system that cannot sync says so with these; nothing written was lost.
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) error = errno;
      break;
    }
    const int closed = closeFd();
    return error != 0 ? error : closed;
  }
};

// Opens a name for reading: any file but a directory, read front to back as it comes (a FIFO, a
// pipe through /dev/stdin or /dev/fd/N as process substitution gives, a device). The first open
// does not block, so that a device is not waited for; a FIFO is then opened again as cat opens
// it, waiting for its writer (a signal from outside ends that wait). Returns an fd, or -1 with
// the errno in error.
int openForReading(int dir, const char* name, struct stat& st, int& error) {
  int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    ::close(fd);
    return -1;
  }
  if (S_ISFIFO(st.st_mode)) {
    // Opened without blocking, a FIFO whose writer has not come yet reads as empty: its writer is
    // waited for on this descriptor, until there are bytes or the writer has come and gone.
    // (Closed and opened again, it would let a writer that was waiting in and cut it off, its
    // bytes lost, and then wait for a writer that never comes.)
    for (;;) {
      try {
        checkSignal();
      } catch (...) {
        ::close(fd);
        throw;
      }
      pollfd waits[2] = {{fd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
      const int ready = ::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        error = errno;
        ::close(fd);
        return -1;
      }
      if (waits[0].revents != 0) break;
      if ((waits[1].revents & POLLIN) != 0) drainSignalWake();
    }
    if (::fstat(fd, &st) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    return fd;
  }
  if (!S_ISREG(st.st_mode)) {
    // A device or socket is read as it comes: its reads wait for data.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

std::vector<std::string> PosixFileSystem::listNames(const std::string& directory) {
  std::vector<std::string> names;
  int fd = ::openat(dir_, directory.empty() ? "." : directory.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

int PosixFileSystem::openProgram(const std::string& path, std::unique_ptr<InputFile>& file) {
  int error = 0;
  struct stat st;
  const int fd = openForReading(dir_, path.c_str(), st, error);
  if (fd < 0) return error;
  file = std::make_unique<FdInputFile>(fd, idOf(st), S_ISREG(st.st_mode), st.st_size, true);
  return 0;
}

int PosixFileSystem::probeProgram(const std::string& path, FileId& id) {
  std::optional<bool> regular;
  return probeProgramKind(path, id, regular);
}

int PosixFileSystem::probeProgramKind(const std::string& path, FileId& id,
                                      std::optional<bool>& regular) {
  struct stat st;
  if (::fstatat(dir_, path.c_str(), &st, 0) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  id = idOf(st);
  regular = S_ISREG(st.st_mode);
  return 0;
}

int PosixFileSystem::openStandardInput(std::unique_ptr<InputFile>& file) {
  // A copy of the descriptor, so that closing the program leaves standard input open.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  file = std::make_unique<FdInputFile>(fd, idOf(st), S_ISREG(st.st_mode), st.st_size);
  if (!stdinAhead_.empty()) {
    file = std::make_unique<AheadInputFile>(std::move(stdinAhead_), std::move(file));
    stdinAhead_.clear();
  }
  return 0;
}

bool PosixFileSystem::standardInputHoldsData() {
  if (!stdinAhead_.empty()) return true;
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::vector<std::uint8_t> chunk(4096);
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got > 0) {
      chunk.resize(static_cast<std::size_t>(got));
      stdinAhead_ = std::move(chunk);
      return true;
    }
    if (got < 0 && errno == EINTR) {
      checkSignal();
      continue;
    }
    return false;  // empty, or unreadable: the usage screen
  }
}

int PosixFileSystem::createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) {
  // The permission bits of the file replaced are kept, as sed -i keeps them.
  struct stat old;
  const bool keep = ::fstatat(dir_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(old.st_mode);
  if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  int fd = ::openat(dir_, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  if (keep) ::fchmod(fd, old.st_mode & 0777);
  file = std::make_unique<SyncedOutputFile>(fd);
  return 0;
}

std::optional<FileId> PosixFileSystem::entryId(const std::string& path) {
  struct stat st;
  if (::fstatat(dir_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return idOf(st);
}

bool PosixFileSystem::isDirectory(const std::string& path) {
  struct stat st;
  return ::fstatat(dir_, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int PosixFileSystem::makeDirectory(const std::string& path) {
  // As mkdir -p: the missing parents too, and a directory that is there (or that another
  // process makes meanwhile) is no failure.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (::mkdirat(dir_, name.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && slash != 0) {
      if (const int parent = makeDirectory(name.substr(0, slash)); parent != 0) return parent;
      if (::mkdirat(dir_, name.c_str(), 0777) == 0) return 0;
      error = errno;
    }
  }
  if (error == EEXIST && isDirectory(name)) return 0;
  return error;
}

bool PosixFileSystem::isStandardOutput(const std::string& path) {
  if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") return true;
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  // What the path leads to, opened and then looked at.
  const int fd = ::openat(dir_, path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool same = ::fstat(fd, &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino;
  ::close(fd);
  return same;
}

int PosixFileSystem::openDirectory(const std::string& directory,
                                   std::shared_ptr<const OpenDirectory>& opened) {
  const std::lock_guard<std::mutex> hold(directoryLock_);
  if (!directory_ || directory != directoryName_) {
    const int fd = ::openat(dir_, directory.empty() ? "." : directory.c_str(),
                            O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    directory_ = std::make_shared<const OpenDirectory>(fd);
    directoryName_ = directory;
  }
  opened = directory_;
  return 0;
}

int PosixFileSystem::createReplacement(const std::string& path,
                                       std::unique_ptr<OutputFile>& file) {
  return create(path, false, file);
}

int PosixFileSystem::createWhereFree(const std::string& path, std::unique_ptr<OutputFile>& file) {
  return create(path, true, file);
}

int PosixFileSystem::create(const std::string& path, bool seenFree,
                            std::unique_ptr<OutputFile>& file) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return EISDIR;
  std::shared_ptr<const OpenDirectory> opened;
  if (const int error = openDirectory(directory, opened); error != 0) return error;
  return openReplacement(std::move(opened), name, seenFree, file);
}

}  // namespace dtk
