// The walk on a POSIX host: directories (each folder's entries in byte order of their names,
// symbolic links met not followed), archives through libarchive (loaded on the first one met)
// and FAT disk images, one inside another.
//
// Whether a file is a container is told by its first bytes: a signature of a format that
// libarchive reads (only then is the library loaded, and its own detection decides), or a FAT
// boot sector or partition table. A disk image or a 7z archive inside another container is read
// at random places: it is spooled to an unlinked temporary file (O_TMPFILE in TMPDIR), never
// held in memory. Every other member is streamed from the outer container's data.
#pragma once

#include <fcntl.h>

#include <memory>
#include <optional>
#include <string>

#include "console/collection_walk.h"
#include "console/walk.h"

namespace dtk {

class PosixWalk : public Walk, private ContainerReaders {
 public:
  // directoryFd is not owned; AT_FDCWD stands for the current directory.
  explicit PosixWalk(int directoryFd = AT_FDCWD) : dir_(directoryFd) {}

  bool isContainer(const std::string& path, int& error) override {
    return isContainerSeen(path, std::nullopt, error);
  }
  bool readsOnce(const std::string& path) override { return readsOnceSeen(path, std::nullopt); }
  bool isContainerSeen(const std::string& path, std::optional<bool> regular, int& error) override;
  bool readsOnceSeen(const std::string& path, std::optional<bool> regular) override;
  std::string containerKind(const std::uint8_t* head, std::size_t size, bool whole,
                            std::string& error) override {
    return detect(head, size, whole, error);
  }
  bool walk(const WalkStart& start, WalkVisitor& visitor) override;

 private:
  std::string detect(const std::uint8_t* head, std::size_t size, bool whole,
                     std::string& error) override;
  std::unique_ptr<MemberList> open(std::string& kind, ByteStream& bytes,
                                   std::optional<std::uint64_t> size,
                                   std::string& failure) override;

  int dir_;
};

// Whether the first bytes of a file carry the signature of a container format (an archive that
// libarchive may read, or a FAT disk image): the cheap test that keeps libarchive unloaded for
// every other file.
bool hasContainerSignature(const std::uint8_t* head, std::size_t size);

}  // namespace dtk
