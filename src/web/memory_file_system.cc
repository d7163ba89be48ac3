/*
 * Serves programs out of a map from names to bytes. Opening, probing and identifying a file all go
 * through find(), and an opened file shares ownership of the entry's buffer, so it can be read to
 * its end whatever happens to the map meanwhile. The FileId is made of one fixed device number and
 * the entry's inode, which addFile() hands out from a counter.
 */
#include "web/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dtk {
namespace {

// The one device the page's files are on.
constexpr std::uint64_t kDevice = 1;

class MemoryInputFile : public InputFile {
 public:
  MemoryInputFile(std::shared_ptr<const std::vector<std::uint8_t>> bytes, FileId id)
      : bytes_(std::move(bytes)), id_(id) {}

  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    // pos_ never passes the size, so the subtraction cannot wrap. The end is told by got being 0
    // with a return of 0: 5 bytes read through a 4-byte buffer give 4, then 1, then 0.
    got = std::min(size, bytes_->size() - pos_);
    if (got != 0) std::memcpy(buffer, bytes_->data() + pos_, got);
    pos_ += got;
    return 0;
  }
  FileId id() const override { return id_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  FileId id_;
  std::size_t pos_ = 0;
};

}  // namespace

void MemoryFileSystem::addFile(const std::string& name, std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const auto it = files_.find(name);
  if (it != files_.end()) {
    // The inode is kept, so the name has the same FileId with its new bytes; a file opened earlier
    // goes on reading the old buffer.
    it->second.bytes = std::move(shared);
  } else {
    files_.emplace(name, Entry{std::move(shared), nextInode_++});
  }
}

const MemoryFileSystem::Entry* MemoryFileSystem::find(const std::string& path) const {
  if (path.find('/') != std::string::npos) return nullptr;
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> MemoryFileSystem::listNames(const std::string& directory) {
  std::vector<std::string> names;
  // The one directory is named by the empty string; another name gives an empty list, not an
  // error.
  if (!directory.empty()) return names;
  for (const auto& [name, entry] : files_) {
    if (name.find('/') == std::string::npos) names.push_back(name);
  }
  return names;
}

int MemoryFileSystem::openProgram(const std::string& path, std::unique_ptr<InputFile>& file) {
  const Entry* entry = find(path);
  if (entry == nullptr) return ENOENT;
  file = std::make_unique<MemoryInputFile>(entry->bytes, FileId{kDevice, entry->inode});
  return 0;
}

int MemoryFileSystem::probeProgram(const std::string& path, FileId& id) {
  const Entry* entry = find(path);
  if (entry == nullptr) return ENOENT;
  id = FileId{kDevice, entry->inode};
  return 0;
}

int MemoryFileSystem::openStandardInput(std::unique_ptr<InputFile>& file) {
  // Without a file named "-" the answer is EBADF, as for a closed descriptor, instead of ENOENT.
  return openProgram("-", file) == 0 ? 0 : EBADF;
}

int MemoryFileSystem::createOutput(const std::string&, std::unique_ptr<OutputFile>&) {
  return EROFS;
}

std::optional<FileId> MemoryFileSystem::entryId(const std::string& path) {
  const Entry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return FileId{kDevice, entry->inode};
}

bool MemoryFileSystem::isDirectory(const std::string&) { return false; }

int MemoryFileSystem::makeDirectory(const std::string&) { return EROFS; }

// The page has no standard output to name: its text mode writes to "-" alone.
bool MemoryFileSystem::isStandardOutput(const std::string&) { return false; }

int MemoryFileSystem::createReplacement(const std::string&, std::unique_ptr<OutputFile>&) {
  return EROFS;
}

}  // namespace dtk
