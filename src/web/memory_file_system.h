// The files a page was given, held in memory as one flat directory: the current one. Programs are
// found by their names and read from their bytes; nothing can be written, as a page has no disk:
// every operation that would create a file or a directory fails with EROFS.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/file_system.h"

namespace dtk {

class MemoryFileSystem : public FileSystem {
 public:
  // Adds the file, or replaces the bytes of one of that name. A name holding "/" is no name in
  // this directory and is never found.
  void addFile(const std::string& name, std::vector<std::uint8_t> bytes);

  std::vector<std::string> listNames(const std::string& directory) override;
  int openProgram(const std::string& path, std::unique_ptr<InputFile>& file) override;
  int probeProgram(const std::string& path, FileId& id) override;
  // Standard input is the file named "-", when there is one.
  int openStandardInput(std::unique_ptr<InputFile>& file) override;
  int createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  std::optional<FileId> entryId(const std::string& path) override;
  bool isDirectory(const std::string& path) override;
  int makeDirectory(const std::string& path) override;
  int createReplacement(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  bool isStandardOutput(const std::string& path) override;

 private:
  struct Entry {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint64_t inode;
  };
  const Entry* find(const std::string& path) const;

  std::map<std::string, Entry> files_;
  std::uint64_t nextInode_ = 1;
};

}  // namespace dtk
