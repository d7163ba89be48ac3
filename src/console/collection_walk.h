// The walk of one collection over the host's readers of containers: what every kind of container
// shares, kept apart from the code that reads each kind so that it is tested (and fuzzed) over
// containers made in memory.
//
// A container is a list of members (MemberList): a name as stored, a kind (file, folder, or
// something passed over, such as a link), a size when known, and the member's bytes. For each
// file the walk reads its first bytes (kHeadSize of them) and asks the host whether they begin a
// container; a container is entered (to a depth of kMaxContainerDepth) over the member's bytes,
// the head read again first, so nothing is ever held whole; any other file goes to the visitor
// with the same head in front of the rest. A file whose first byte is 255 or 254 is a program's,
// never a container's. Member names go through memberPath(): an unsafe or too long one is
// skipped with a problem.
//
// A path inside (WalkStart::inside) selects what is handed out: the member at that path, or every
// member of the folder there, or the members at the rest of the path inside a container there.
// Each level is matched exactly; when nothing matches exactly, the one match ignoring letter case
// is taken (found by a first pass that reads no file and is not told to the visitor), and two
// such matches are ambiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/walk.h"

namespace dtk {

// Passed: a link, a device or the like, never read. Problem: an entry that could not be read
// (a directory walk goes on after it), told with its message.
enum class MemberKind { File, Folder, Passed, Problem };

struct MemberHeader {
  std::string name;  // as stored
  std::string problem;  // MemberKind::Problem: the message
  bool hostName = false;  // a name the file system gave: kept as its bytes are
  MemberKind kind = MemberKind::File;
  std::optional<std::uint64_t> size;
};

// One open container, its members in order.
class MemberList {
 public:
  virtual ~MemberList() = default;
  // The next member; false at the end, or when the container cannot be read on (failure()).
  virtual bool next(MemberHeader& header) = 0;
  // The bytes of the member next() gave, valid until the next call of next().
  virtual ByteStream& data() = 0;
  // Why the container could not be read to its end, or empty.
  virtual std::string failure() const = 0;
};

// The host's side: which kinds of container it reads, and reading them.
class ContainerReaders {
 public:
  virtual ~ContainerReaders() = default;
  // The kind of container ("ZIP archive", "FAT12 disk image") that a file beginning with head
  // is, or empty when it is none. whole: head is the whole file. A failure to tell (the
  // archive library missing) is error, and the file counts as none.
  virtual std::string detect(const std::uint8_t* head, std::size_t size, bool whole,
                             std::string& error) = 0;
  // Opens a container of that kind over bytes, read from its first byte; kind may be made more
  // precise (a partitioned disk's FAT type). nullptr with failure set when it cannot be opened.
  virtual std::unique_ptr<MemberList> open(std::string& kind, ByteStream& bytes,
                                           std::optional<std::uint64_t> size,
                                           std::string& failure) = 0;
};

class CollectionWalker {
 public:
  // The first bytes of a file read to tell whether it is a container: enough for every format
  // (a CD image's volume descriptors end near 36 KiB).
  static constexpr std::size_t kHeadSize = 64 * 1024;

  CollectionWalker(ContainerReaders& readers, WalkVisitor& visitor)
      : readers_(readers), visitor_(visitor) {}

  // Walks the container file opened by reopen() (called once, or again for the pass that matches
  // ignoring case) named by start; its kind is detected. Returns false when the visitor stopped
  // the walk.
  bool walkContainer(const WalkStart& start,
                     const std::function<std::unique_ptr<ByteStream>()>& reopen);

  // Walks the container whose bytes start.bytes reads, from its first one, once.
  bool walkStream(const WalkStart& start);

  // Walks a list that is no container (a directory), named by start.
  bool walkList(const WalkStart& start, MemberList& list);

 private:
  struct Level;
  void walkMembers(Level& level, MemberList& list);
  void visitFile(Level& level, const WalkEntry& entry, std::optional<std::uint64_t> size,
                 ByteStream& bytes, const std::vector<std::string>& inside,
                 const std::vector<std::string>& parts, const std::string& matched);
  void enter(Level* outer, const WalkEntry& entry, std::string kind, ByteStream& bytes,
             std::optional<std::uint64_t> size, const std::vector<std::string>& inside,
             const std::vector<std::string>& parts, const std::string& matched);
  bool samePart(const std::string& a, const std::string& b) const;

  ContainerReaders& readers_;
  WalkVisitor& visitor_;
  bool collecting_ = false;  // the first pass: matches noted, nothing told, no file read
  bool ignoreCase_ = false;
  std::vector<std::string> matches_;  // the first pass's matches, by their names as stored
  std::size_t selected_ = 0;          // what a pass handed out or told
  bool throughFile_ = false;          // a member that is no container stood where the path goes on
  bool stopped_ = false;
};

}  // namespace dtk
