// A reader of FAT disk images: floppies and hard disks as DOS wrote them, bytes in, entries and
// byte ranges out. It calls no operating system; everything it reads comes through ImageSource.
//
// Use:
//   int error = 0;
//   std::unique_ptr<fat::Image> image = fat::Image::open(source, error);
//   if (!image) { /* not a FAT image (error != 0: the source failed to read) */ }
//   for (const fat::Volume& volume : image->volumes()) {      // "" for a floppy, else "p1",
//   "p2"...
//     fat::Walker walker(volume);
//     fat::WalkItem item;
//     while (walker.next(item)) {
//       if (item.problem) { /* item.path ("" = the root) could not be read whole: report it */ }
//       else if (!item.entry.directory) {
//         fat::FileReader file(volume, item.entry);              // item.path is "SUB/NAME.BAS"
//         while (std::size_t got = file.read(buffer, sizeof buffer)) { /* the file's bytes */ }
//         if (file.problem()) { /* the file ended early: damaged chain, cut image, read error */ }
//       }
//     }
//   }
// The image, volumes and entries are plain values; a Walker or FileReader reads through the
// source it was given and must not outlive it. Several may be open at once.
//
// What is read:
// - A volume at the image's start whose boot sector holds a sound BIOS parameter block (every
//   field checked before it is trusted), or a DOS 1.x floppy of 160, 180, 320 or 360 KB, which
//   has none: its geometry follows from the media byte that starts its FAT and the image's size.
// - Else a hard disk's partition table: the four primary entries, and the logical partitions
//   chained from an extended one (the chain followed at most kMaxLogicalPartitions links, never
//   to a link met before). A partition counts as a volume when its first sector holds a sound
//   FAT boot sector, whatever its type byte says. The volumes are named "p1", "p2", ... in the
//   order of the table: the primary entries by their place, the logical partitions of an
//   extended entry in the order of its chain, where that entry stands; a partition that holds no
//   FAT volume (and an extended entry itself) gets no name, so a disk whose FAT partitions are
//   the first and third entries offers "p1" and "p2".
// - FAT12, FAT16 (by the number of clusters) and FAT32 (a boot sector whose 16-bit FAT size is
//   zero), with the first FAT (for FAT32 the active one when mirroring is off).
// - Directories: the fixed root region of FAT12/16, the cluster chains of subdirectories and of
//   the FAT32 root, at most 65,536 entries each. VFAT long names are used when their checksum
//   matches the short entry they precede and they are sound (no "/", "\", control character,
//   nor "." or ".."); their UTF-16 becomes UTF-8, an unpaired surrogate U+FFFD. Else the 8.3
//   name is read as code page 437 (its lowercase flags honoured; a "/" or 0 byte, which DOS never
//   writes there, is read as "_"). Deleted entries, volume labels, "." and ".." are no entries.
// - Every cluster chain is bounded: a loop, a free, bad or out-of-range cluster, or a chain
//   shorter than the file's size ends that file (or directory) with a Problem; data past the
//   end of the image (or of its partition) ends it with "image cut short". A directory met a
//   second time in a walk (a folder that points back at one above it, or two that share
//   clusters) is not read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dtk::fat {

// The bytes of an image, read at any offset.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // The image's length in bytes.
  virtual std::uint64_t size() const = 0;
  // Reads up to size bytes at offset into buffer; got is less than size only at the image's end.
  // Returns 0, or the host's error number when the read failed.
  virtual int read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                   std::size_t& got) = 0;
};

// An image held in memory (not copied: the bytes must outlive it).
class MemoryImage : public ImageSource {
 public:
  MemoryImage(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::uint64_t size() const override { return size_; }
  int read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
};

enum class FatKind : std::uint8_t { Fat12, Fat16, Fat32 };

// "FAT12", "FAT16" or "FAT32".
std::string_view kindName(FatKind kind);

// Why a file or directory could not be read whole. Empty when nothing went wrong.
struct Problem {
  // What is wrong, in lowercase words ("cluster chain loops"); empty for a read error.
  std::string message;
  // The source's error number when a read failed, else 0.
  int error = 0;
  explicit operator bool() const { return !message.empty() || error != 0; }
};

// A run of bytes of the image: where it starts and how long it is.
struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Where a volume lies and how it is laid out; read from its boot sector.
struct Geometry {
  FatKind kind = FatKind::Fat12;
  std::uint64_t start = 0;  // the volume's first byte in the image
  std::uint64_t limit = 0;  // one past the last byte that belongs to it (and exists)
  std::uint32_t sectorBytes = 0;
  std::uint32_t clusterBytes = 0;
  std::uint64_t fatOffset = 0;  // of the FAT that is read, in the image
  std::uint64_t fatBytes = 0;
  std::uint64_t rootOffset = 0;  // FAT12/16: the root region, in the image
  std::uint32_t rootEntries = 0;
  std::uint32_t rootCluster = 0;   // FAT32
  std::uint64_t dataOffset = 0;    // cluster 2, in the image
  std::uint32_t clusterCount = 0;  // clusters 2 .. clusterCount + 1 exist
  bool limitIsImageEnd = true;     // false when the partition ends before the image does
};

// One file or directory of a directory.
struct Entry {
  std::string name;  // UTF-8
  bool directory = false;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;  // files: the length the directory gives
};

class Volume {
 public:
  Volume(std::string name, const Geometry& geometry, ImageSource& source)
      : name_(std::move(name)), geometry_(geometry), source_(&source) {}
  // "" for a volume that is the whole image, "p1", "p2", ... for a partition.
  const std::string& name() const { return name_; }
  FatKind kind() const { return geometry_.kind; }
  const Geometry& geometry() const { return geometry_; }
  ImageSource& source() const { return *source_; }

 private:
  std::string name_;
  Geometry geometry_;
  ImageSource* source_;
};

// Whether the first bytes of a file (size of them, at least the first 1,536 for an answer) may
// begin a DOS 1.x floppy, which has no parameter block: a FAT at sector 1 that begins with a
// media byte of those disks and 0xFF 0xFF, the same as its second copy, and not all 0xFF. Only
// the image's size tells for certain (Image::open decides).
bool mayBeEarlyFloppy(const std::uint8_t* head, std::size_t size);

// Reads a volume's boot sector at offset start, the volume ending at limit at most. False when
// it is no sound FAT boot sector. Exposed for the tests.
bool readGeometry(ImageSource& source, std::uint64_t start, std::uint64_t limit, Geometry& geometry,
                  int& error);

class Image {
 public:
  static constexpr int kMaxLogicalPartitions = 128;

  // The image's volumes, or nullptr when it holds none (error is then the source's error
  // number if reading failed, else 0).
  static std::unique_ptr<Image> open(ImageSource& source, int& error);

  const std::vector<Volume>& volumes() const { return volumes_; }
  // A problem of the partition table (a chain of logical partitions that loops or leaves the
  // disk), met while finding the volumes; the volumes found before it are kept.
  const Problem& problem() const { return problem_; }

 private:
  std::vector<Volume> volumes_;
  Problem problem_;
};

// The entries of one directory, in the order they are stored, and why reading it stopped early.
struct Listing {
  std::vector<Entry> entries;
  Problem problem;
};

// Reads the root directory (directory == nullptr) or a subdirectory entry.
Listing readDirectory(const Volume& volume, const Entry* directory);

// The bytes of a file (or of a directory's records) in order, by runs or by reading them.
class FileReader {
 public:
  FileReader(const Volume& volume, const Entry& entry);
  ~FileReader();
  FileReader(FileReader&&) noexcept;
  FileReader& operator=(FileReader&&) noexcept;

  // The next run of the data: a range of the image, within the volume. False at the end (or when
  // reading stopped: problem() says why).
  bool nextRun(Extent& run);
  // Reads up to size bytes of the data into buffer; 0 at the end (or when reading stopped).
  // Do not mix with nextRun().
  std::size_t read(std::uint8_t* buffer, std::size_t size);
  // Why the data ended before its size (or a directory before its end).
  const Problem& problem() const;

  class State;

 private:
  friend Listing readDirectory(const Volume& volume, const Entry* directory);
  explicit FileReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One step of a walk: an entry at path ("SUB/NAME.BAS"), or a problem met in reading the
// directory at path ("" for the root) or in reaching it.
struct WalkItem {
  std::string path;
  Entry entry;
  Problem problem;
};

// Every entry of a volume: depth first, each directory's entries in byte order of their names
// (entries of the same name in the order stored), a directory given before its contents. Each
// directory is read once; one met again, or nested deeper than kMaxDepth, is not entered and
// gives a problem item instead.
class Walker {
 public:
  static constexpr int kMaxDepth = 64;
  explicit Walker(const Volume& volume);
  bool next(WalkItem& item);

 private:
  struct Level {
    std::string path;    // "" for the root, else "SUB"
    std::string prefix;  // "" or "SUB/"
    std::vector<Entry> entries;
    std::size_t next = 0;
    Problem problem;  // given after the entries
  };
  void enter(const Entry* directory, std::string path);
  const Volume* volume_;
  std::vector<Level> levels_;
  std::set<std::uint32_t> seen_;   // the first clusters of the directories read (0: the root)
  std::vector<WalkItem> pending_;  // problems to give before the next entry
};

}  // namespace dtk::fat
