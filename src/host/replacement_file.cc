#include "host/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/fd_output.h"

namespace dtk {
namespace {

constexpr mode_t kPermissionBits = 0777;

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The temporary names: a leading dot, at most 100 bytes of the final name (so that the whole
// stays a valid name) and a suffix of this process.
class TemporaryNames {
 public:
  std::string next(const std::string& name) {
    return "." + name.substr(0, 100) + ".dtk" + process_ + "-" + std::to_string(++counter_);
  }

 private:
  std::string process_ = std::to_string(::getpid());
  std::atomic<unsigned> counter_{0};  // the workers of a batch make names at once
};

TemporaryNames& temporaryNames() {
  static TemporaryNames names;
  return names;
}

// Calls f(temporaryName) with fresh names until one is not taken; returns its errno.
template <typename F>
int withFreshName(const std::string& name, std::string& temporary, F&& f) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = temporaryNames().next(name);
    if (f(temporary) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Opens for writing the very file that `opened` (an O_PATH descriptor) is. Through /proc that
// is the same file by construction; without /proc, the name is opened again and checked to be
// the same file. A FIFO without a reader is refused (ENXIO) rather than waited for.
int reopenForWriting(int opened, const struct stat& seen, int directory, const std::string& name,
                     bool throughLink) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(procPath(opened).c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::openat(directory, name.c_str(), kFlags | (throughLink ? 0 : O_NOFOLLOW));
    struct stat now;
    if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != seen.st_dev ||
                    now.st_ino != seen.st_ino)) {
      ::close(fd);
      errno = EAGAIN;  // it changed between the two opens
      return -1;
    }
  }
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool isWrittenAsItIs(const struct stat& st) {
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
         S_ISSOCK(st.st_mode);
}

// Closes the descriptor when the scope ends.
struct Closer {
  explicit Closer(int descriptor = -1) : fd(descriptor) {}
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  int fd;
};

// What a name is now, its last part not followed.
struct Look {
  bool exists = false;
  std::optional<mode_t> keep;  // the permission bits of a regular file, which a new one keeps
  Closer device;               // a device or FIFO there (or that a link leads to), to write to
};

// Looks at name in directory. Returns an errno.
int lookAt(int directory, const std::string& name, Look& look) {
  Closer opened{::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
  if (opened.fd < 0) return errno == ENOENT ? 0 : errno;
  look.exists = true;
  struct stat st;
  if (::fstat(opened.fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (isWrittenAsItIs(st)) {
    look.device.fd = reopenForWriting(opened.fd, st, directory, name, false);
    return look.device.fd < 0 ? errno : 0;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link is replaced, unless it leads to a device or FIFO: what it leads to is opened, and
    // only that is looked at.
    Closer target{::openat(directory, name.c_str(), O_PATH | O_CLOEXEC)};
    struct stat to;
    if (target.fd >= 0 && ::fstat(target.fd, &to) == 0 &&
        (S_ISCHR(to.st_mode) || S_ISFIFO(to.st_mode))) {
      look.device.fd = reopenForWriting(target.fd, to, directory, name, true);
      return look.device.fd < 0 ? errno : 0;
    }
  } else {
    look.keep = st.st_mode & kPermissionBits;
  }
  return 0;
}

// A file made with O_TMPFILE: it has no name until close() links it in.
class UnnamedFile : public FdOutput {
 public:
  UnnamedFile(std::shared_ptr<const OpenDirectory> directory, int fd, std::string name,
              bool replaces)
      : FdOutput(fd),
        directory_(std::move(directory)),
        dir_(directory_->fd()),
        name_(std::move(name)),
        replaces_(replaces) {}

  int close() override {
    if (fd() < 0) return EBADF;
    int error = link();
    const int closed = closeFd();
    if (error == 0 && closed != 0) error = closed;
    return error;
  }

 private:
  // Gives the file a name in the directory: the final one when it is free, else a temporary one
  // renamed over it.
  int link() {
    if (!replaces_) {
      if (linkAs(name_) == 0) return 0;
      if (errno != EEXIST) return errno;
      // Made meanwhile: taken as it would have been, had it been there when this file was made.
      Look look;
      if (const int error = lookAt(dir_, name_, look); error != 0) return error;
      if (look.device.fd >= 0) {
        const int error = copyTo(look.device.fd);
        const int device = std::exchange(look.device.fd, -1);
        const int closed = ::close(device) == 0 || errno == EINTR ? 0 : errno;
        return error != 0 ? error : closed;
      }
      if (look.keep) ::fchmod(fd(), *look.keep);
    }
    std::string temporary;
    if (const int error = withFreshName(name_, temporary,
                                        [&](const std::string& t) { return linkAs(t); });
        error != 0) {
      return error;
    }
    if (::renameat(dir_, temporary.c_str(), dir_, name_.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dir_, temporary.c_str(), 0);
      return error;
    }
    return 0;
  }

  // linkat of the descriptor itself (AT_EMPTY_PATH) takes no path through /proc, which costs
  // more than the link (a batch of 10,000 outputs spent 5 us an output on it). The kernel allows
  // it to a process with CAP_DAC_READ_SEARCH, and recent kernels to the process that opened the
  // file; elsewhere it says ENOENT, and the descriptor's own link in /proc is linked instead,
  // which works for every user. Which of the two works is learnt at the first output.
  int linkAs(const std::string& target) {
    if (!linkThroughProc().load(std::memory_order_relaxed)) {
      if (::linkat(fd(), "", dir_, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT) return -1;
    }
    if (::linkat(AT_FDCWD, procPath(fd()).c_str(), dir_, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return -1;
    }
    linkThroughProc().store(true, std::memory_order_relaxed);
    return 0;
  }

  static std::atomic<bool>& linkThroughProc() {
    static std::atomic<bool> learnt{false};
    return learnt;
  }

  // The bytes written, copied to a device or FIFO that came at the name meanwhile.
  int copyTo(int device) {
    std::uint8_t block[64 * 1024];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd(), block, sizeof block, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return 0;
      std::size_t written = 0;
      if (const int error = writeAll(device, block, static_cast<std::size_t>(n), written);
          error != 0) {
        return error;
      }
      at += n;
    }
  }

  std::shared_ptr<const OpenDirectory> directory_;
  int dir_;
  std::string name_;
  bool replaces_;
};

// Written under a temporary name from the start; close() renames it over the final name, and
// dropping it unclosed removes it.
class NamedTemporaryFile : public FdOutput {
 public:
  NamedTemporaryFile(std::shared_ptr<const OpenDirectory> directory, int fd,
                     std::string temporary, std::string name)
      : FdOutput(fd),
        directory_(std::move(directory)),
        dir_(directory_->fd()),
        temporary_(std::move(temporary)),
        name_(std::move(name)) {}
  ~NamedTemporaryFile() override {
    if (!placed_) ::unlinkat(dir_, temporary_.c_str(), 0);
  }
  NamedTemporaryFile(const NamedTemporaryFile&) = delete;
  NamedTemporaryFile& operator=(const NamedTemporaryFile&) = delete;

  int close() override {
    if (fd() < 0) return EBADF;
    if (const int error = closeFd(); error != 0) return error;
    if (::renameat(dir_, temporary_.c_str(), dir_, name_.c_str()) != 0) return errno;
    placed_ = true;
    return 0;
  }

 private:
  std::shared_ptr<const OpenDirectory> directory_;
  int dir_;
  std::string temporary_;
  std::string name_;
  bool placed_ = false;
};

// A device or FIFO, written to as it is.
class DeviceFile : public FdOutput {
 public:
  using FdOutput::FdOutput;
  int truncate(std::uint64_t) override { return 0; }
  int close() override { return closeFd(); }
};

}  // namespace

OpenDirectory::~OpenDirectory() { ::close(fd_); }

int openReplacement(std::shared_ptr<const OpenDirectory> opened, const std::string& name,
                    bool seenFree, std::unique_ptr<OutputFile>& file) {
  const int directory = opened->fd();
  if (name.empty() || name.find('/') != std::string::npos) return EINVAL;
  Look look;
  auto lookNow = [&]() -> int {
    if (const int error = lookAt(directory, name, look); error != 0) return error;
    if (look.device.fd >= 0) {
      file = std::make_unique<DeviceFile>(std::exchange(look.device.fd, -1));
    }
    return 0;
  };
  if (!seenFree) {
    if (const int error = lookNow(); error != 0 || file) return error;
  }

  // Readable too, so that its bytes can go to a device or FIFO that takes the name meanwhile.
  const int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (look.keep) ::fchmod(fd, *look.keep);
    file = std::make_unique<UnnamedFile>(std::move(opened), fd, name, look.exists);
    return 0;
  }
  // A file system or kernel without O_TMPFILE says so with one of these (an old kernel takes the
  // flag for O_DIRECTORY alone).
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  // A file renamed over the name replaces whatever is there then: it is looked at first.
  if (seenFree) {
    if (const int error = lookNow(); error != 0 || file) return error;
  }
  std::string temporary;
  int named = -1;
  if (const int error = withFreshName(name, temporary,
                                      [&](const std::string& t) {
                                        named = ::openat(directory, t.c_str(),
                                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC |
                                                             O_NOFOLLOW | O_NOCTTY,
                                                         0666);
                                        return named >= 0 ? 0 : -1;
                                      });
      error != 0) {
    return error;
  }
  if (look.keep) ::fchmod(named, *look.keep);
  file = std::make_unique<NamedTemporaryFile>(std::move(opened), named, temporary, name);
  return 0;
}

}  // namespace dtk
