#include "console/collection_walk.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/name_quoting.h"
#include "console/member_names.h"

namespace dtk {
namespace {

constexpr std::uint8_t kProgramByte = 0xFF;
constexpr std::uint8_t kProtectedByte = 0xFE;

std::string joined(const std::vector<std::string>& parts, std::size_t from = 0,
                   std::size_t to = std::string::npos) {
  std::string text;
  for (std::size_t i = from; i < std::min(to, parts.size()); ++i) {
    if (!text.empty()) text += '/';
    text += parts[i];
  }
  return text;
}

// A file's first bytes, read already, in front of the rest of its stream.
class HeadStream : public ByteStream {
 public:
  HeadStream(const std::uint8_t* head, std::size_t size, ByteStream& rest)
      : head_(head), size_(size), rest_(rest) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    if (pos_ < size_) {
      const std::size_t take = std::min(size, size_ - pos_);
      std::memcpy(buffer, head_ + pos_, take);
      pos_ += take;
      return take;
    }
    return rest_.read(buffer, size);
  }
  std::string failure() const override { return rest_.failure(); }
  RandomAccess* randomAccess() override { return rest_.randomAccess(); }

 private:
  const std::uint8_t* head_;
  std::size_t size_;
  std::size_t pos_ = 0;
  ByteStream& rest_;
};

// Reads up to size bytes, as many reads as it takes; fewer only at the end of the data.
std::size_t readFully(ByteStream& bytes, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = bytes.read(buffer + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

// One container (or the directory) being walked.
struct CollectionWalker::Level {
  Level* outer = nullptr;
  std::string name;                 // its NAME: members are named name + "/" + path
  std::vector<std::string> parts;   // the output parts in front of its members' paths
  std::vector<std::string> inside;  // what to select in it; empty: everything
  std::string matched;              // the names as stored that led here (the first pass)
  int depth = 0;
  std::size_t files = 0;             // handed out in it, its nested ones' included
  std::size_t held = 0;              // the files it holds itself, however they were taken
  std::vector<std::uint8_t> head;   // a member's first bytes
};

bool CollectionWalker::samePart(const std::string& a, const std::string& b) const {
  return ignoreCase_ ? samePartIgnoringCase(a, b) : a == b;
}

bool CollectionWalker::walkList(const WalkStart& start, MemberList& list) {
  Level level;
  level.name = start.name;
  const std::vector<std::string> typed = pathParts(start.name);
  if (!typed.empty() && typed.back() != "..") level.parts.push_back(typed.back());
  walkMembers(level, list);
  if (const std::string failure = list.failure(); !failure.empty() && !stopped_) {
    visitor_.problem(start.name, failure);
  }
  return !stopped_;
}

bool CollectionWalker::walkContainer(const WalkStart& start,
                                     const std::function<std::unique_ptr<ByteStream>()>& reopen) {
  // Each pass: false when the container could not be opened (that is told once).
  auto pass = [&](const std::vector<std::string>& inside) {
    selected_ = 0;
    std::unique_ptr<ByteStream> bytes = reopen();
    if (!bytes) return false;
    std::vector<std::uint8_t> head(kHeadSize);
    const std::size_t size = readFully(*bytes, head.data(), head.size());
    std::string error;
    const bool never = size == 0 || head[0] == kProgramByte || head[0] == kProtectedByte;
    const std::string kind =
        never ? std::string() : readers_.detect(head.data(), size, size < head.size(), error);
    if (kind.empty()) {
      if (!collecting_) {
        if (error.empty()) error = bytes->failure();
        visitor_.problem(start.name, error.empty() ? "not a container" : error);
      }
      return false;
    }
    HeadStream whole(head.data(), size, *bytes);
    WalkEntry entry;
    entry.name = start.name;
    const std::vector<std::string> typed = pathParts(start.name);
    if (inside.empty() && !start.firstPart.empty()) {
      entry.parts.push_back(start.firstPart);
    } else if (inside.empty() && !typed.empty() && typed.back() != "..") {
      entry.parts.push_back(typed.back());
    }
    enter(nullptr, entry, kind, whole, std::nullopt, inside, entry.parts, "");
    return true;
  };
  if (start.inside.empty()) {
    pass({});
    return !stopped_;
  }
  // Exactly first; when that selects nothing, a pass that matches ignoring case finds which
  // member is meant, and a last pass walks it.
  throughFile_ = false;
  if (!pass(start.inside) || selected_ != 0 || stopped_) return !stopped_;
  collecting_ = ignoreCase_ = true;
  matches_.clear();
  pass(start.inside);
  collecting_ = ignoreCase_ = false;
  const std::set<std::string> distinct(matches_.begin(), matches_.end());
  matches_.clear();
  const std::string typed = start.name + "/" + joined(start.inside);
  if (distinct.empty()) {
    // As for a path on the disk that goes on through a file.
    visitor_.problem(typed, throughFile_ ? "Not a directory" : "No such file or directory");
  } else if (distinct.size() > 1) {
    std::string list;
    for (const std::string& match : distinct) {
      if (!list.empty()) list += ", ";
      list += quotedName(match);
    }
    visitor_.problem(typed, "ambiguous: " + list);
  } else {
    pass(pathParts(*distinct.begin()));
  }
  return !stopped_;
}

bool CollectionWalker::walkStream(const WalkStart& start) {
  // Not owned: the caller's stream, handed out for the one pass a whole container takes.
  class Borrowed : public ByteStream {
   public:
    explicit Borrowed(ByteStream& bytes) : bytes_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
      return bytes_.read(buffer, size);
    }
    std::string failure() const override { return bytes_.failure(); }
    RandomAccess* randomAccess() override { return bytes_.randomAccess(); }

   private:
    ByteStream& bytes_;
  };
  WalkStart whole = start;
  whole.inside.clear();
  bool handed = false;
  return walkContainer(whole, [&]() -> std::unique_ptr<ByteStream> {
    if (handed || start.bytes == nullptr) return nullptr;
    handed = true;
    return std::make_unique<Borrowed>(*start.bytes);
  });
}

void CollectionWalker::enter(Level* outer, const WalkEntry& entry, std::string kind,
                             ByteStream& bytes, std::optional<std::uint64_t> size,
                             const std::vector<std::string>& inside,
                             const std::vector<std::string>& parts, const std::string& matched) {
  Level level;
  level.outer = outer;
  level.name = entry.name;
  level.parts = parts;
  level.inside = inside;
  level.matched = matched;
  level.depth = (outer != nullptr ? outer->depth : 0) + 1;
  if (level.depth > kMaxContainerDepth) {
    if (!collecting_) visitor_.problem(entry.name, "containers nested too deep");
    return;
  }
  std::string failure;
  std::unique_ptr<MemberList> list = readers_.open(kind, bytes, size, failure);
  if (!list) {
    if (!collecting_) visitor_.problem(entry.name, failure.empty() ? "cannot be read" : failure);
    return;
  }
  // A container on the way to a path inside is not told: only what lies at the path is.
  const bool told = !collecting_ && inside.empty();
  if (told) visitor_.enterContainer(entry, kind);
  walkMembers(level, *list);
  if (collecting_ || stopped_) return;
  if (const std::string problem = list->failure(); !problem.empty()) {
    visitor_.problem(entry.name, problem);
  }
  if (told) visitor_.leaveContainer(entry, kind, level.files, level.held);
}

void CollectionWalker::walkMembers(Level& level, MemberList& list) {
  MemberHeader header;
  const std::size_t n = level.inside.size();
  while (!stopped_ && list.next(header)) {
    if (header.kind == MemberKind::Passed) continue;
    if (header.kind == MemberKind::Problem) {
      if (!collecting_) visitor_.problem(level.name + "/" + header.name, header.problem);
      continue;
    }
    if (header.kind == MemberKind::File) ++level.held;
    const MemberPath path = memberPath(header.name, header.hostName);
    // A folder entry for the container's root (an ISO's ".") is no member.
    if (path.verdict == NameVerdict::Empty && header.kind == MemberKind::Folder) continue;
    if (path.verdict != NameVerdict::Safe) {
      if (!collecting_ && n == 0) {
        visitor_.problem(level.name + "/" + path.shown,
                         path.verdict != NameVerdict::TooLong ? "unsafe name in archive, skipped"
                                                             : "name too long in archive, skipped");
      }
      continue;
    }
    const std::vector<std::string>& p = path.parts;
    bool onPath = true;
    for (std::size_t i = 0; i < std::min(n, p.size()) && onPath; ++i) {
      onPath = samePart(p[i], level.inside[i]);
    }
    if (!onPath) continue;
    WalkEntry entry;
    entry.name = level.name + "/" + joined(p);
    entry.size = header.size;
    entry.depth = level.depth;
    if (p.size() >= n) {
      if (collecting_) {
        matches_.push_back(level.matched + joined(p, 0, n));
        continue;
      }
      ++selected_;
      entry.parts = level.parts;
      entry.parts.insert(entry.parts.end(), p.begin() + static_cast<std::ptrdiff_t>(n == 0 ? 0 : n - 1),
                         p.end());
      if (header.kind == MemberKind::Folder) {
        visitor_.folder(entry);
        continue;
      }
      visitFile(level, entry, header.size, list.data(), {}, entry.parts, "");
    } else if (header.kind == MemberKind::File) {
      // A container on the way to the path inside.
      entry.parts = level.parts;
      const std::vector<std::string> rest(level.inside.begin() + static_cast<std::ptrdiff_t>(p.size()),
                                          level.inside.end());
      visitFile(level, entry, header.size, list.data(), rest, level.parts,
                level.matched + joined(p) + "/");
    }
  }
}

void CollectionWalker::visitFile(Level& level, const WalkEntry& entry,
                                 std::optional<std::uint64_t> size, ByteStream& bytes,
                                 const std::vector<std::string>& inside,
                                 const std::vector<std::string>& parts,
                                 const std::string& matched) {
  if (level.head.empty()) level.head.resize(kHeadSize);
  const std::size_t got = readFully(bytes, level.head.data(), level.head.size());
  std::string kind;
  if (got != 0 && level.head[0] != kProgramByte && level.head[0] != kProtectedByte) {
    std::string error;
    kind = readers_.detect(level.head.data(), got, got < level.head.size(), error);
    if (!error.empty() && !collecting_) visitor_.problem(entry.name, error);
  }
  HeadStream stream(level.head.data(), got, bytes);
  if (!kind.empty()) {
    enter(&level, entry, kind, stream, size, inside, parts, matched);
    return;
  }
  if (!inside.empty()) throughFile_ = true;
  if (!inside.empty() || collecting_) return;
  for (Level* l = &level; l != nullptr; l = l->outer) ++l->files;
  if (!visitor_.file(entry, stream)) stopped_ = true;
}

}  // namespace dtk
