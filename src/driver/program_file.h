// Finding a program by the name typed, and reading it.
//
// A name is found by its exact path; failing that, a drive prefix ("A:") before a name without
// "/" stands for that name in the current directory; failing that, the one file of its
// directory whose name matches ignoring ASCII letter case. "-" is standard input. Each directory
// is listed at most once per DirectoryNames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/file_system.h"
#include "decode/program_reader.h"

namespace dtk {

// One listing per directory serves every look-up in it: the names as listed, and an index of
// them by their form with A-Z made lower case, so that each case-insensitive look-up costs one
// hash look-up however large the directory. Safe to use from several threads at once (the text
// mode's workers look programs up side by side): the listings are made under a lock, and a
// listing, once made, stays where it is.
class DirectoryNames {
 public:
  explicit DirectoryNames(FileSystem& files) : files_(files) {}
  // The names in a directory ("" for the current one), listed on the first call for it.
  const std::vector<std::string>& in(const std::string& directory);
  // The names in the directory that equal name ignoring the letter case of A-Z (name itself
  // among them when it is there), in the order listed.
  std::vector<std::string> matchingIgnoringCase(const std::string& directory,
                                                const std::string& name);

 private:
  struct Listing {
    std::vector<std::string> names;
    // Lower-cased name to the positions in names; made on the first case-insensitive look-up.
    std::unordered_map<std::string, std::vector<std::size_t>> byLowerCase;
    bool indexed = false;
  };
  Listing& listingOf(const std::string& directory);

  FileSystem& files_;
  std::mutex lock_;
  std::unordered_map<std::string, Listing> listed_;
};

struct FoundProgram {
  int error = 0;  // an errno: ENOENT or ENOTDIR when it is found nowhere
  std::unique_ptr<InputFile> file;  // none when only probed
  FileId id;
  // Only probed: whether it is a regular file, where the probe told it.
  std::optional<bool> regular;
  std::string path;       // what was opened ("-" for standard input)
  std::string directory;  // its directory as a prefix of path ("" for the current one)
  std::string name;       // its file name there ("stdin" for standard input)
  // Found nowhere, but two or more names of its directory match ignoring letter case: those
  // names, in byte order (error is ENOENT then).
  std::vector<std::string> ambiguous;
};

// The words for a program that was not found or could not be opened: "ambiguous: A, B" or the
// system's text for the errno.
std::string notFoundText(const FoundProgram& found);

// With probeOnly, the program is found but not opened (standard input is, as it cannot be
// probed).
FoundProgram findProgram(const std::string& typed, FileSystem& files, DirectoryNames& names,
                         bool probeOnly = false);

// The name's part before its last extension: "TREK.BAS" gives "TREK", ".profile" stays.
std::string withoutExtension(const std::string& name);

// The program file as the reader's byte source. The reader takes its blocks of 128 bytes from
// here, and this takes the file from the disk in larger pieces, which costs far fewer system
// calls for the same bytes in the same order. A failing read ends the run with its failure;
// error() then tells the errno.
class ProgramSource : public ByteSource {
 public:
  static constexpr std::size_t kChunkSize = 32 * 1024;
  // The chunk and the room after it that the reader may write its zeros to when it reads the
  // chunk where it lies.
  static constexpr std::size_t kBufferSize = kChunkSize + ProgramReader::kPadding;

  explicit ProgramSource(std::unique_ptr<InputFile> file)
      : file_(std::move(file)), owned_(new std::uint8_t[kBufferSize]), chunk_(owned_.get()) {}
  // With the kBufferSize bytes at chunk lent for the source's life (a batch reuses one buffer for
  // program after program), their first filled bytes already read from the file by the caller.
  ProgramSource(std::unique_ptr<InputFile> file, std::uint8_t* chunk, std::size_t filled)
      : file_(std::move(file)), chunk_(chunk), len_(filled) {}

  // Reads the first chunk now, before the run that lists the file, which then finds those bytes
  // read and is not made to read them again. Throws nothing: a failing read is kept and ends the
  // run at its first read, as it would have ended it there. Returns the errno.
  // REQUIRES: nothing read yet.
  int readAhead();
  // The bytes read ahead, none when none were (or the read failed).
  const std::uint8_t* ahead() const { return chunk_; }
  std::size_t aheadSize() const { return len_; }

  // The first byte, left to be read; nullopt for an empty file.
  std::optional<std::uint8_t> peekFirst();
  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  // The rest of the chunk, read from the file first when all of it was handed out.
  std::optional<Held> lend() override;
  int error() const { return error_; }
  // Whether the file can be read again from its start (a regular file, not a pipe).
  bool canRewind() const { return file_->canRewind(); }
  // Reads again from the start; a failure ends the run as a failing read does.
  void rewind();

 private:
  void fill();

  std::unique_ptr<InputFile> file_;
  // Left uninitialised: only what a read put there is ever taken.
  std::unique_ptr<std::uint8_t[]> owned_;
  std::uint8_t* chunk_;  // kBufferSize bytes
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  int error_ = 0;
  int aheadError_ = 0;  // the read ahead failed so: the next fill() reports it
};

// Whether the file, read on from where it stands (its first byte not yet taken), is a program
// saved as text (see TextSaveScan).
bool isTextSave(ProgramSource& file);
// The message of a program whose data ends before its end link: "cut short after line L", L
// the number of the last line listed, or "cut short before its first line".
std::string cutShortMessage(std::optional<std::uint16_t> lastListed);

// What the first byte says the file is.
enum class ProgramKind { Tokenized, Protected, Other, Empty };
ProgramKind programKind(std::optional<std::uint8_t> firstByte);

}  // namespace dtk
