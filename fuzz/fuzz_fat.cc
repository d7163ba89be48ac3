// The FAT reader over images made from the input: the whole image as the input's bytes, or a
// large image described sparsely (zeros with patches laid over them), so that partition tables,
// FAT32 volumes and hard-disk sizes are reached with small inputs. Reads of the source can fail
// after a chosen number. After every step the things that must hold whatever the bytes are
// checked, and a violation traps:
// - every run a file or directory hands out lies within the image and within its volume, and a
//   file's runs add up to at most its size; read() gives the same bytes as the runs;
// - a volume's layout lies within the image; its kind is one of the three;
// - every name is valid UTF-8 without "/" or a 0, every path its directory's path and the name;
// - a directory read holds no more entries than its records (32 bytes each) allow, at most
//   65,536; a walk enters each directory once, so its steps are bounded by the clusters;
// - a problem has words or an error number, and an error number only when a read failed;
// - the host's walk of the same image as a file (when no read fails) hands out no file whose
//   bytes differ from the reader's for its path, none deeper than eight containers or with an
//   empty, "." or ".." level.
//
// Input layout:
//   1 byte     bit 0: sparse; bits 1-7: the source fails from that read on (0: never)
//   raw        the rest is the image
//   sparse     4 bytes the image's size in sectors (little-endian, at most 2^23), then patches:
//              4 bytes the offset, 2 bytes the length (both little-endian), the bytes
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/walk.h"
#include "fat/disk_image.h"
#include "host/posix_walk.h"

namespace {

using namespace dtk::fat;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

class SparseImage : public ImageSource {
 public:
  struct Patch {
    std::uint64_t offset;
    const std::uint8_t* bytes;
    std::size_t size;
  };
  SparseImage(std::uint64_t size, std::vector<Patch> patches)
      : size_(size), patches_(std::move(patches)) {}
  std::uint64_t size() const override { return size_; }
  const std::vector<Patch>& patches() const { return patches_; }
  int read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
           std::size_t& got) override {
    got = 0;
    if (offset >= size_) return 0;
    got = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    std::memset(buffer, 0, got);
    for (const Patch& p : patches_) {  // later patches lie over earlier ones
      const std::uint64_t from = std::max(offset, p.offset);
      const std::uint64_t to = std::min(offset + got, p.offset + p.size);
      if (from < to) {
        std::memcpy(buffer + (from - offset), p.bytes + (from - p.offset),
                    static_cast<std::size_t>(to - from));
      }
    }
    return 0;
  }

 private:
  std::uint64_t size_;
  std::vector<Patch> patches_;
};

// Fails every read from the chosen one on; counts the reads that failed.
class FailingSource : public ImageSource {
 public:
  FailingSource(ImageSource& inner, int failFrom) : inner_(inner), failFrom_(failFrom) {}
  std::uint64_t size() const override { return inner_.size(); }
  int read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
           std::size_t& got) override {
    check(buffer != nullptr || size == 0);
    ++reads_;
    if (failFrom_ > 0 && reads_ >= failFrom_) {
      got = 0;
      ++failed;
      return EIO;
    }
    return inner_.read(offset, buffer, size, got);
  }
  int failed = 0;

 private:
  ImageSource& inner_;
  int failFrom_;
  int reads_ = 0;
};

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      length = 1;
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void checkProblem(const Problem& problem, const FailingSource& source) {
  if (!problem) return;
  check(problem.message.empty() == (problem.error != 0));
  if (problem.error != 0) check(source.failed > 0);
}

void checkName(const std::string& name) {
  check(validUtf8(name));
  check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
}

// The total of bytes read through read() by one input, so that files of gigabytes made of a few
// clusters (a chain the size of the volume) keep an input fast.
constexpr std::uint64_t kReadBudget = 4 << 20;

void checkFile(const Volume& volume, const Entry& entry, FailingSource& source,
               std::uint64_t& budget) {
  const Geometry& g = volume.geometry();
  FileReader runs(volume, entry);
  Extent run;
  std::uint64_t total = 0;
  std::string fromRuns;
  int count = 0;
  while (runs.nextRun(run)) {
    check(run.length > 0);
    check(run.offset >= g.start && run.offset + run.length <= g.limit);
    check(run.offset + run.length <= source.size());
    total += run.length;
    if (!entry.directory) check(total <= entry.size);
    if (total <= budget && fromRuns.size() < 65536) {
      std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(run.length, 65536)), 0);
      std::size_t got = 0;
      if (source.read(run.offset, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                      got) == 0) {
        bytes.resize(got);
      } else {
        bytes.clear();
      }
      if (bytes.size() == run.length) fromRuns += bytes;
    }
    check(++count <= static_cast<int>(g.clusterCount) + 1);
  }
  checkProblem(runs.problem(), source);
  if (budget < total) return;
  budget -= total;
  // read() gives the runs' bytes, in order (compared while the runs' bytes were all read).
  FileReader reader(volume, entry);
  std::string bytes;
  std::uint8_t buffer[4096];
  while (const std::size_t got = reader.read(buffer, sizeof buffer)) {
    bytes.append(reinterpret_cast<const char*>(buffer), got);
    check(bytes.size() <= total);
  }
  checkProblem(reader.problem(), source);
  if (source.failed == 0 && fromRuns.size() == total) check(bytes == fromRuns);
}

void checkVolume(const Volume& volume, FailingSource& source) {
  const Geometry& g = volume.geometry();
  check(g.kind == FatKind::Fat12 || g.kind == FatKind::Fat16 || g.kind == FatKind::Fat32);
  check(g.start < g.limit && g.limit <= source.size());
  check(g.clusterCount >= 1 && g.clusterBytes >= 512);
  check(g.fatOffset >= g.start && g.dataOffset >= g.fatOffset);

  std::uint64_t budget = kReadBudget;
  Walker walker(volume);
  WalkItem item;
  std::uint64_t items = 0;
  while (walker.next(item)) {
    ++items;
    if (item.problem) {
      checkProblem(item.problem, source);
      check(item.entry.name.empty());
      continue;
    }
    checkName(item.entry.name);
    check(item.path.size() >= item.entry.name.size());
    check(item.path.compare(item.path.size() - item.entry.name.size(), std::string::npos,
                            item.entry.name) == 0);
    check(item.path.size() == item.entry.name.size() ||
          item.path[item.path.size() - item.entry.name.size() - 1] == '/');
    if (item.entry.directory) {
      // A directory's entries: at most one for each 32-byte record of it.
      const Listing listing = readDirectory(volume, &item.entry);
      checkProblem(listing.problem, source);
      check(listing.entries.size() <= 65536);
      FileReader runs(volume, item.entry);
      Extent run;
      std::uint64_t bytes = 0;
      while (runs.nextRun(run) && bytes < 65536 * 32) bytes += run.length;
      if (source.failed == 0) check(listing.entries.size() <= bytes / 32);
    } else {
      checkFile(volume, item.entry, source, budget);
    }
    // Every entry comes from a directory read once, and only one whose first cluster is on the
    // volume (or the root) has entries: the walk ends.
    check(items <= (std::uint64_t{g.clusterCount} + 2) * 65536 * 2);
  }
  const Listing root = readDirectory(volume, nullptr);
  checkProblem(root.problem, source);
  if (g.kind != FatKind::Fat32) check(root.entries.size() <= g.rootEntries);
  for (const Entry& entry : root.entries) checkName(entry.name);
}

// The files of the reader's walk of every volume, by the path the host names them with; false
// when their bytes would take more than the read budget (the host would read them all too).
bool readerFiles(const Image& image, std::map<std::string, std::string>& files) {
  std::set<std::string> seen;
  std::set<std::string> twice;
  std::uint64_t budget = kReadBudget;
  for (const Volume& volume : image.volumes()) {
    const std::string prefix = volume.name().empty() ? "" : volume.name() + "/";
    Walker walker(volume);
    WalkItem item;
    while (walker.next(item)) {
      if (item.problem || item.entry.directory) continue;
      // The host drops empty levels of a path (a damaged entry's name may be empty).
      std::string name = "IMG/";
      for (const char c : prefix + item.path) {
        if (c != '/' || name.back() != '/') name += c;
      }
      // A name met twice (a damaged directory) cannot be told apart in the host's walk.
      if (!seen.insert(name).second) twice.insert(name);
      const std::uint64_t size =
          std::min<std::uint64_t>(item.entry.size, image.volumes()[0].source().size());
      if (size > budget) return false;
      budget -= size;
      FileReader reader(volume, item.entry);
      std::string bytes;
      std::uint8_t buffer[4096];
      while (const std::size_t got = reader.read(buffer, sizeof buffer)) {
        bytes.append(reinterpret_cast<const char*>(buffer), got);
      }
      files.emplace(name, std::move(bytes));
    }
  }
  for (const std::string& name : twice) files.erase(name);
  return true;
}

class HostVisitor : public dtk::WalkVisitor {
 public:
  explicit HostVisitor(const std::map<std::string, std::string>& expected) : expected_(expected) {}
  bool file(const dtk::WalkEntry& entry, dtk::ByteStream& bytes) override {
    check(entry);
    if (entry.depth != 1) return true;  // inside a container found in the image
    const auto found = expected_.find(entry.name);
    if (found == expected_.end()) return true;  // a name made safe, or met twice
    std::string data;
    std::uint8_t block[4096];
    while (const std::size_t n = bytes.read(block, sizeof block)) {
      data.append(reinterpret_cast<const char*>(block), n);
      if (data.size() > found->second.size()) break;
    }
    ::check(data == found->second);
    return true;
  }
  void enterContainer(const dtk::WalkEntry& entry, std::string_view) override { check(entry); }
  void folder(const dtk::WalkEntry& entry) override { check(entry); }
  void problem(const std::string&, const std::string& message) override {
    ::check(validUtf8(message));
  }

 private:
  static void check(const dtk::WalkEntry& entry) {
    ::check(entry.depth <= dtk::kMaxContainerDepth);
    for (const std::string& part : entry.parts) {
      ::check(!part.empty() && part != "." && part != "..");
    }
  }
  const std::map<std::string, std::string>& expected_;
};

constexpr std::uint64_t kHostWalkBytes = 512 * 1024;

// A folder of this process for the image file, removed with it when the fuzzer exits.
char folderPath[] = "/tmp/dtk-fuzz-fat-XXXXXX";

void removeFolder() {
  unlinkat(AT_FDCWD, (std::string(folderPath) + "/IMG").c_str(), 0);
  rmdir(folderPath);
}

int folder() {
  static const int fd = [] {
    if (mkdtemp(folderPath) == nullptr) std::abort();
    std::atexit(removeFolder);
    return open(folderPath, O_RDONLY | O_DIRECTORY);
  }();
  return fd;
}

// The image written as the file IMG (sparse images as sparse files), walked by the host.
void walkAsFile(ImageSource& source, const std::vector<SparseImage::Patch>* patches,
                const std::uint8_t* raw, std::size_t rawSize, const Image* image) {
  // Small images only: the host reads every byte of a file it is handed.
  if (source.size() > kHostWalkBytes) return;
  std::map<std::string, std::string> expected;
  if (image != nullptr && !readerFiles(*image, expected)) return;
  const int fd = openat(folder(), "IMG", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  bool written = true;
  if (patches == nullptr) {
    written = write(fd, raw, rawSize) == static_cast<ssize_t>(rawSize);
  } else {
    written = ftruncate(fd, static_cast<off_t>(source.size())) == 0;
    for (const SparseImage::Patch& p : *patches) {
      const std::uint64_t end = std::min<std::uint64_t>(p.offset + p.size, source.size());
      if (p.offset >= end) continue;
      const std::size_t n = static_cast<std::size_t>(end - p.offset);
      written = written &&
                pwrite(fd, p.bytes, n, static_cast<off_t>(p.offset)) == static_cast<ssize_t>(n);
    }
  }
  close(fd);
  if (!written) std::abort();
  dtk::PosixWalk walk(folder());
  HostVisitor visitor(expected);
  walk.walk(dtk::WalkStart{"IMG", "IMG", {}, false}, visitor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool sparse = (data[0] & 1) != 0;
  const int failFrom = data[0] >> 1;
  ++data;
  --size;

  MemoryImage raw(data, size);
  std::vector<SparseImage::Patch> patches;
  std::uint64_t sparseSize = 0;
  if (sparse) {
    if (size < 4) return 0;
    std::uint32_t sectors = 0;
    std::memcpy(&sectors, data, 4);
    sparseSize = std::uint64_t{sectors % (1u << 23)} * 512;
    std::size_t at = 4;
    while (at + 6 <= size) {
      std::uint32_t offset = 0;
      std::uint16_t length = 0;
      std::memcpy(&offset, data + at, 4);
      std::memcpy(&length, data + at + 4, 2);
      at += 6;
      const std::size_t n = std::min<std::size_t>(length, size - at);
      patches.push_back({offset, data + at, n});
      at += n;
    }
  }
  SparseImage sparseImage(sparseSize, std::move(patches));
  ImageSource& inner = sparse ? static_cast<ImageSource&>(sparseImage) : raw;
  FailingSource source(inner, failFrom);

  int error = 0;
  const std::unique_ptr<Image> image = Image::open(source, error);
  if (error != 0) check(source.failed > 0);
  if (failFrom == 0)
    walkAsFile(inner, sparse ? &sparseImage.patches() : nullptr, data, size, image.get());
  if (!image) return 0;
  check(!image->volumes().empty());
  check(image->volumes().size() <= 4 + Image::kMaxLogicalPartitions);
  checkProblem(image->problem(), source);
  for (const Volume& volume : image->volumes()) {
    // The whole image is one volume, or each is a numbered partition.
    check(volume.name().empty() ? image->volumes().size() == 1 : volume.name()[0] == 'p');
    checkVolume(volume, source);
  }
  return 0;
}
