// A walk: the files of a collection (a directory walked with -r, an archive, a disk image, one
// inside another) handed out one at a time as named byte streams, in the order they are kept.
//
// Use: the driver makes a WalkVisitor and asks the host's Walk for what an argument names:
//
//   class Lister : public WalkVisitor {
//     bool file(const WalkEntry& entry, ByteStream& bytes) override {
//       // entry.name is "GAMES.ZIP/SUB/TREK.BAS": shown and named in messages; entry.parts is
//       // {"GAMES.ZIP", "SUB", "TREK.BAS"}, the path from the argument's last part on (for an
//       // output tree). bytes reads the file front to back, valid during this call only.
//       return true;  // false: stop the whole walk (a quit key)
//     }
//     void problem(const std::string& name, const std::string& message) override {
//       // "dtk: NAME: MESSAGE" (a damaged container, an unsafe member name, nesting too deep)
//     }
//   };
//   Lister lister;
//   walk.walk(WalkStart{"coll/GAMES.ZIP", "coll/GAMES.ZIP"}, lister);
//
// Every file met is handed to file(), programs or not: the visitor decides what it is. A
// container met is entered (enterContainer with its kind, "ZIP archive" or "FAT12 disk image"),
// walked, and left (leaveContainer with the count of files handed out in it, and of those it
// holds); it is not handed to file() itself. A folder met (a directory, an archive's folder entry, a partition) is told by
// folder(). Nothing the walk does depends on when or how the visitor reads the bytes: each file's
// stream is read by the visitor within file() or not at all (what is left unread is skipped), so
// a visitor may copy the bytes into a buffer and hand them on to workers. Symbolic links are never
// followed inside a walk, and no member is ever written anywhere by the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dtk {

// A file's bytes read at any place: a file on the disk, or a member spooled to one. Disk images
// and some archives (7z) can only be read so.
class RandomAccess {
 public:
  virtual ~RandomAccess() = default;
  // Up to size bytes from offset; fewer only at the end of the data. Returns an errno (0: read).
  virtual int readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                     std::size_t& got) = 0;
  virtual std::uint64_t size() const = 0;
};

// One file's bytes, read front to back.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to size bytes into buffer; 0 at the end of the data, or when the data cannot be read on
  // (failure() then says why).
  virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
  // Why the data ended early ("truncated ZIP data", a system error's words), or empty.
  virtual std::string failure() const = 0;
  // The same bytes from their first one at any place, when they can be read so; else nullptr.
  virtual RandomAccess* randomAccess() { return nullptr; }
};

struct WalkEntry {
  std::string name;                // the argument as typed, "/", the path inside (UTF-8)
  std::vector<std::string> parts;  // the argument's last part, then each level of the path inside
  std::optional<std::uint64_t> size;  // when the container tells it
  int depth = 0;                      // the containers around it
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // A file of the walk. Returns false to stop the whole walk.
  virtual bool file(const WalkEntry& entry, ByteStream& bytes) = 0;
  // A container entered (kind: "ZIP archive", "tar archive", "FAT16 disk image", ...).
  virtual void enterContainer(const WalkEntry& entry, std::string_view kind) {
    (void)entry;
    (void)kind;
  }
  // The container left, files: how many files were handed out in it (its nested ones included);
  // held: how many files it holds itself, a container inside counting as one, and those passed
  // over with a problem too (an unsafe name, nested too deep, a container that cannot be read),
  // so that each of them has been told either way. Folders and links are no files.
  virtual void leaveContainer(const WalkEntry& entry, std::string_view kind, std::size_t files,
                              std::size_t held) {
    (void)entry;
    (void)kind;
    (void)files;
    (void)held;
  }
  // A folder met: a directory of the walk, an archive's folder, a disk's partition.
  virtual void folder(const WalkEntry& entry) { (void)entry; }
  // Something the walk could not read or passed over: "dtk: name: message" for the user.
  virtual void problem(const std::string& name, const std::string& message) = 0;
};

struct WalkStart {
  std::string path;  // the file or directory on the disk, found as the argument names it
  std::string name;  // its NAME: the argument as typed
  // Only what lies at this path inside the container (a file, or a folder walked whole); the
  // parts are matched exactly, else ignoring ASCII letter case.
  std::vector<std::string> inside;
  bool recursive = false;  // a directory is walked (else it is "Is a directory")
  // A container that can be read only once, front to back (standard input, a FIFO, a pipe
  // through /dev/fd/N): its bytes from its first one, read from here instead of opening path.
  // Only the whole container is walked so (inside stays empty).
  ByteStream* bytes = nullptr;
  // The first of the members' parts, when it is not the name's last part ("stdin" for "-").
  std::string firstPart{};
};

class Walk {
 public:
  virtual ~Walk() = default;
  // Whether the file at path (found on the disk) is a container, by its first bytes; error is
  // an errno when it cannot be told. A file whose first byte is 255 or 254 never is.
  virtual bool isContainer(const std::string& path, int& error) = 0;
  // Whether the file at path can be read only once, front to back: a FIFO, a pipe or socket
  // reached through /dev/fd/N or /dev/stdin, a device. Told without opening it (opening and
  // closing a FIFO's reading end would cut its writer off).
  virtual bool readsOnce(const std::string& path) = 0;
  // The same two, where the caller has just looked path up (a link followed, as opening follows
  // it), found a file that is no directory and seen whether it is a regular one (nullopt: not
  // looked up): the walk takes that instead of looking again.
  virtual bool isContainerSeen(const std::string& path, std::optional<bool> regular,
                               int& error) {
    (void)regular;
    return isContainer(path, error);
  }
  virtual bool readsOnceSeen(const std::string& path, std::optional<bool> regular) {
    (void)regular;
    return readsOnce(path);
  }
  // The kind of container ("ZIP archive") that a file beginning with head is, or empty; whole:
  // head is all of the file. error: why it cannot be told (the archive library missing).
  virtual std::string containerKind(const std::uint8_t* head, std::size_t size, bool whole,
                                    std::string& error) = 0;
  // Walks start. Returns false when it stopped because the visitor asked.
  virtual bool walk(const WalkStart& start, WalkVisitor& visitor) = 0;
};

// The most containers one inside another: a container deeper than this is skipped.
inline constexpr int kMaxContainerDepth = 8;

}  // namespace dtk
