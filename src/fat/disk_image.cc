/*
 * Finds the FAT volumes in a disk image and reads their folders and files. The image is first
 * tried as one volume, then as a partitioned disk; each volume found gets a Geometry whose byte
 * offsets the later reads rely on. A FileReader turns a cluster chain, or the fixed root region,
 * into byte runs clipped to the volume. Directory records are parsed from such a reader, and
 * Walker does so folder by folder. Damage comes back as a Problem beside the data read before it,
 * so a caller has to check for one after the data ends.
 */
#include "fat/disk_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "fat/names.h"

namespace dtk::fat {

// An offset at or past the end is no error: it gives got = 0. That early return also keeps size_ -
// offset from wrapping below zero.
int MemoryImage::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                      std::size_t& got) {
  got = 0;
  if (offset >= size_) return 0;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
  std::memcpy(buffer, bytes_ + offset, got);
  return 0;
}

std::string_view kindName(FatKind kind) {
  switch (kind) {
    case FatKind::Fat12:
      return "FAT12";
    case FatKind::Fat16:
      return "FAT16";
    case FatKind::Fat32:
      return "FAT32";
  }
  return "FAT";
}

namespace {

// The unit of partition tables and of the early floppies. A volume's own sectors may be larger, as
// its boot sector says.
constexpr std::size_t kSectorBytes = 512;
constexpr std::uint32_t kMaxDirectoryEntries = 65536;
// The most bytes of adjacent clusters one run joins, so that the work of a run follows the data
// it hands out.
constexpr std::uint64_t kMaxRunBytes = 1 << 20;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads size bytes at offset, fewer only where the image ends. Returns the source's error.
int readFully(ImageSource& source, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
              std::size_t& got) {
  got = 0;
  // A source may hand over fewer bytes than asked, so the loop goes on until size is reached; 0
  // bytes without an error is taken as the end of the image.
  while (got < size) {
    std::size_t n = 0;
    if (const int error = source.read(offset + got, buffer + got, size - got, n); error != 0) {
      return error;
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// Damage has a message and error 0, while a failed read has the source's error number instead.
Problem damage(std::string message) { return Problem{std::move(message), 0}; }

// Chooses the message by what set the volume's limit: the end of the image, or a partition that
// ends before it.
Problem cutShort(const Geometry& geometry) {
  return damage(geometry.limitIsImageEnd ? "image cut short"
                                         : "volume runs past the end of its partition");
}

bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
bool isMediaByte(std::uint8_t media) { return media == 0xF0 || media >= 0xF8; }

// The layout of a volume from its BIOS parameter block, when every field is sound.
bool geometryFromBootSector(const std::uint8_t* sector, std::uint64_t start, std::uint64_t limit,
                            Geometry& g) {
  // A boot sector begins with a jump to its code; some carry only the closing signature.
  const bool signed_ = sector[510] == 0x55 && sector[511] == 0xAA;
  // Some jump opcode or the 55 AA signature is enough here; the field checks that follow do the
  // real sorting out. On false, g may be partly filled and must not be used.
  if (sector[0] != 0xEB && sector[0] != 0xE9 && !signed_) return false;
  const std::uint32_t sectorBytes = u16(sector + 11);
  if (sectorBytes != 512 && sectorBytes != 1024 && sectorBytes != 2048 && sectorBytes != 4096) {
    return false;
  }
  const std::uint32_t perCluster = sector[13];
  // Zero is refused too, and the cluster count below is divided by this value.
  if (!isPowerOfTwo(perCluster)) return false;
  const std::uint64_t reserved = u16(sector + 14);
  const std::uint64_t fats = sector[16];
  const std::uint64_t rootEntries = u16(sector + 17);
  std::uint64_t total = u16(sector + 19);
  // The 16-bit sector count is 0 when the volume needs the 32-bit one.
  if (total == 0) total = u32(sector + 32);
  const std::uint8_t media = sector[21];
  // FAT32 leaves the 16-bit FAT size at 0 and keeps its own 32-bit size at offset 36.
  const bool fat32 = u16(sector + 22) == 0;
  const std::uint64_t fatSectors = fat32 ? u32(sector + 36) : u16(sector + 22);
  if (reserved == 0 || fats == 0 || fats > 4 || total == 0 || fatSectors == 0 ||
      !isMediaByte(media)) {
    return false;
  }
  // FAT32 keeps its root in a cluster chain and so has no fixed root entries; FAT12 and FAT16 must
  // have some.
  if (fat32 != (rootEntries == 0)) return false;
  std::uint64_t activeFat = 0;
  // With bit 7 set the FAT copies are not mirrored, and the low four bits number the one in use.
  // Otherwise the first copy is read.
  if (fat32 && (sector[40] & 0x80) != 0) activeFat = sector[40] & 0x0F;
  if (activeFat >= fats) return false;
  // Rounded up to whole sectors. A 1.44 MB floppy has 224 entries, 7168 bytes or 14 sectors; with
  // 1 reserved sector and two FATs of 9, data starts at sector 33, which leaves 2880 - 33 = 2847
  // clusters.
  const std::uint64_t rootSectors = (rootEntries * 32 + sectorBytes - 1) / sectorBytes;
  const std::uint64_t dataSector = reserved + fats * fatSectors + rootSectors;
  if (dataSector >= total) return false;
  std::uint64_t clusters = (total - dataSector) / perCluster;
  FatKind kind = FatKind::Fat32;
  if (!fat32) {
    // The cluster count alone decides between FAT12 and FAT16. The 2847 clusters of a 1.44 MB
    // floppy make it FAT12.
    if (clusters < 4085) {
      kind = FatKind::Fat12;
    } else if (clusters < 65525) {
      kind = FatKind::Fat16;
    } else {
      return false;  // too many clusters for a 16-bit FAT
    }
  }
  // No more clusters than the FAT has entries for (the first two entries are no clusters).
  const std::uint64_t bits = kind == FatKind::Fat12 ? 12 : kind == FatKind::Fat16 ? 16 : 32;
  // For a FAT12 table of 9 sectors this is 9 * 512 * 8 / 12 = 3072 entries, room for 3070
  // clusters. Capping the count here keeps each valid cluster number inside the FAT.
  const std::uint64_t entries = fatSectors * sectorBytes * 8 / bits;
  if (entries < 3) return false;
  clusters = std::min(clusters, entries - 2);
  // The highest cluster number is then 0x0FFFFFF6, just below the bad-cluster mark 0x0FFFFFF7.
  if (kind == FatKind::Fat32) clusters = std::min<std::uint64_t>(clusters, 0x0FFFFFF5);
  if (clusters == 0) return false;

  g.kind = kind;
  g.start = start;
  g.sectorBytes = sectorBytes;
  g.clusterBytes = sectorBytes * perCluster;
  g.fatOffset = start + (reserved + activeFat * fatSectors) * sectorBytes;
  g.fatBytes = fatSectors * sectorBytes;
  g.rootOffset = start + (reserved + fats * fatSectors) * sectorBytes;
  g.rootEntries = static_cast<std::uint32_t>(rootEntries);
  g.dataOffset = start + dataSector * sectorBytes;
  g.clusterCount = static_cast<std::uint32_t>(clusters);
  g.rootCluster = 0;
  if (fat32) {
    g.rootCluster = u32(sector + 44);
    // Cluster numbers start at 2, so the last one is clusterCount + 1.
    if (g.rootCluster < 2 || g.rootCluster > g.clusterCount + 1) return false;
  }
  // The limit is the nearest of the volume's stated end, the partition's end and the image's end,
  // as the caller has already cut limit to the image.
  g.limit = std::min(limit, start + total * sectorBytes);
  return true;
}

// DOS 1.x floppies carry no parameter block: the media byte that starts the FAT, with the size
// of the image, tells which of the four formats of the time a disk is.
struct EarlyFloppy {
  std::uint8_t media;
  std::uint64_t imageBytes;
  std::uint32_t perCluster;
  std::uint32_t fatSectors;
  std::uint32_t rootEntries;
};
constexpr std::array<EarlyFloppy, 4> kEarlyFloppies = {{
    {0xFE, 163840, 1, 1, 64},   // 160 KB: one side, 8 sectors a track
    {0xFC, 184320, 1, 2, 64},   // 180 KB: one side, 9 sectors a track
    {0xFF, 327680, 2, 1, 112},  // 320 KB: two sides, 8 sectors a track
    {0xFD, 368640, 2, 2, 112},  // 360 KB: two sides, 9 sectors a track
}};

// Needs both the media byte and the exact image size to match, since nothing else on the disk
// gives the layout. For 320 KB: 640 sectors, 7 of them root, data from sector 1 + 2 + 7 = 10, so
// 630 / 2 = 315 clusters.
bool earlyFloppyGeometry(const std::uint8_t* fatStart, std::uint64_t imageBytes, Geometry& g) {
  if (fatStart[1] != 0xFF || fatStart[2] != 0xFF) return false;
  for (const EarlyFloppy& floppy : kEarlyFloppies) {
    if (floppy.media != fatStart[0] || floppy.imageBytes != imageBytes) continue;
    const std::uint64_t total = imageBytes / kSectorBytes;
    const std::uint64_t rootSectors = floppy.rootEntries * 32 / kSectorBytes;
    const std::uint64_t dataSector = 1 + 2 * floppy.fatSectors + rootSectors;
    g.kind = FatKind::Fat12;
    g.start = 0;
    g.limit = imageBytes;
    g.sectorBytes = kSectorBytes;
    g.clusterBytes = kSectorBytes * floppy.perCluster;
    g.fatOffset = kSectorBytes;
    g.fatBytes = floppy.fatSectors * kSectorBytes;
    g.rootOffset = (1 + 2 * floppy.fatSectors) * kSectorBytes;
    g.rootEntries = floppy.rootEntries;
    g.rootCluster = 0;
    g.dataOffset = dataSector * kSectorBytes;
    g.clusterCount = static_cast<std::uint32_t>((total - dataSector) / floppy.perCluster);
    return true;
  }
  return false;
}

}  // namespace

// A test on the first bytes alone, without the image size: both FAT copies must lie within head
// and be equal. Each media byte is in the table once, so the first match settles the answer.
bool mayBeEarlyFloppy(const std::uint8_t* head, std::size_t size) {
  if (size < 3 * kSectorBytes) return false;
  const std::uint8_t* fat = head + kSectorBytes;
  for (const EarlyFloppy& floppy : kEarlyFloppies) {
    if (fat[0] != floppy.media || fat[1] != 0xFF || fat[2] != 0xFF) continue;
    const std::size_t fatBytes = floppy.fatSectors * kSectorBytes;
    if (size < kSectorBytes + 2 * fatBytes) return false;
    if (std::memcmp(fat, fat + fatBytes, fatBytes) != 0) return false;
    // A FAT with nothing but FF after its first three bytes is refused, as such a block may be
    // mere filler.
    return std::any_of(fat + 3, fat + fatBytes, [](std::uint8_t b) { return b != 0xFF; });
  }
  return false;
}

// False with error 0 means that no volume was recognized at start; false with error set means that
// the read failed. Callers rely on the difference to decide whether to go on.
bool readGeometry(ImageSource& source, std::uint64_t start, std::uint64_t limit, Geometry& geometry,
                  int& error) {
  std::array<std::uint8_t, kSectorBytes> sector{};
  std::size_t got = 0;
  error = readFully(source, start, sector.data(), sector.size(), got);
  if (error != 0 || got < sector.size()) return false;
  const std::uint64_t imageBytes = source.size();
  limit = std::min(limit, imageBytes);
  if (geometryFromBootSector(sector.data(), start, limit, geometry)) {
    // Recorded for cutShort, which needs to know whose end a read ran into.
    geometry.limitIsImageEnd = geometry.limit >= imageBytes;
    return true;
  }
  // The early formats are tried only for a whole image, never for a partition, because their match
  // depends on the exact image size.
  if (start != 0 || limit != imageBytes) return false;
  std::array<std::uint8_t, 3> fatStart{};
  error = readFully(source, kSectorBytes, fatStart.data(), fatStart.size(), got);
  if (error != 0 || got < fatStart.size()) return false;
  if (!earlyFloppyGeometry(fatStart.data(), imageBytes, geometry)) return false;
  geometry.limitIsImageEnd = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The partition table.

namespace {

bool isExtended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// What first counts from depends on the table: the disk's start in the main table, but the link
// sector or the extended partition's start in a link.
struct PartitionEntry {
  std::uint8_t status;
  std::uint8_t type;
  std::uint64_t first;  // sector
  std::uint64_t count;  // sectors
};

PartitionEntry partitionEntry(const std::uint8_t* table, int index) {
  const std::uint8_t* e = table + 446 + 16 * index;
  return PartitionEntry{e[0], e[4], u32(e + 8), u32(e + 12)};
}

// The signature alone proves little, as boot sectors end with it too. So each status must be 0x00
// or 0x80, and at least one entry must have a type, a start and a length.
bool looksLikePartitionTable(const std::uint8_t* sector) {
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  bool used = false;
  for (int i = 0; i < 4; ++i) {
    const PartitionEntry e = partitionEntry(sector, i);
    if (e.status != 0x00 && e.status != 0x80) return false;
    if (e.type != 0 && e.count != 0 && e.first != 0) used = true;
  }
  return used;
}

}  // namespace

std::unique_ptr<Image> Image::open(ImageSource& source, int& error) {
  error = 0;
  auto image = std::make_unique<Image>();
  const std::uint64_t imageBytes = source.size();
  std::array<std::uint8_t, kSectorBytes> sector{};
  std::size_t got = 0;
  if (imageBytes < kSectorBytes) return nullptr;
  error = readFully(source, 0, sector.data(), sector.size(), got);
  if (error != 0 || got < sector.size()) return nullptr;

  Geometry geometry;
  // The boot sector is tried before the partition table, since an unpartitioned volume ends its
  // first sector with the same signature. Such a volume gets an empty name.
  if (readGeometry(source, 0, imageBytes, geometry, error)) {
    image->volumes_.emplace_back("", geometry, source);
    return image;
  }
  if (error != 0 || !looksLikePartitionTable(sector.data())) return nullptr;

  // Adds a volume if one is recognized there. Names count the volumes found, not the slots: when
  // slot 1 holds no FAT volume and slot 2 does, slot 2 becomes "p1". A partition in another format
  // is passed over silently, and a failed read is noted only if no problem was noted before.
  auto offer = [&](std::uint64_t first, std::uint64_t count) {
    const std::uint64_t start = first * kSectorBytes;
    if (start >= imageBytes) return;
    int readError = 0;
    Geometry g;
    if (readGeometry(source, start, start + count * kSectorBytes, g, readError)) {
      image->volumes_.emplace_back("p" + std::to_string(image->volumes_.size() + 1), g, source);
    } else if (readError != 0 && !image->problem_) {
      image->problem_.error = readError;
    }
  };

  for (int slot = 0; slot < 4; ++slot) {
    const PartitionEntry e = partitionEntry(sector.data(), slot);
    if (e.type == 0 || e.count == 0) continue;
    if (!isExtended(e.type)) {
      offer(e.first, e.count);
      continue;
    }
    // The logical partitions: each link sector describes one, at its own place plus the first
    // entry's start, and the next link, at the extended partition's start plus the second's.
    std::set<std::uint64_t> links;
    std::uint64_t link = e.first;
    for (int step = 0;; ++step) {
      // The limit counts link sectors, including those whose partition is empty or unrecognized.
      if (step == kMaxLogicalPartitions) {
        image->problem_ = damage("more than 128 logical partitions");
        break;
      }
      // A link seen before would lead round the same sectors again. The set is new for each
      // extended partition, so one chain does not affect another.
      if (!links.insert(link).second) {
        image->problem_ = damage("chain of logical partitions loops");
        break;
      }
      std::array<std::uint8_t, kSectorBytes> table{};
      const int readError = readFully(source, link * kSectorBytes, table.data(), table.size(), got);
      if (readError != 0) {
        image->problem_.error = readError;
        break;
      }
      if (got < table.size() || table[510] != 0x55 || table[511] != 0xAA) {
        image->problem_ = damage("chain of logical partitions leaves the disk");
        break;
      }
      const PartitionEntry logical = partitionEntry(table.data(), 0);
      if (logical.type != 0 && logical.count != 0 && !isExtended(logical.type)) {
        // With the extended partition at sector 10000 and a second entry of 5000, the next link is
        // sector 15000; a first entry of 63 there puts the partition at sector 15063.
        offer(link + logical.first, logical.count);
      }
      const PartitionEntry next = partitionEntry(table.data(), 1);
      // The ordinary end of the chain: no further link, and no problem noted.
      if (!isExtended(next.type) || next.count == 0) break;
      link = e.first + next.first;
    }
  }
  if (image->volumes_.empty()) return nullptr;
  return image;
}

// ---------------------------------------------------------------------------------------------
// Cluster chains.

namespace {

// The clusters a chain has passed, as runs of adjacent numbers (a file is mostly one run).
class ClusterSet {
 public:
  // False when the cluster is in the set already.
  bool insert(std::uint32_t cluster) {
    // Each run is half-open, so {5, 8} holds 5, 6 and 7. Adding 8 stretches it to {5, 9}, and if a
    // run starts at 9 the two merge. Runs therefore never overlap or touch, and an unbroken file
    // costs a single map entry.
    auto after = runs_.upper_bound(cluster);
    if (after != runs_.begin()) {
      const auto before = std::prev(after);
      if (cluster < before->second) return false;
      if (cluster == before->second) {
        before->second = cluster + 1;
        if (after != runs_.end() && after->first == cluster + 1) {
          before->second = after->second;
          runs_.erase(after);
        }
        return true;
      }
    }
    // The cluster lies just before a run. The map's key cannot change, so the run is taken out and
    // put back with the earlier start.
    if (after != runs_.end() && after->first == cluster + 1) {
      const std::uint32_t end = after->second;
      runs_.erase(after);
      runs_.emplace(cluster, end);
      return true;
    }
    runs_.emplace(cluster, cluster + 1);
    return true;
  }

 private:
  std::map<std::uint32_t, std::uint32_t> runs_;  // first cluster -> one past the last
};

// The entries of the FAT, read through a block kept from the last look-up.
class FatTable {
 public:
  FatTable(const Geometry& geometry, ImageSource& source) : g_(geometry), source_(source) {}

  bool entry(std::uint32_t cluster, std::uint32_t& value, Problem& problem) {
    switch (g_.kind) {
      case FatKind::Fat12: {
        // Twelve-bit entries share bytes: cluster 5 starts at byte 5 + 2 = 7 and, being odd, uses
        // the upper 12 bits of bytes 7 and 8. The two bytes are fetched one by one because they
        // may fall in different blocks, as for cluster 2730 at bytes 4095 and 4096.
        const std::uint64_t at = cluster + cluster / 2;
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        if (!byteAt(at, low, problem) || !byteAt(at + 1, high, problem)) return false;
        const std::uint32_t pair = static_cast<std::uint32_t>(low | high << 8);
        value = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
        return true;
      }
      case FatKind::Fat16: {
        std::uint8_t b[2];
        for (int i = 0; i < 2; ++i) {
          if (!byteAt(std::uint64_t{cluster} * 2 + i, b[i], problem)) return false;
        }
        value = u16(b);
        return true;
      }
      case FatKind::Fat32: {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) {
          if (!byteAt(std::uint64_t{cluster} * 4 + i, b[i], problem)) return false;
        }
        // The top four bits of a FAT32 entry are reserved and are no part of the cluster number.
        value = u32(b) & 0x0FFFFFFF;
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::uint64_t kBlockBytes = 4096;

  // Loads the aligned 4096-byte block around index unless it is the one held. The block is cut to
  // the FAT's size and to the volume's limit, so a byte past either counts as cut short and not as
  // some neighbouring data.
  bool byteAt(std::uint64_t index, std::uint8_t& byte, Problem& problem) {
    const std::uint64_t base = index / kBlockBytes * kBlockBytes;
    if (base != blockStart_) {
      blockStart_ = base;
      blockSize_ = 0;
      const std::uint64_t at = g_.fatOffset + base;
      std::uint64_t want = std::min(kBlockBytes, g_.fatBytes - std::min(g_.fatBytes, base));
      want = at < g_.limit ? std::min(want, g_.limit - at) : 0;
      if (const int error = readFully(source_, at, block_.data(), want, blockSize_); error != 0) {
        // Forgets the block, so that a later look-up reads it again and does not take the failed
        // one for an empty one.
        blockStart_ = kNone;
        problem.error = error;
        return false;
      }
    }
    if (index - base >= blockSize_) {
      problem = cutShort(g_);
      return false;
    }
    byte = block_[index - base];
    return true;
  }

  // Block starts are multiples of 4096, so this value can never equal one.
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  const Geometry& g_;
  ImageSource& source_;
  std::uint64_t blockStart_ = kNone;
  std::size_t blockSize_ = 0;
  std::array<std::uint8_t, kBlockBytes> block_{};
};

// The clusters of a chain in order, each at most once.
class Chain {
 public:
  Chain(const Geometry& geometry, ImageSource& source, std::uint32_t first)
      : g_(geometry), fat_(geometry, source), next_(first) {}

  // The next cluster; false at the end of the chain, with problem set when it is damaged.
  bool next(std::uint32_t& cluster, Problem& problem) {
    if (ended_) return false;
    // next_ holds just the first cluster. Each later number comes from the FAT entry of current_,
    // looked up only when it is asked for.
    std::uint32_t c = next_;
    if (started_) {
      std::uint32_t value = 0;
      if (!fat_.entry(current_, value, problem)) return end();
      // End marks are a range, 0xFFF8 to 0xFFFF on FAT16, and the value just below it, 0xFFF7,
      // marks a bad cluster.
      const std::uint32_t endMark = g_.kind == FatKind::Fat12   ? 0xFF8
                                    : g_.kind == FatKind::Fat16 ? 0xFFF8
                                                                : 0x0FFFFFF8;
      if (value >= endMark) return end();
      if (value == endMark - 1) {
        problem = damage("cluster chain runs into a bad cluster");
        return end();
      }
      if (value == 0) {
        problem = damage("cluster chain runs into a free cluster");
        return end();
      }
      c = value;
    } else {
      started_ = true;
      if (c == 0) return end();  // no clusters at all
    }
    // Checked before the number is used, which also catches an entry of 1. Callers can then
    // subtract 2 and look the cluster up in the FAT.
    if (c < 2 || c > g_.clusterCount + 1) {
      problem = damage("cluster chain leaves the volume");
      return end();
    }
    // Without this check a chain that points back into itself would feed a directory read without
    // end.
    if (!seen_.insert(c)) {
      problem = damage("cluster chain loops");
      return end();
    }
    current_ = c;
    cluster = c;
    return true;
  }

 private:
  bool end() {
    ended_ = true;
    return false;
  }
  const Geometry& g_;
  FatTable fat_;
  ClusterSet seen_;
  std::uint32_t next_;
  std::uint32_t current_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace

class FileReader::State {
 public:
  // The fixed root region of FAT12/16.
  State(const Volume& volume, Extent region)
      : g_(volume.geometry()), source_(volume.source()), region_(region) {}
  // A chain: a file of a known size (limited), or a directory read to its chain's end.
  State(const Volume& volume, std::uint32_t first, bool limited, std::uint64_t size)
      : g_(volume.geometry()),
        source_(volume.source()),
        chain_(std::in_place, g_, source_, first),
        limited_(limited),
        remaining_(size) {}

  // Gives the region once, or the chain run by run. It advances the same position as read, so a
  // caller should use one or the other on a reader.
  bool nextRun(Extent& run) {
    if (done_) return false;
    Extent next;
    if (!chain_) {
      done_ = true;
      next = region_;
    } else if (!nextChainRun(next)) {
      return false;
    }
    return clip(next, run);
  }

  // Returns at most what is left of the current run, so a result shorter than size is not the end.
  // Zero means the end or a failure, and problem() tells which.
  std::size_t read(std::uint8_t* buffer, std::size_t size) {
    while (current_.length == 0) {
      if (!nextRun(current_)) return 0;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, current_.length));
    std::size_t got = 0;
    if (const int error = readFully(source_, current_.offset, buffer, want, got); error != 0) {
      problem_ = Problem{"", error};
      stop();
      return 0;
    }
    if (got < want) {
      // The source ended before the size it gave.
      problem_ = damage("image cut short");
      stop();
      return got;
    }
    current_.offset += got;
    current_.length -= got;
    return got;
  }

  const Problem& problem() const { return problem_; }

 private:
  void stop() {
    done_ = true;
    current_ = Extent{};
  }

  // Counts bytes off the file's size. With 1024-byte clusters a file of 2500 bytes takes 1024,
  // 1024 and then 452, so the unused tail of its last cluster is never handed out. A directory has
  // no size and takes whole clusters.
  std::uint64_t take(std::uint64_t bytes) {
    if (!limited_) return bytes;
    bytes = std::min(bytes, remaining_);
    remaining_ -= bytes;
    return bytes;
  }

  bool nextChainRun(Extent& run) {
    if (limited_ && remaining_ == 0) return finish();
    std::uint32_t cluster = 0;
    // A cluster that broke the previous run was already drawn from the chain and starts this one.
    if (pending_) {
      cluster = *pending_;
      pending_.reset();
    } else if (chainEnded_ || !chain_->next(cluster, problem_)) {
      return finish();
    }
    run.offset = g_.dataOffset + std::uint64_t{cluster - 2} * g_.clusterBytes;
    run.length = take(g_.clusterBytes);
    // Joins clusters while their numbers follow on. Clusters 5, 6, 7, 12 give one run of three,
    // and 12 waits in pending_. The loop stops once the file's size is used up, so the rest of the
    // chain is not looked at.
    while ((!limited_ || remaining_ > 0) && run.length < kMaxRunBytes) {
      std::uint32_t next = 0;
      if (!chain_->next(next, problem_)) {
        // The run gathered so far is still returned; the end, or the damage now in problem_, takes
        // effect at the next call.
        chainEnded_ = true;
        break;
      }
      if (next != cluster + 1) {
        pending_ = next;
        break;
      }
      cluster = next;
      run.length += take(g_.clusterBytes);
    }
    return true;
  }

  bool finish() {
    done_ = true;
    // A problem found by the chain itself is more exact and is kept. Without one, a chain that
    // ended with bytes still owed is reported here.
    if (!problem_ && limited_ && remaining_ > 0) {
      problem_ = damage("cluster chain ends before the end of the file");
    }
    return false;
  }

  // Keeps a run within the volume's bytes; what lies past them ends the data.
  bool clip(const Extent& next, Extent& run) {
    run = next;
    if (run.offset >= g_.limit) {
      run.length = 0;
    } else if (run.length > g_.limit - run.offset) {
      run.length = g_.limit - run.offset;
    } else {
      return run.length > 0;
    }
    // Reached only when the run passes the limit. Bytes before the limit are still handed out,
    // with the problem already set and done_ stopping any further run.
    problem_ = cutShort(g_);
    done_ = true;
    return run.length > 0;
  }

  // A copy, declared before chain_ on purpose: the chain and its FAT table keep references to this
  // member, so it must be built first and the State must not be moved. FileReader holds it by
  // pointer and can be moved itself.
  const Geometry g_;
  ImageSource& source_;
  Extent region_;
  std::optional<Chain> chain_;
  // The region constructor leaves these two at their defaults; they matter only for chains.
  bool limited_ = true;
  std::uint64_t remaining_ = 0;
  std::optional<std::uint32_t> pending_;
  bool chainEnded_ = false;
  bool done_ = false;
  Extent current_;
  Problem problem_;
};

namespace {

// The reader of a directory's records: the root or a subdirectory (cluster 0 is the root).
std::unique_ptr<FileReader::State> directoryState(const Volume& volume, const Entry* directory) {
  const Geometry& g = volume.geometry();
  std::uint32_t first = directory != nullptr ? directory->firstCluster : 0;
  // On FAT32 the root is an ordinary chain, so cluster 0 is replaced by its first cluster. On
  // FAT12 and FAT16 it stays 0 and selects the fixed region.
  if (first == 0 && g.kind == FatKind::Fat32) first = g.rootCluster;
  if (first == 0) {
    return std::make_unique<FileReader::State>(
        volume, Extent{g.rootOffset, std::uint64_t{g.rootEntries} * 32});
  }
  return std::make_unique<FileReader::State>(volume, first, false, 0);
}

}  // namespace

// A directory's chain is read to its end, because its entry gives no usable size; a file's is
// bounded by entry.size.
FileReader::FileReader(const Volume& volume, const Entry& entry)
    : state_(entry.directory
                 ? directoryState(volume, &entry)
                 : std::make_unique<State>(volume, entry.firstCluster, true, entry.size)) {}
FileReader::FileReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileReader::~FileReader() = default;
FileReader::FileReader(FileReader&&) noexcept = default;
FileReader& FileReader::operator=(FileReader&&) noexcept = default;

bool FileReader::nextRun(Extent& run) { return state_->nextRun(run); }
std::size_t FileReader::read(std::uint8_t* buffer, std::size_t size) {
  return state_->read(buffer, size);
}
const Problem& FileReader::problem() const { return state_->problem(); }

// ---------------------------------------------------------------------------------------------
// Directories.

Listing readDirectory(const Volume& volume, const Entry* directory) {
  Listing listing;
  FileReader reader(directoryState(volume, directory));
  const bool fat32 = volume.kind() == FatKind::Fat32;

  // The long name being gathered: its records come before the short entry, last part first.
  std::u16string units;
  int expected = 0;  // the ordinal of the next record of it, 0 when none is being gathered
  bool complete = false;
  std::uint8_t checksum = 0;
  // Drops a half-gathered long name. Until a record with the 0x40 bit starts a new one, later
  // parts are ignored.
  auto forget = [&] {
    expected = 0;
    complete = false;
  };

  std::array<std::uint8_t, 32> record{};
  std::size_t filled = 0;
  std::uint32_t records = 0;
  while (true) {
    // A read may stop inside a record where the data is cut, so the record is filled over several
    // reads. A piece left over at the end is dropped.
    const std::size_t got = reader.read(record.data() + filled, record.size() - filled);
    if (got == 0) break;
    filled += got;
    if (filled < record.size()) continue;
    filled = 0;
    if (records == kMaxDirectoryEntries) {
      listing.problem = damage("directory holds more than 65536 entries");
      return listing;
    }
    ++records;
    const std::uint8_t* r = record.data();
    // Returns without the reader's problem on purpose: the reader looks ahead for adjacent
    // clusters, and damage behind the end mark loses no entry.
    if (r[0] == 0x00) return listing;  // no entry follows
    if (r[0] == 0xE5) {                // deleted
      forget();
      continue;
    }
    const std::uint8_t attributes = r[11];
    if ((attributes & 0x3F) == 0x0F) {
      const int ordinal = r[0] & 0x1F;
      // The 0x40 bit marks the record stored first, which holds the last part. For a name of 20
      // characters its ordinal is 2: units gets 26 places, this record fills 13 to 25, and the
      // next, with ordinal 1, fills 0 to 12 and completes the name.
      if ((r[0] & 0x40) != 0) {
        if (ordinal < 1 || ordinal > 20) {
          forget();
          continue;
        }
        units.assign(static_cast<std::size_t>(ordinal) * 13, u'\0');
        checksum = r[13];
      } else if (expected == 0 || ordinal != expected || r[13] != checksum) {
        forget();
        continue;
      }
      static constexpr int kUnitPlaces[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (int i = 0; i < 13; ++i) {
        units[static_cast<std::size_t>(ordinal - 1) * 13 + i] = u16(r + kUnitPlaces[i]);
      }
      expected = ordinal - 1;
      complete = ordinal == 1;
      continue;
    }
    const bool label = (attributes & 0x08) != 0;
    const bool dotEntry =
        std::memcmp(r, ".          ", 11) == 0 || std::memcmp(r, "..         ", 11) == 0;
    // Volume labels are no files, and the "." and ".." records would lead the walk back to folders
    // it has already entered.
    if (label || dotEntry) {
      forget();
      continue;
    }
    Entry entry;
    bool sound = false;
    // The checksum ties the long name to this very short entry. If a program that knows no long
    // names replaced the entry, the sums differ and the short name is used.
    if (complete && checksum == shortNameChecksum(r)) entry.name = longName(units, sound);
    if (!sound) entry.name = shortName(r);
    // Keeps this long name from being given to the next entry.
    forget();
    entry.directory = (attributes & 0x10) != 0;
    entry.firstCluster = u16(r + 26);
    // The upper half of the cluster number counts only on FAT32; on the other kinds those two
    // bytes are left out.
    if (fat32) entry.firstCluster |= static_cast<std::uint32_t>(u16(r + 20)) << 16;
    entry.size = entry.directory ? 0 : u32(r + 28);
    listing.entries.push_back(std::move(entry));
  }
  listing.problem = reader.problem();
  return listing;
}

// ---------------------------------------------------------------------------------------------
// The walk.

Walker::Walker(const Volume& volume) : volume_(&volume) { enter(nullptr, ""); }

// Reads the whole folder at once and makes it the top level. The constructor calls this for the
// root, so the first next() already has entries to give.
void Walker::enter(const Entry* directory, std::string path) {
  const Geometry& g = volume_->geometry();
  std::uint32_t key = directory != nullptr ? directory->firstCluster : 0;
  // The FAT32 root can be named by 0 or by its real cluster; both become 0, so that a link back to
  // it is recognized.
  if (g.kind == FatKind::Fat32 && (key == 0 || key == g.rootCluster)) key = 0;
  // seen_ covers the entire walk, not just the folders now open, so a second entry for the same
  // folder is reported and not walked again.
  if (!seen_.insert(key).second) {
    pending_.push_back(
        WalkItem{path, Entry{}, damage("directory loops back to a folder met before")});
    return;
  }
  Listing listing = readDirectory(*volume_, directory);
  // Sorted by name, with entries of equal names left in disk order.
  std::stable_sort(listing.entries.begin(), listing.entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name < b.name; });
  Level level;
  level.prefix = path.empty() ? std::string() : path + "/";
  level.path = std::move(path);
  level.entries = std::move(listing.entries);
  level.problem = std::move(listing.problem);
  levels_.push_back(std::move(level));
}

// Gives a folder before its contents, and the folder's own problem after them. Queued problems
// come first, which places each right after the folder that caused it.
bool Walker::next(WalkItem& item) {
  while (true) {
    if (!pending_.empty()) {
      item = std::move(pending_.front());
      pending_.erase(pending_.begin());
      return true;
    }
    if (levels_.empty()) return false;
    Level& top = levels_.back();
    if (top.next == top.entries.size()) {
      // Moved out before the level is popped, since popping destroys them.
      Problem problem = std::move(top.problem);
      std::string path = std::move(top.path);
      levels_.pop_back();
      if (problem) {
        item = WalkItem{std::move(path), Entry{}, std::move(problem)};
        return true;
      }
      continue;
    }
    // Copied, not referenced: enter() pushes a new level, after which top may no longer be valid.
    Entry entry = top.entries[top.next++];
    std::string path = top.prefix + entry.name;
    if (entry.directory) {
      // The root is itself a level, so folders down to kMaxDepth below it are opened. A deeper one
      // is still listed, followed by the problem.
      if (levels_.size() > static_cast<std::size_t>(kMaxDepth)) {
        pending_.push_back(WalkItem{path, Entry{}, damage("folders nested too deep")});
      } else {
        enter(&entry, path);
      }
    }
    item = WalkItem{std::move(path), std::move(entry), Problem{}};
    return true;
  }
}

}  // namespace dtk::fat
