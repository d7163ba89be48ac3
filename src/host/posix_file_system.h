// The lister's files on a POSIX host: names in one directory (the current one, or a directory
// opened by the caller), reached with the *at() calls so that nothing depends on the process's
// working directory once the file system is made.
#pragma once

#include <fcntl.h>

#include <memory>
#include <mutex>
#include <string>

#include "console/file_system.h"
#include "host/replacement_file.h"

namespace dtk {

class PosixFileSystem : public FileSystem {
 public:
  // directoryFd is not owned; AT_FDCWD stands for the current directory.
  explicit PosixFileSystem(int directoryFd = AT_FDCWD) : dir_(directoryFd) {}

  std::vector<std::string> listNames(const std::string& directory) override;
  // A FIFO waits for its writer, as cat does; a device is opened without waiting.
  int openProgram(const std::string& path, std::unique_ptr<InputFile>& file) override;
  int probeProgram(const std::string& path, FileId& id) override;
  int probeProgramKind(const std::string& path, FileId& id,
                       std::optional<bool>& regular) override;
  int openStandardInput(std::unique_ptr<InputFile>& file) override;
  int createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  std::optional<FileId> entryId(const std::string& path) override;
  bool isDirectory(const std::string& path) override;
  int makeDirectory(const std::string& path) override;
  int createReplacement(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  int createWhereFree(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  bool isStandardOutput(const std::string& path) override;

  // Whether standard input holds at least one byte (it waits for the first read, as less does
  // for a pipe). The bytes read are kept: the next openStandardInput gives them first.
  bool standardInputHoldsData();

 private:
  // The directory of the outputs, opened once for a run of outputs into it (a batch writes one
  // folder's files one after the other). Returns an errno.
  int openDirectory(const std::string& directory, std::shared_ptr<const OpenDirectory>& opened);
  int create(const std::string& path, bool seenFree, std::unique_ptr<OutputFile>& file);

  int dir_;
  std::vector<std::uint8_t> stdinAhead_;  // read from standard input by standardInputHoldsData
  std::mutex directoryLock_;
  std::shared_ptr<const OpenDirectory> directory_;
  std::string directoryName_;
};

}  // namespace dtk
