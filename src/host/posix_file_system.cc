#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/run_end.h"

namespace dtk {

namespace {

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class FdInputFile : public InputFile {
 public:
  FdInputFile(int fd, FileId id) : fd_(fd), id_(id) {}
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

  FileId id() const override { return id_; }

 private:
  int fd_;
  FileId id_;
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

// Writes all of the bytes to fd; written tells how many reached the file. Returns an errno.
int writeAll(int fd, const std::uint8_t* bytes, std::size_t size, std::size_t& written) {
  written = 0;
  if (fd < 0) return EBADF;
  while (written < size) {
    // A disk that fills up part way takes what fits and fails the next call with ENOSPC.
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // a regular file that takes nothing: no room we can name
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int truncateTo(int fd, std::uint64_t length) {
  if (fd < 0) return EBADF;
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

class FdOutputFile : public OutputFile {
 public:
  explicit FdOutputFile(int fd) : fd_(fd) {}
  ~FdOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FdOutputFile(const FdOutputFile&) = delete;
  FdOutputFile& operator=(const FdOutputFile&) = delete;

  int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override {
    return writeAll(fd_, bytes, size, written);
  }
  int truncate(std::uint64_t length) override { return truncateTo(fd_, length); }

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
    // Opened without blocking, a FIFO whose writer has not come yet reads as empty.
    ::close(fd);
    for (;;) {
      fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd >= 0) break;
      if (errno != EINTR) {
        error = errno;
        return -1;
      }
      checkSignal();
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
  file = std::make_unique<FdInputFile>(fd, idOf(st));
  return 0;
}

int PosixFileSystem::probeProgram(const std::string& path, FileId& id) {
  struct stat st;
  if (::fstatat(dir_, path.c_str(), &st, 0) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  id = idOf(st);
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
  file = std::make_unique<FdInputFile>(fd, idOf(st));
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
  if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  int fd = ::openat(dir_, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  file = std::make_unique<FdOutputFile>(fd);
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
  return ::mkdirat(dir_, path.c_str(), 0777) == 0 ? 0 : errno;
}

namespace {

// The text written under a temporary name; close() renames it over the final name.
class ReplacementFile : public OutputFile {
 public:
  ReplacementFile(int dir, int fd, std::string temporary, std::string path)
      : dir_(dir), fd_(fd), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~ReplacementFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlinkat(dir_, temporary_.c_str(), 0);
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override {
    return writeAll(fd_, bytes, size, written);
  }
  int truncate(std::uint64_t length) override { return truncateTo(fd_, length); }

  // Not synced: a converted text is put in place as soon as it is whole.
  int close() override {
    if (fd_ < 0) return EBADF;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return errno;
    if (::renameat(dir_, temporary_.c_str(), dir_, path_.c_str()) != 0) return errno;
    placed_ = true;
    return 0;
  }

 private:
  int dir_;
  int fd_;
  std::string temporary_;
  std::string path_;
  bool placed_ = false;
};

}  // namespace

namespace {

// A device or FIFO named as the output: written to as it is, never replaced.
class SpecialOutputFile : public OutputFile {
 public:
  explicit SpecialOutputFile(int fd) : fd_(fd) {}
  ~SpecialOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  SpecialOutputFile(const SpecialOutputFile&) = delete;
  SpecialOutputFile& operator=(const SpecialOutputFile&) = delete;

  int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override {
    return writeAll(fd_, bytes, size, written);
  }
  int truncate(std::uint64_t) override { return 0; }
  int close() override {
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed != 0 && errno != EINTR ? errno : 0;
  }

 private:
  int fd_;
};

}  // namespace

int PosixFileSystem::createReplacement(const std::string& path,
                                       std::unique_ptr<OutputFile>& file) {
  // A device such as /dev/null, or a FIFO, is written to: replacing it would take it away. So is
  // one that a link leads to (/dev/stdout); a link to a regular file is replaced. A FIFO without
  // a reader is refused (ENXIO) rather than waited for.
  struct stat st;
  if (::fstatat(dir_, path.c_str(), &st, 0) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
       S_ISSOCK(st.st_mode))) {
    const int fd = ::openat(dir_, path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = std::make_unique<SpecialOutputFile>(fd);
    return 0;
  }
  // The temporary name: the final one's directory, a leading dot and a suffix of this process.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // At most 100 bytes of the final name, so that the temporary one stays a valid name.
  const std::string base = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 100);
  static unsigned counter = 0;
  static const std::string process = std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary =
        directory + "." + base + ".dtk" + process + "-" + std::to_string(++counter);
    const int fd = ::openat(dir_, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd >= 0) {
      file = std::make_unique<ReplacementFile>(dir_, fd, temporary, path);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace dtk
