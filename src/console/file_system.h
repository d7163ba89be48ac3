// The files as the lister uses them: the program file, found by its path and read once front to
// back; the /F output file, created anew in the current directory and written in records; and
// the text mode's outputs, each written under a temporary name and put in place when complete.
// Operations report errno values (0 for success) so that real and fake file systems map failures
// onto the lister's messages in one place.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_failure.h"

namespace dtk {

// Which file an entry is: device and inode.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15u ^ id.device);
  }
};

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer; got is 0 only at the end of the data. Returns an errno.
  virtual int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
  // The file that was opened.
  virtual FileId id() const = 0;
  // Whether the file can be read again from where reading began: a regular file can, a pipe or
  // a terminal cannot.
  virtual bool canRewind() const { return false; }
  // Goes back to where reading began. Returns an errno (ESPIPE when it cannot).
  virtual int rewind() { return ESPIPE; }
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
  // The names in a directory ("" is the current one), for the case-insensitive matches.
  virtual std::vector<std::string> listNames(const std::string& directory) = 0;
  // Opens the file at path for reading, front to back: any file but a directory (EISDIR), a
  // FIFO, /dev/stdin or a device too. Nothing is ever created.
  virtual int openProgram(const std::string& path, std::unique_ptr<InputFile>& file) = 0;
  // What openProgram would find, without opening it: the file's id, or the errno (but one of
  // permission, which only opening tells).
  virtual int probeProgram(const std::string& path, FileId& id) = 0;
  // The same, telling too whether the file is a regular one, where the one look-up shows it
  // (regular stays nullopt where it does not): the callers that must know need not look again.
  virtual int probeProgramKind(const std::string& path, FileId& id,
                               std::optional<bool>& regular) {
    regular.reset();
    return probeProgram(path, id);
  }
  // Standard input as a program ("-").
  virtual int openStandardInput(std::unique_ptr<InputFile>& file) = 0;
  // Removes an existing file of that name (a link is removed, not followed) and creates a new
  // one exclusively, with the permission bits of the file removed.
  virtual int createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // The file an entry is, a link itself (not followed); nullopt when there is no entry.
  virtual std::optional<FileId> entryId(const std::string& path) = 0;
  // Whether path is a directory (a link to one counts).
  virtual bool isDirectory(const std::string& path) = 0;
  // Makes the directory and its missing parents, as mkdir -p does: one that is already there is
  // no failure.
  virtual int makeDirectory(const std::string& path) = 0;
  // A new file that takes the place of path when it is closed, with the permission bits of the
  // file it replaces: written where no name shows it, put at path by close() (a link there is
  // replaced, not followed). Destroyed without a successful close, it leaves nothing behind and
  // path stays as it was. A device or FIFO at path, or one a link there leads to, is written to
  // directly instead.
  virtual int createReplacement(const std::string& path, std::unique_ptr<OutputFile>& file) = 0;
  // The same for a path that the caller has just seen free: what is there is not looked at
  // first. A file that came there meanwhile is found when the new one is put in place, and then
  // taken exactly as createReplacement takes it (replaced keeping its permission bits, a link
  // replaced, a device or FIFO written to).
  virtual int createWhereFree(const std::string& path, std::unique_ptr<OutputFile>& file) {
    return createReplacement(path, file);
  }
  // Whether path is standard output: /dev/stdout, /dev/fd/1, /proc/self/fd/1, or a path that
  // leads to the file that standard output is. Such an output is written as standard output.
  virtual bool isStandardOutput(const std::string& path) = 0;
};

// The file a short name stands for, given the names in the directory: the name that is exactly
// the short name; else the one name that matches it ignoring letter case; else the short name as
// typed.
std::string matchShortName(std::string_view shortName, const std::vector<std::string>& names);

// Whether two names are equal ignoring the letter case of A-Z (no other letters).
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace dtk
