// Collections as both modes take them: which arguments name one, and which files of a walk are
// programs.
//
// An argument names a collection when it is a directory and -r is given, a file whose content is
// a container, or a path that does not exist whole but whose leading part is a container file
// (the rest is then looked up inside it: "GAMES.ZIP/TREK.BAS").
//
// The programs of a walk: every file whose name ends in ".BAS" (any letter case), and every other
// file whose content begins with 255 or 254, reads to its end mark with no error and whose line
// numbers rise. Such a candidate is held while it is checked, up to kMaxCandidate bytes: the
// interpreter keeps a program in a 64 KiB segment, so no program it saved is longer, and a file
// that has not reached its end mark by then is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "console/file_system.h"
#include "console/walk.h"
#include "driver/program_file.h"

namespace dtk {

inline constexpr std::size_t kMaxCandidate = 1024 * 1024;

// A file that can be read only once, front to back (standard input, a FIFO, a pipe through
// /dev/fd/N), opened once: its head is read ahead to tell whether it is a container, and then
// it is read from its first byte again, the head first, either by the walk (stream()) or as a
// program. A first byte 255 or 254 settles it after the first read: a program's bytes are not
// held beyond that read.
class OnceInput : public InputFile {
 public:
  explicit OnceInput(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

  // Reads the head: up to limit bytes, or the first read alone when it begins a program.
  // firstRead: the most the first read takes (0: the usual 4 KiB; a regular file listed from
  // here may take as much as the listing reads at once). Returns the errno of a failing read
  // (what was read before it stays the head).
  int readHead(std::size_t limit, std::size_t firstRead = 0);
  // The same when the caller made the first read itself, into a buffer of its own: its got
  // bytes at first and its errno, error. Reads on as readHead would after such a first read.
  int readHeadAfter(std::size_t limit, const std::uint8_t* first, std::size_t got, int error);
  const std::vector<std::uint8_t>& head() const { return head_; }
  // The head is the whole file.
  bool headIsWhole() const { return ended_; }

  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  FileId id() const override { return file_->id(); }

  // The same bytes as the walk's stream.
  ByteStream& stream() { return view_; }

 private:
  // Reads on into the head, size bytes of it read so far.
  int readOn(std::size_t limit, std::size_t size);

  class View : public ByteStream {
   public:
    explicit View(OnceInput& input) : input_(input) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::string failure() const override;

   private:
    OnceInput& input_;
    int error_ = 0;
  };

  std::unique_ptr<InputFile> file_;
  std::vector<std::uint8_t> head_;
  std::size_t taken_ = 0;  // of the head
  int error_ = 0;          // the read of the head failed so, after it
  bool ended_ = false;
  View view_{*this};
};

// The walk an argument names, or nullopt when it names a lone file (or nothing: the usual
// lookup then reports it). probed, when given, gets the lookup of the argument as a lone file
// (findProgram with probeOnly), so that the caller need not look it up again.
// once, when given, lets a file that reads only once ("-" for standard input, a FIFO, process
// substitution) be told by its content too: it is opened and its head read, and it is kept in
// *once, to be walked (the WalkStart reads it) or read as the lone program. Without once, such a
// file is never opened here and never a collection.
std::optional<WalkStart> collectionOf(const std::string& typed, bool recursive, FileSystem& files,
                                      DirectoryNames& names, Walk& walk,
                                      FoundProgram* probed = nullptr,
                                      std::unique_ptr<OnceInput>* once = nullptr);

// Whether a path inside a container (start.inside not empty) names one file of it, not a folder
// (walked whole) or a container (walked too): one program. A path that names nothing counts as
// one too: walked for its listing, it is told as missing. Told by walking it once, which hands
// out no more than what the path names; no file's data is read but the first bytes that tell a
// container from a file.
bool namesOneFile(Walk& walk, const WalkStart& start);

// Whether a file of a walk is a program by its name alone.
bool hasProgramName(std::string_view name);

// Whether a file of a walk is listed as a program whatever its content, as a loose file is: by
// its name, or because the argument names that very file inside a container
// ("GAMES.ZIP/README.TXT"), whose entry then has the file's name alone for parts. Anything else
// must show that it is a program by its bytes.
bool listedAsNamed(const WalkEntry& entry);

// Whether bytes (a whole file, or its first kMaxCandidate bytes) hold a program: the first byte
// 255 or 254, every line read to the end mark with no error (deciphered for 254), the line
// numbers rising.
bool holdsProgram(const std::vector<std::uint8_t>& bytes);

// Reads a file of a walk up to limit bytes (one more tells that it is longer). Returns false
// when its data failed.
bool readUpTo(ByteStream& bytes, std::size_t limit, std::vector<std::uint8_t>& into);

// A file of a walk as the program reader's input. A failure of the data reads as EIO; the
// stream's failure() says what it was.
class StreamInput : public InputFile {
 public:
  explicit StreamInput(ByteStream& bytes) : bytes_(bytes) {}
  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  FileId id() const override { return FileId{}; }

 private:
  ByteStream& bytes_;
};

// Bytes held in memory as the program reader's input.
class HeldInput : public InputFile {
 public:
  explicit HeldInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  FileId id() const override { return FileId{}; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace dtk
