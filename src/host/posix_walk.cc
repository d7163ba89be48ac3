#include "host/posix_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "fat/disk_image.h"
#include "host/archive_library.h"

namespace dtk {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

std::string systemText(int error) { return std::strerror(error); }

// A file's bytes from a descriptor (owned): read front to back, or at any place with pread.
class FdStream : public ByteStream, public RandomAccess {
 public:
  FdStream(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FdStream() override { ::close(fd_); }
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    if (error_ != 0 || ended_) return 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        // A read that gives nothing, or a short one that reaches the size the file had when
        // opened, is its end: it is not asked again to be told so. (A file whose size says
        // nothing, as those of /proc, gives short reads short of it, and is read on.)
        const auto got = static_cast<std::size_t>(n);
        at_ += got;
        ended_ = got == 0 || (got < size && at_ == size_);
        return got;
      }
      if (errno != EINTR) {
        error_ = errno;
        return 0;
      }
      checkSignal();
    }
  }
  std::string failure() const override { return error_ != 0 ? systemText(error_) : std::string(); }
  RandomAccess* randomAccess() override { return this; }

  int readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
             std::size_t& got) override {
    got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) {
          checkSignal();
          continue;
        }
        return errno;
      }
      got += static_cast<std::size_t>(n);
    }
    return 0;
  }
  std::uint64_t size() const override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;  // bytes read so far
  bool ended_ = false;
  int error_ = 0;
};

// Opens a regular file for reading, never following a link at its last level (noFollow) and
// never waiting on a FIFO. Returns the stream, or nullptr with the errno.
std::unique_ptr<FdStream> openFile(int dir, const char* name, bool noFollow, int& error) {
  const int fd = ::openat(dir, name,
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdStream>(fd, static_cast<std::uint64_t>(st.st_size));
}

// Copies a member to an unlinked temporary file, for the containers read at random places.
std::unique_ptr<FdStream> spool(ByteStream& bytes, std::string& failure) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string directory = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without O_TMPFILE: a named one, unlinked at once.
    std::string name = directory + "/dtk-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    failure = "temporary file in " + directory + ": " + systemText(errno);
    return nullptr;
  }
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t n = bytes.read(block.data(), block.size());
    if (n == 0) break;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd, block.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failure = "temporary file in " + directory + ": " + systemText(w < 0 ? errno : EIO);
        ::close(fd);
        return nullptr;
      }
      done += static_cast<std::size_t>(w);
    }
    size += n;
  }
  if (const std::string problem = bytes.failure(); !problem.empty()) {
    failure = problem;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdStream>(fd, size);
}

// A directory's files, every level, each folder's entries in byte order of their names. A
// link is passed over; a folder is told, then walked.
class DirectoryList : public MemberList {
 public:
  explicit DirectoryList(int top) { push(top, ""); }
  ~DirectoryList() override {
    for (Frame& frame : frames_) ::close(frame.fd);
  }
  DirectoryList(const DirectoryList&) = delete;
  DirectoryList& operator=(const DirectoryList&) = delete;

  bool next(MemberHeader& header) override {
    file_.reset();
    header = MemberHeader{};
    header.hostName = true;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.index == frame.names.size()) {
        ::close(frame.fd);
        frames_.pop_back();
        continue;
      }
      const std::string name = frame.names[frame.index++];
      header.name = frame.prefix + name;
      struct stat st;
      if (::fstatat(frame.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        header.kind = MemberKind::Problem;
        header.problem = systemText(errno);
        return true;
      }
      if (S_ISDIR(st.st_mode)) {
        const int fd = ::openat(frame.fd, name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          header.kind = MemberKind::Problem;
          header.problem = systemText(errno);
          return true;
        }
        header.kind = MemberKind::Folder;
        const std::string prefix = header.name + "/";
        if (!push(fd, prefix)) {
          header.kind = MemberKind::Problem;
          header.problem = systemText(errno);
        }
        return true;
      }
      if (!S_ISREG(st.st_mode)) {
        header.kind = MemberKind::Passed;
        return true;
      }
      int error = 0;
      file_ = openFile(frame.fd, name.c_str(), true, error);
      if (!file_) {
        header.kind = MemberKind::Problem;
        header.problem = systemText(error);
        return true;
      }
      header.kind = MemberKind::File;
      header.size = static_cast<std::uint64_t>(st.st_size);
      return true;
    }
    return false;
  }

  ByteStream& data() override { return file_ ? static_cast<ByteStream&>(*file_) : empty_; }
  std::string failure() const override { return failure_; }

 private:
  struct Frame {
    int fd;
    std::string prefix;
    std::vector<std::string> names;
    std::size_t index = 0;
  };

  class Empty : public ByteStream {
   public:
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    std::string failure() const override { return std::string(); }
  };

  // Lists the directory (fd is taken over); false with errno when it cannot be read.
  bool push(int fd, const std::string& prefix) {
    const int listing = ::dup(fd);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
      const int error = errno;
      if (listing >= 0) ::close(listing);
      ::close(fd);
      if (frames_.empty()) failure_ = systemText(error);
      errno = error;
      return false;
    }
    Frame frame{fd, prefix, {}, 0};
    while (struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      frame.names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(frame.names.begin(), frame.names.end());
    frames_.push_back(std::move(frame));
    return true;
  }

  std::vector<Frame> frames_;
  std::unique_ptr<FdStream> file_;
  Empty empty_;
  std::string failure_;
};

// The members of an archive, read through libarchive from a stream, or from a file at random
// places when the bytes can be read so.
class ArchiveList : public MemberList {
 public:
  ArchiveList(const archive::Library& library, ByteStream& bytes, std::unique_ptr<FdStream> spooled)
      : lib_(library), source_(bytes), spooled_(std::move(spooled)), block_(kBlock) {
    at_ = spooled_ ? spooled_.get() : source_.randomAccess();
  }
  ~ArchiveList() override {
    if (archive_ != nullptr) {
      archive::NameLocale names;
      lib_.readFree(archive_);
    }
  }
  ArchiveList(const ArchiveList&) = delete;
  ArchiveList& operator=(const ArchiveList&) = delete;

  bool open(std::string& failure) {
    archive::NameLocale names;
    archive_ = lib_.readNew();
    if (archive_ == nullptr) {
      failure = "out of memory";
      return false;
    }
    for (const auto support : lib_.support) support(archive_);
    lib_.setCallbackData(archive_, this);
    lib_.setReadCallback(archive_, &ArchiveList::readCallback);
    if (at_ != nullptr) {
      lib_.setSkipCallback(archive_, &ArchiveList::skipCallback);
      lib_.setSeekCallback(archive_, &ArchiveList::seekCallback);
    }
    if (lib_.readOpen1(archive_) != archive::kOk) {
      failure = failure_text();
      return false;
    }
    return true;
  }

  bool next(MemberHeader& header) override {
    if (done_) return false;
    header = MemberHeader{};
    archive::NameLocale names;
    archive::Entry* entry = nullptr;
    const int status = lib_.nextHeader(archive_, &entry);
    if (status == archive::kEof) {
      done_ = true;
      return false;
    }
    if (status < archive::kWarn || entry == nullptr) {
      done_ = true;
      failure_ = failure_text();
      return false;
    }
    dataFailure_.clear();
    const char* path = lib_.entryPathname(entry);
    header.name = path != nullptr ? path : "";
    const unsigned type = lib_.entryFiletype(entry) & archive::kTypeMask;
    if (type == archive::kTypeDirectory) {
      header.kind = MemberKind::Folder;
    } else if ((type == archive::kTypeRegular || type == 0) &&
               lib_.entryHardlink(entry) == nullptr) {
      // No type at all is a file too: an ar archive's members have none.
      header.kind = MemberKind::File;
      if (lib_.entrySizeIsSet(entry) != 0 && lib_.entrySize(entry) >= 0) {
        header.size = static_cast<std::uint64_t>(lib_.entrySize(entry));
      }
    } else {
      header.kind = MemberKind::Passed;  // a link of either kind, a device, a FIFO
    }
    return true;
  }

  ByteStream& data() override { return data_; }
  std::string failure() const override { return failure_; }

  // The kind of container the library took the bytes for; empty for none.
  std::string kind() const {
    return archive::kindName(lib_.format(archive_), lib_.filterCode(archive_, 0));
  }

 private:
  // The member's bytes.
  class Data : public ByteStream {
   public:
    explicit Data(ArchiveList& list) : list_(list) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
      if (!list_.dataFailure_.empty() || list_.done_) return 0;
      archive::NameLocale names;
      const long n = list_.lib_.readData(list_.archive_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      list_.dataFailure_ = list_.failure_text();
      return 0;
    }
    std::string failure() const override { return list_.dataFailure_; }

   private:
    ArchiveList& list_;
  };

  std::string failure_text() const {
    // What failed below the library (the outer container's data) says more than its words.
    if (!sourceFailure_.empty()) return sourceFailure_;
    const char* text = lib_.errorString(archive_);
    std::string words = text != nullptr && text[0] != '\0' ? text : "damaged archive";
    // The library's words may quote a member's name: no control code of it reaches a terminal.
    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
    for (char& c : words) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return words;
  }

  static long readCallback(archive::Archive*, void* client, const void** buffer) {
    auto* self = static_cast<ArchiveList*>(client);
    *buffer = self->block_.data();
    if (self->at_ != nullptr) {
      std::size_t got = 0;
      if (const int error = self->at_->readAt(self->position_, self->block_.data(),
                                              self->block_.size(), got);
          error != 0) {
        self->sourceFailure_ = systemText(error);
        return archive::kFatal;
      }
      self->position_ += got;
      return static_cast<long>(got);
    }
    const std::size_t got = self->source_.read(self->block_.data(), self->block_.size());
    if (got == 0 && !self->source_.failure().empty()) {
      self->sourceFailure_ = self->source_.failure();
      return archive::kFatal;
    }
    return static_cast<long>(got);
  }

  static std::int64_t skipCallback(archive::Archive*, void* client, std::int64_t request) {
    auto* self = static_cast<ArchiveList*>(client);
    const std::uint64_t size = self->at_->size();
    const std::uint64_t left = self->position_ < size ? size - self->position_ : 0;
    const std::uint64_t skip = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), left);
    self->position_ += skip;
    return static_cast<std::int64_t>(skip);
  }

  static std::int64_t seekCallback(archive::Archive*, void* client, std::int64_t offset,
                                   int whence) {
    auto* self = static_cast<ArchiveList*>(client);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<std::int64_t>(self->position_);
    if (whence == SEEK_END) base = static_cast<std::int64_t>(self->at_->size());
    const std::int64_t target = base + offset;
    if (target < 0) return archive::kFatal;
    self->position_ = static_cast<std::uint64_t>(target);
    return target;
  }

  const archive::Library& lib_;
  ByteStream& source_;
  std::unique_ptr<FdStream> spooled_;
  RandomAccess* at_ = nullptr;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> block_;
  archive::Archive* archive_ = nullptr;
  bool done_ = false;
  std::string failure_;
  std::string dataFailure_;
  std::string sourceFailure_;
  Data data_{*this};
};

// A disk image's bytes for the FAT reader: a file on the disk, or a member spooled to one.
class ImageOver : public fat::ImageSource {
 public:
  explicit ImageOver(RandomAccess& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  int read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
           std::size_t& got) override {
    return bytes_.readAt(offset, buffer, size, got);
  }

 private:
  RandomAccess& bytes_;
};

std::string problemText(const fat::Problem& problem) {
  if (!problem.message.empty()) return problem.message;
  return systemText(problem.error != 0 ? problem.error : EIO);
}

// The files of a FAT disk image: a floppy's from its root, a hard disk's in folders p1, p2, ...
class FatList : public MemberList {
 public:
  FatList(std::unique_ptr<FdStream> spooled, RandomAccess& bytes)
      : spooled_(std::move(spooled)), source_(bytes) {}

  bool open(std::string& kind, std::string& failure) {
    int error = 0;
    image_ = fat::Image::open(source_, error);
    if (!image_ || image_->volumes().empty()) {
      failure = error != 0 ? systemText(error) : "no FAT volume in the disk image";
      return false;
    }
    kind = std::string(fat::kindName(image_->volumes().front().kind())) + " disk image";
    return true;
  }

  bool next(MemberHeader& header) override {
    file_.reset();
    header = MemberHeader{};
    while (volume_ < image_->volumes().size()) {
      const fat::Volume& volume = image_->volumes()[volume_];
      const std::string prefix = volume.name().empty() ? "" : volume.name() + "/";
      if (!walker_) {
        walker_ = std::make_unique<fat::Walker>(volume);
        if (!prefix.empty()) {
          header.name = volume.name();
          header.kind = MemberKind::Folder;
          return true;
        }
      }
      fat::WalkItem item;
      if (!walker_->next(item)) {
        walker_.reset();
        ++volume_;
        continue;
      }
      header.name = prefix + item.path;
      if (item.problem) {
        header.kind = MemberKind::Problem;
        header.problem = problemText(item.problem);
        if (header.name.empty()) header.name = ".";
      } else if (item.entry.directory) {
        header.kind = MemberKind::Folder;
      } else {
        header.kind = MemberKind::File;
        header.size = item.entry.size;
        file_ = std::make_unique<File>(volume, item.entry);
      }
      return true;
    }
    return false;
  }

  ByteStream& data() override { return file_ ? static_cast<ByteStream&>(*file_) : empty_; }
  std::string failure() const override {
    return image_ && image_->problem() ? problemText(image_->problem()) : std::string();
  }

 private:
  class File : public ByteStream {
   public:
    File(const fat::Volume& volume, const fat::Entry& entry) : reader_(volume, entry) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
      return reader_.read(buffer, size);
    }
    std::string failure() const override {
      return reader_.problem() ? problemText(reader_.problem()) : std::string();
    }

   private:
    fat::FileReader reader_;
  };
  class Empty : public ByteStream {
   public:
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    std::string failure() const override { return std::string(); }
  };

  std::unique_ptr<FdStream> spooled_;
  ImageOver source_;
  std::unique_ptr<fat::Image> image_;
  std::size_t volume_ = 0;
  std::unique_ptr<fat::Walker> walker_;
  std::unique_ptr<File> file_;
  Empty empty_;
};

// Whether the first bytes begin a FAT disk image: a sound boot sector there, or a partition
// table whose FAT partitions lie beyond them (the FAT reader decides when the image is opened).
std::string fatKind(const std::uint8_t* head, std::size_t size) {
  if (size < 512) return std::string();
  fat::MemoryImage image(head, size);
  int error = 0;
  if (const std::unique_ptr<fat::Image> found = fat::Image::open(image, error);
      found && !found->volumes().empty()) {
    return std::string(fat::kindName(found->volumes().front().kind())) + " disk image";
  }
  // A DOS 1.x floppy has no boot sector to tell: its two FATs do, and its size when it is read.
  if (fat::mayBeEarlyFloppy(head, size)) return "FAT12 disk image";
  if (head[510] != 0x55 || head[511] != 0xAA) return std::string();
  bool fatPartition = false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* entry = head + 446 + 16 * i;
    if (entry[0] != 0x00 && entry[0] != 0x80) return std::string();
    switch (entry[4]) {
      case 0x01: case 0x04: case 0x05: case 0x06: case 0x0B: case 0x0C: case 0x0E: case 0x0F:
      case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: case 0x85:
        fatPartition = true;
        break;
      default:
        break;
    }
  }
  return fatPartition ? "disk image" : std::string();
}

// Over the first bytes of a file alone: what libarchive's own detection makes of them.
class HeadOnly : public ByteStream {
 public:
  HeadOnly(const std::uint8_t* head, std::size_t size) : head_(head), size_(size) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t take = std::min(size, size_ - pos_);
    std::memcpy(buffer, head_ + pos_, take);
    pos_ += take;
    return take;
  }
  std::string failure() const override { return std::string(); }

 private:
  const std::uint8_t* head_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool at(const std::uint8_t* head, std::size_t size, std::size_t offset, std::string_view magic) {
  return size >= offset + magic.size() && std::memcmp(head + offset, magic.data(), magic.size()) == 0;
}

// A tar header's checksum: the sum of its 512 bytes with the checksum field counted as blanks.
bool tarChecksumMatches(const std::uint8_t* head, std::size_t size) {
  if (size < 512) return false;
  unsigned stored = 0;
  bool digits = false;
  for (std::size_t i = 148; i < 156; ++i) {
    const std::uint8_t c = head[i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + (c - '0');
      digits = true;
    } else if (c != ' ' && c != 0) {
      return false;
    } else if (digits) {
      break;
    }
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : head[i];
  return digits && sum == stored && head[0] != 0;
}

// The kind that a signature alone names, for a container whose first bytes libarchive cannot
// take apart on their own (a CD image whose directories lie further in).
std::string kindBySignature(const std::uint8_t* head, std::size_t size) {
  if (at(head, size, 32769, "CD001")) return "ISO 9660 CD image";
  if (at(head, size, 0, "PK\x03\x04")) return "ZIP archive";
  if (at(head, size, 0, "7z\xBC\xAF\x27\x1C")) return "7z archive";
  if (at(head, size, 0, "Rar!\x1A\x07")) return "RAR archive";
  if (at(head, size, 0, "MSCF")) return "CAB archive";
  return std::string();
}

}  // namespace

bool hasContainerSignature(const std::uint8_t* head, std::size_t size) {
  if (size == 0 || head[0] == 0xFF || head[0] == 0xFE) return false;
  static constexpr std::string_view kAtStart[] = {
      "PK\x03\x04", "PK\x05\x06", "PK\x07\x08",   // ZIP
      "7z\xBC\xAF\x27\x1C",                       // 7z
      "Rar!\x1A\x07",                             // RAR 4 and 5
      "MSCF",                                     // CAB
      "!<arch>\n",                                // ar
      "xar!",                                     // xar
      "070707", "070701", "070702",               // cpio (odc, newc, crc)
      std::string_view("\xC7\x71", 2), std::string_view("\x71\xC7", 2),  // cpio (binary)
      "\x1F\x8B", "\x1F\x9D", "BZh", "\xFD" "7zXZ", "LZIP",  // gzip, compress, bzip2, xz, lzip
      "\x28\xB5\x2F\xFD", "\x04\x22\x4D\x18",     // zstd, lz4
      std::string_view("\x5D\x00\x00", 3),        // lzma
      "begin ", "\xED\xAB\xEE\xDB",               // uuencode, rpm
  };
  for (const std::string_view magic : kAtStart) {
    if (at(head, size, 0, magic)) return true;
  }
  // LHA: "-lh?-" or "-lz?-" after the header's size and checksum.
  if (size >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-') {
    return true;
  }
  if (at(head, size, 257, "ustar") || tarChecksumMatches(head, size)) return true;
  return at(head, size, 32769, "CD001");
}

std::string PosixWalk::detect(const std::uint8_t* head, std::size_t size, bool whole,
                              std::string& error) {
  if (size == 0 || head[0] == 0xFF || head[0] == 0xFE) return std::string();
  // A CD image may carry a partition table too (a hybrid one): it is read as the CD.
  if (!at(head, size, 32769, "CD001")) {
    if (std::string kind = fatKind(head, size); !kind.empty()) return kind;
  }
  if (!hasContainerSignature(head, size)) return std::string();
  const archive::Library* library = archive::library(error);
  if (library == nullptr) return std::string();
  HeadOnly bytes(head, size);
  ArchiveList list(*library, bytes, nullptr);
  std::string failure;
  std::string kind;
  if (list.open(failure)) {
    MemberHeader header;
    list.next(header);
    kind = list.kind();
  }
  if (kind.empty() && !whole) kind = kindBySignature(head, size);
  return kind;
}

std::unique_ptr<MemberList> PosixWalk::open(std::string& kind, ByteStream& bytes,
                                            std::optional<std::uint64_t> size,
                                            std::string& failure) {
  (void)size;
  if (kind.find("disk image") != std::string::npos) {
    std::unique_ptr<FdStream> spooled;
    RandomAccess* at = bytes.randomAccess();
    if (at == nullptr) {
      spooled = spool(bytes, failure);
      if (!spooled) return nullptr;
      at = spooled.get();
    }
    auto list = std::make_unique<FatList>(std::move(spooled), *at);
    if (!list->open(kind, failure)) return nullptr;
    return list;
  }
  const archive::Library* library = archive::library(failure);
  if (library == nullptr) return nullptr;
  // A 7z archive keeps its directory at its end and is read at random places.
  std::unique_ptr<FdStream> spooled;
  if (bytes.randomAccess() == nullptr && kind.find("7z") != std::string::npos) {
    spooled = spool(bytes, failure);
    if (!spooled) return nullptr;
  }
  auto list = std::make_unique<ArchiveList>(*library, bytes, std::move(spooled));
  if (!list->open(failure)) return nullptr;
  return list;
}

bool PosixWalk::isContainerSeen(const std::string& path, std::optional<bool> regular,
                                int& error) {
  error = 0;
  // Only a regular file can be one. A FIFO is not even opened here: opening and closing its
  // reading end would let a writer in and then end its writing with SIGPIPE.
  if (!regular) {
    struct stat st;
    if (::fstatat(dir_, path.c_str(), &st, 0) != 0) {
      error = errno;
      return false;
    }
    regular = S_ISREG(st.st_mode);
  }
  if (!*regular) return false;
  std::unique_ptr<FdStream> file = openFile(dir_, path.c_str(), false, error);
  if (!file) return false;
  // A program's first byte settles it at once: only the first block is read for it.
  std::uint8_t first[512];
  std::size_t size = file->read(first, sizeof first);
  if (size == 0 || first[0] == 0xFF || first[0] == 0xFE) return false;
  std::vector<std::uint8_t> head(CollectionWalker::kHeadSize);
  std::copy_n(first, size, head.begin());
  while (size < head.size()) {
    const std::size_t n = file->read(head.data() + size, head.size() - size);
    if (n == 0) break;
    size += n;
    // A file whose first byte is 255 or 254 is never a container: a program is not read on to
    // its end twice (a batch of programs checks each one here before listing it).
    if (head[0] == 0xFF || head[0] == 0xFE) return false;
  }
  std::string problem;
  if (size != 0 && head[0] != 0xFF && head[0] != 0xFE && fatKind(head.data(), size) != "") {
    return true;
  }
  if (!hasContainerSignature(head.data(), size)) return false;
  // Without the library the file is still taken for a container: walking it says what is
  // missing.
  return !detect(head.data(), size, size < head.size(), problem).empty() || !problem.empty();
}

bool PosixWalk::readsOnceSeen(const std::string& path, std::optional<bool> regular) {
  // A path that a look-up found (no directory: that is no program) and not regular.
  if (regular) return !*regular;
  struct stat st;
  if (::fstatat(dir_, path.c_str(), &st, 0) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool PosixWalk::walk(const WalkStart& start, WalkVisitor& visitor) {
  CollectionWalker walker(*this, visitor);
  // Read front to back as it comes: a disk image or a 7z archive is spooled when it is opened.
  if (start.bytes != nullptr) return walker.walkStream(start);
  struct stat st;
  if (::fstatat(dir_, start.path.c_str(), &st, 0) != 0) {
    visitor.problem(start.name, systemText(errno));
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    if (!start.recursive) {
      visitor.problem(start.name, systemText(EISDIR));
      return true;
    }
    const int fd = ::openat(dir_, start.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      visitor.problem(start.name, systemText(errno));
      return true;
    }
    DirectoryList list(fd);
    return walker.walkList(start, list);
  }
  return walker.walkContainer(start, [&]() -> std::unique_ptr<ByteStream> {
    int error = 0;
    std::unique_ptr<FdStream> file = openFile(dir_, start.path.c_str(), false, error);
    if (!file) visitor.problem(start.name, systemText(error));
    return file;
  });
}

}  // namespace dtk
