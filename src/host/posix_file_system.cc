#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/run_end.h"

namespace dtk {

namespace {

class FdInputFile : public InputFile {
 public:
  explicit FdInputFile(int fd) : fd_(fd) {}
  ~FdInputFile() override { ::close(fd_); }
  FdInputFile(const FdInputFile&) = delete;
  FdInputFile& operator=(const FdInputFile&) = delete;

  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
      // A pipe that gives nothing would keep the process waiting: a signal from outside ends the
      // read, and the run.
      checkSignal();
    }
  }

 private:
  int fd_;
};

class FdOutputFile : public OutputFile {
 public:
  explicit FdOutputFile(int fd) : fd_(fd) {}
  ~FdOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FdOutputFile(const FdOutputFile&) = delete;
  FdOutputFile& operator=(const FdOutputFile&) = delete;

  int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override {
    written = 0;
    if (fd_ < 0) return EBADF;
    while (written < size) {
      // A disk that fills up part way takes what fits and fails the next call with ENOSPC.
      ssize_t n = ::write(fd_, bytes + written, size - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;  // a regular file that takes nothing: no room we can name
      written += static_cast<std::size_t>(n);
    }
    return 0;
  }

  int truncate(std::uint64_t length) override {
    if (fd_ < 0) return EBADF;
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int close() override {
    if (fd_ < 0) return EBADF;
    int error = 0;
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      // A file system that cannot sync says so with these; nothing written was lost.
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) error = errno;
      break;
    }
    // The descriptor is released even when close() reports EINTR; the data was synced above.
    if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
};

// Opens a name for reading without blocking, accepting only a regular file. Returns an fd, or -1
// with the errno in error.
int openRegularForReading(int dir, const char* name, int extraFlags, int& error) {
  int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::vector<std::string> PosixFileSystem::listNames() {
  std::vector<std::string> names;
  int fd = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

int PosixFileSystem::openProgram(const std::string& name, std::unique_ptr<InputFile>& file,
                                 bool& created) {
  created = false;
  int error = 0;
  // Two rounds: a file that appears between the failed open and the exclusive create is opened.
  for (int round = 0; round < 2; ++round) {
    int fd = openRegularForReading(dir_, name.c_str(), 0, error);
    if (fd >= 0) {
      file = std::make_unique<FdInputFile>(fd);
      return 0;
    }
    if (error != ENOENT) return error;
    fd = openRegularForReading(dir_, name.c_str(), O_CREAT | O_EXCL, error);
    if (fd >= 0) {
      created = true;
      file = std::make_unique<FdInputFile>(fd);
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return error;
}

int PosixFileSystem::createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) {
  if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  int fd = ::openat(dir_, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  file = std::make_unique<FdOutputFile>(fd);
  return 0;
}

bool PosixFileSystem::sameFile(const std::string& a, const std::string& b) {
  // Links are followed: an output name that leads to the program counts as the program.
  struct stat sa;
  struct stat sb;
  if (::fstatat(dir_, a.c_str(), &sa, 0) != 0) return false;
  if (::fstatat(dir_, b.c_str(), &sb, 0) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace dtk
