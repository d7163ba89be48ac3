// The files as the lister uses them: the program file, read once front to back, and the output
// file, created anew and written in records. Operations report errno values (0 for success) so
// that real and fake file systems map failures onto the lister's messages in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_failure.h"

namespace dtk {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer; got is 0 only at the end of the data. Returns an errno.
  virtual int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of the bytes or fails. Returns an errno; written is how many of the bytes reached
  // the file, all of them on success, the ones that fitted when a disk filled up part way.
  virtual int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) = 0;
  // Cuts the file to its first length bytes. Returns an errno.
  virtual int truncate(std::uint64_t length) = 0;
  // Flushes to the disk and closes. Returns an errno.
  virtual int close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The names in the current directory (for the case-insensitive match of a short name).
  virtual std::vector<std::string> listNames() = 0;
  // Opens the file for reading; a missing file is created empty first. created tells whether the
  // file was missing (so that creating it was tried), also when the call fails.
  virtual int openProgram(const std::string& name, std::unique_ptr<InputFile>& file,
                          bool& created) = 0;
  // Removes an existing file of that name (a link is removed, not followed) and creates a new
  // one exclusively.
  virtual int createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // Whether both names exist and are the same file (device and inode).
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
};

// The file a short name stands for, given the names in the directory: the name that is exactly
// the short name; else the one name that matches it ignoring letter case; else the short name as
// typed.
std::string matchShortName(std::string_view shortName, const std::vector<std::string>& names);

}  // namespace dtk
