#include "driver/collections.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_end.h"
#include "console/collection_walk.h"
#include "console/member_names.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/unprotecting_source.h"
#include "driver/record_loop.h"

namespace dtk {
namespace {

// The bytes of a candidate, then bytes of code 1 without end: a line that runs past the data
// meets one and is malformed, so a program that is cut short never passes for whole.
class PaddedSource : public ByteSource {
 public:
  explicit PaddedSource(ByteSource& inner) : inner_(inner) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    if (!ended_) {
      if (const std::size_t n = inner_.read(buffer, size); n != 0) return n;
      ended_ = true;
    }
    const std::size_t n = std::min<std::size_t>(size, 256);
    std::fill_n(buffer, n, std::uint8_t{1});
    return n;
  }

 private:
  ByteSource& inner_;
  bool ended_ = false;
};

class BytesSource : public ByteSource {
 public:
  explicit BytesSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

constexpr std::uint8_t kProgramByte = 0xFF;
constexpr std::uint8_t kProtectedByte = 0xFE;
// The first read of a file read once: a program's first byte settles it there.
constexpr std::size_t kFirstRead = 4096;

// An argument that reads once, opened and its head read: a container is walked over its bytes,
// anything else is kept as the lone program's input.
std::optional<WalkStart> onceCollection(const std::string& typed, bool recursive,
                                        FileSystem& files, DirectoryNames& names, Walk& walk,
                                        FoundProgram* probed, std::unique_ptr<OnceInput>& once) {
  FoundProgram found = findProgram(typed, files, names);
  if (found.error != 0) return std::nullopt;  // reported when the program's turn comes
  auto input = std::make_unique<OnceInput>(std::move(found.file));
  const int error = input->readHead(CollectionWalker::kHeadSize);
  const std::vector<std::uint8_t>& head = input->head();
  bool container = false;
  if (error == 0 && !head.empty() && head[0] != kProgramByte && head[0] != kProtectedByte) {
    std::string problem;
    // Without the archive library it is still taken for one: walking it says what is missing.
    container = !walk.containerKind(head.data(), head.size(), input->headIsWhole(), problem)
                     .empty() ||
                !problem.empty();
  }
  if (probed != nullptr) *probed = std::move(found);
  once = std::move(input);
  if (!container) return std::nullopt;
  WalkStart start{typed, typed, {}, recursive};
  start.bytes = &once->stream();
  // Its members' texts go under DIR/stdin/, as its lone text goes to DIR/stdin.txt.
  if (typed == "-") start.firstPart = "stdin";
  return start;
}

}  // namespace

int OnceInput::readHead(std::size_t limit, std::size_t firstRead) {
  // The first read alone into a small buffer: for a program nothing more is read ahead.
  head_.resize(std::min(limit, firstRead != 0 ? firstRead : kFirstRead));
  return readOn(limit, 0);
}

int OnceInput::readHeadAfter(std::size_t limit, const std::uint8_t* first, std::size_t got,
                             int error) {
  head_.assign(first, first + std::min(got, limit));
  if (error != 0) {
    error_ = error;
    return error_;
  }
  if (head_.empty()) {
    ended_ = true;
    return 0;
  }
  if (head_[0] == kProgramByte || head_[0] == kProtectedByte) return 0;
  return readOn(limit, head_.size());
}

int OnceInput::readOn(std::size_t limit, std::size_t size) {
  while (size < limit) {
    if (size == head_.size()) head_.resize(limit);
    std::size_t got = 0;
    if (const int error = file_->read(head_.data() + size, head_.size() - size, got);
        error != 0) {
      error_ = error;
      break;
    }
    if (got == 0) {
      ended_ = true;
      break;
    }
    size += got;
    if (head_[0] == kProgramByte || head_[0] == kProtectedByte) break;
  }
  head_.resize(size);
  return error_;
}

int OnceInput::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  if (taken_ < head_.size()) {
    got = std::min(size, head_.size() - taken_);
    std::copy_n(head_.data() + taken_, got, buffer);
    taken_ += got;
    if (taken_ == head_.size()) {  // read out: not held on while the rest streams
      std::vector<std::uint8_t>().swap(head_);
      taken_ = 0;
    }
    return 0;
  }
  got = 0;
  if (error_ != 0) return std::exchange(error_, 0);
  if (ended_) return 0;
  return file_->read(buffer, size, got);
}

std::size_t OnceInput::View::read(std::uint8_t* buffer, std::size_t size) {
  if (error_ != 0) return 0;
  std::size_t got = 0;
  error_ = input_.read(buffer, size, got);
  return error_ != 0 ? 0 : got;
}

std::string OnceInput::View::failure() const {
  return error_ != 0 ? std::strerror(error_) : std::string();
}

std::optional<WalkStart> collectionOf(const std::string& typed, bool recursive, FileSystem& files,
                                      DirectoryNames& names, Walk& walk,
                                      FoundProgram* probed, std::unique_ptr<OnceInput>* once) {
  if (typed.empty()) return std::nullopt;
  if (typed == "-") {
    if (once == nullptr) return std::nullopt;
    return onceCollection(typed, recursive, files, names, walk, probed, *once);
  }
  FoundProgram found = findProgram(typed, files, names, true);
  int error = 0;
  if (found.error == 0 && once != nullptr && walk.readsOnceSeen(found.path, found.regular)) {
    return onceCollection(typed, recursive, files, names, walk, probed, *once);
  }
  if (found.error == 0) {
    // What the probe saw of the file serves the walk too: it is not looked up again.
    if (walk.isContainerSeen(found.path, found.regular, error)) {
      return WalkStart{found.path, typed, {}, recursive};
    }
    if (probed != nullptr) *probed = std::move(found);
    return std::nullopt;
  }
  if (found.error == EISDIR) {
    if (recursive) return WalkStart{typed, typed, {}, true};
    return std::nullopt;
  }
  if (found.error != ENOENT && found.error != ENOTDIR) return std::nullopt;
  // The longest leading part that is a container file; the rest is looked up inside it (a
  // rest of nothing, "GAMES.ZIP/", walks it whole).
  for (std::size_t slash = typed.rfind('/'); slash != std::string::npos && slash != 0;
       slash = typed.rfind('/', slash - 1)) {
    if (typed[slash - 1] == '/') continue;
    const std::string prefix = typed.substr(0, slash);
    const FoundProgram part = findProgram(prefix, files, names, true);
    if (part.error == EISDIR) break;  // inside a directory: the path is simply missing
    if (part.error != 0) continue;
    if (!walk.isContainerSeen(part.path, part.regular, error)) break;
    return WalkStart{part.path, prefix, pathParts(std::string_view(typed).substr(slash + 1)),
                     recursive};
  }
  return std::nullopt;
}

bool namesOneFile(Walk& walk, const WalkStart& start) {
  if (start.inside.empty() || start.bytes != nullptr) return false;
  // The file the path names has its name alone for parts; a file of a folder there has more.
  class Named : public WalkVisitor {
   public:
    bool file(const WalkEntry& entry, ByteStream&) override {
      ++files;
      if (entry.parts.size() != 1) more = true;
      return files < 2 && !more;
    }
    void enterContainer(const WalkEntry&, std::string_view) override { more = true; }
    void folder(const WalkEntry&) override { more = true; }
    // What the path does not find is told when it is walked for its listing.
    void problem(const std::string&, const std::string&) override {}
    std::size_t files = 0;
    bool more = false;
  } named;
  walk.walk(start, named);
  return named.files <= 1 && !named.more;
}

bool hasProgramName(std::string_view name) {
  return name.size() >= 4 && samePartIgnoringCase(name.substr(name.size() - 4), ".BAS");
}

bool listedAsNamed(const WalkEntry& entry) {
  return entry.parts.size() == 1 || (!entry.parts.empty() && hasProgramName(entry.parts.back()));
}

bool holdsProgram(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || (bytes[0] != 0xFF && bytes[0] != 0xFE)) return false;
  BytesSource held(bytes);
  UnprotectingSource deciphered(held, true);
  PaddedSource padded(deciphered);
  ProgramReader reader(padded);
  if (!reader.readHeader()) return false;
  const LineTexts& texts = builtInLineTexts();
  std::uint16_t decoding = 0;
  std::optional<std::uint16_t> last;
  bool rising = true;
  try {
    listRecords(reader, texts, decoding, [&](std::uint16_t number, std::string_view) {
      if (last && number <= *last) {
        rising = false;
        endRun(RunEnd::FileError);  // no need to read on
      }
      last = number;
    });
  } catch (const RunEnded&) {
    return false;
  }
  return rising;
}

bool readUpTo(ByteStream& bytes, std::size_t limit, std::vector<std::uint8_t>& into) {
  into.clear();
  std::uint8_t block[16 * 1024];
  while (into.size() <= limit) {
    const std::size_t n = bytes.read(block, std::min(sizeof block, limit + 1 - into.size()));
    if (n == 0) break;
    into.insert(into.end(), block, block + n);
  }
  return bytes.failure().empty();
}

int StreamInput::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = bytes_.read(buffer, size);
  return got == 0 && !bytes_.failure().empty() ? EIO : 0;
}

int HeldInput::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = std::min(size, bytes_.size() - pos_);
  std::copy_n(bytes_.data() + pos_, got, buffer);
  pos_ += got;
  return 0;
}

}  // namespace dtk
