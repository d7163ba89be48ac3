#include "driver/collections.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/run_end.h"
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

}  // namespace

std::optional<WalkStart> collectionOf(const std::string& typed, bool recursive, FileSystem& files,
                                      DirectoryNames& names, Walk& walk,
                                      FoundProgram* probed) {
  if (typed == "-" || typed.empty()) return std::nullopt;
  FoundProgram found = findProgram(typed, files, names, true);
  int error = 0;
  if (found.error == 0) {
    if (walk.isContainer(found.path, error)) return WalkStart{found.path, typed, {}, recursive};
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
    if (!walk.isContainer(part.path, error)) break;
    return WalkStart{part.path, prefix, pathParts(std::string_view(typed).substr(slash + 1)),
                     recursive};
  }
  return std::nullopt;
}

bool hasProgramName(std::string_view name) {
  return name.size() >= 4 && samePartIgnoringCase(name.substr(name.size() - 4), ".BAS");
}

bool holdsProgram(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || (bytes[0] != 0xFF && bytes[0] != 0xFE)) return false;
  BytesSource held(bytes);
  UnprotectingSource deciphered(held, true);
  PaddedSource padded(deciphered);
  ProgramReader reader(padded);
  if (!reader.readHeader()) return false;
  static const LineTexts texts(loadKeywordTables());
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
